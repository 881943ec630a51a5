#include "core/CsvWriter.h"
#include "core/StampText.h"
#include "model/DateForm.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

const QLocale kUS(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

double stamp(int day, int h, int m, int s, int ms = 0)
{
    return toOleDate(QDateTime(QDate(2026, 12, day), QTime(h, m, s, ms)));
}

// The file as the model's own forms write it, line by line.
QByteArray referenceCsv(const Vantrel &log, const QLocale &locale, qint64 firstIndex = 0)
{
    QByteArray out;
    for (qint64 i = 0; i < log.getUBound(); ++i) {
        const LogLine l = log.getLogLine(i);
        out += (QString::number(firstIndex + i) + QStringLiteral(";\"") +
                formatGeneralDate(fromOleDate(l.aTimeStamp), locale) + QStringLiteral("\";") +
                QString::number(l.aBinaryValue) + QLatin1Char(';') +
                formatGeneral(l.aAnalogvalue, locale) + QLatin1Char(';') +
                formatGeneral(l.aRealValue, locale) + QLatin1Char(';') +
                CsvWriter::unitField(l.aUnit) + QStringLiteral("\r\n"))
                   .toLocal8Bit();
    }
    return out;
}

double nextUp(double v, int ulps)
{
    return std::bit_cast<double>(std::bit_cast<quint64>(v) + quint64(qint64(ulps)));
}

const char *const kNumberLocales[] = {"C", "en_US", "de_DE", "fr_FR", "ar_EG", "fa_IR", "hi_IN"};

TEST(CsvWriter, ThreeSamplesGiveTheExactBytes)
{
    Vantrel log;
    log.addLogLine(stamp(21, 14, 3, 7), 128, 10, 37.5, QStringLiteral("%LEL"));
    log.addLogLine(stamp(21, 14, 3, 8), 0, 0, -25, QStringLiteral("%LEL"));
    log.addLogLine(stamp(22, 0, 0, 0), 255, 22.2, 113.8, QStringLiteral("%LEL"));
    struct Case
    {
        QLocale locale;
        const char *bytes;
    };
    const Case cases[] = {
        {kUS, "0;\"12/21/2026 2:03:07 PM\";128;10;37.5;%LEL\r\n"
              "1;\"12/21/2026 2:03:08 PM\";0;0;-25;%LEL\r\n"
              "2;\"12/22/2026\";255;22.2;113.8;%LEL\r\n"},
        {kGerman, "0;\"21.12.2026 14:03:07\";128;10;37,5;%LEL\r\n"
                  "1;\"21.12.2026 14:03:08\";0;0;-25;%LEL\r\n"
                  "2;\"22.12.2026\";255;22,2;113,8;%LEL\r\n"},
        {QLocale::c(), "0;\"2026-12-21 14:03:07\";128;10;37.5;%LEL\r\n"
                       "1;\"2026-12-21 14:03:08\";0;0;-25;%LEL\r\n"
                       "2;\"2026-12-22\";255;22.2;113.8;%LEL\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(csvBytes(log, c.locale), QByteArray(c.bytes)) << c.locale.name().toStdString();
}

TEST(CsvWriter, OnlyMidnightToTheSecondDropsTheTime)
{
    struct Case
    {
        double stamp;
        const char *text;
    };
    const Case cases[] = {
        {stamp(21, 0, 0, 0), "12/21/2026"},
        {stamp(21, 0, 0, 0, 400), "12/21/2026"},
        {stamp(21, 0, 0, 1), "12/21/2026 12:00:01 AM"},
        {stamp(21, 12, 0, 0), "12/21/2026 12:00:00 PM"},
        {stamp(21, 23, 59, 59, 999), "12/21/2026 11:59:59 PM"},
    };
    for (const Case &c : cases) {
        Vantrel log;
        log.addLogLine(c.stamp, 1, 4, 0, QStringLiteral("ppm"));
        EXPECT_EQ(csvBytes(log, kUS), QByteArray("0;\"") + c.text + "\";1;4;0;ppm\r\n");
    }
}

TEST(CsvWriter, UnitsThatWouldBreakTheLineAreQuoted)
{
    struct Case
    {
        QString unit;
        QByteArray field;
    };
    const Case cases[] = {
        {QString(), ""},
        {QStringLiteral("%LEL"), "%LEL"},
        {QStringLiteral("mg/m\u00b3"), QStringLiteral("mg/m\u00b3").toLocal8Bit()},
        {QStringLiteral("a;b"), "\"a;b\""},
        {QStringLiteral("5\" pipe"), "\"5\"\" pipe\""},
        {QStringLiteral("two\r\nlines"), "\"two\r\nlines\""},
        {QStringLiteral("x\ny"), "\"x\ny\""},
    };
    for (const Case &c : cases) {
        Vantrel log;
        log.addLogLine(stamp(21, 14, 3, 7), 128, 11.2, 45, c.unit);
        EXPECT_EQ(csvBytes(log, QLocale::c()),
                  "0;\"2026-12-21 14:03:07\";128;11.2;45;" + c.field + "\r\n")
            << c.unit.toStdString();
    }
}

// The fast text of time stamps and numbers against the model's own forms, in locales that
// write dates, times and AM/PM every which way.
TEST(CsvWriter, LinesMatchTheGeneralFormsInManyLocales)
{
    const char *names[] = {"en_US", "de_DE", "en_GB", "fr_FR", "nl_NL", "fi_FI",
                           "bg_BG", "ja_JP", "ko_KR", "zh_CN", "zh_TW", "hi_IN",
                           "ar_EG", "fa_IR", "sq_AL", "es_MX", "pt_BR", "C"};
    std::mt19937 random(3);
    for (const char *name : names) {
        const QLocale locale(QString::fromLatin1(name));
        Vantrel log;
        QByteArray want;
        double t = stamp(20, 23, 58, 30);
        for (qint64 i = 0; i < 400; ++i) {
            // Mostly one-second steps across midnight, now and then a jump.
            t += (i % 50 == 0) ? double(random() % 100000) / 997 : 1.0 / 86400;
            if (i == 7)
                t = stamp(21, 0, 0, 0);
            const double current = (i % 9 == 0) ? double(random()) / 1e7 - 100
                                                : double(int(random() % 400) - 100) / 10;
            // Now and then the edges of the texts kept ready, and beyond.
            static const double kEdges[] = {1638.3,  1638.4, 1638.35, -1638.3, -1638.4,
                                            -1638.5, 0.05,   -0.05,   1e16,    1e-5};
            const double value =
                (i % 13 == 0) ? kEdges[(i / 13) % 10] : double(int(random() % 30000)) / 10;
            const QString unit = (i % 5 == 0) ? QStringLiteral("ppm") : QStringLiteral("%LEL");
            log.addLogLine(t, qint16(random() % 256), current, value, unit);
            want +=
                (QString::number(i) + QStringLiteral(";\"") +
                 formatGeneralDate(fromOleDate(t), locale) + QStringLiteral("\";") +
                 QString::number(log.getWaarde(i)) + QLatin1Char(';') +
                 formatGeneral(current, locale) + QLatin1Char(';') + formatGeneral(value, locale) +
                 QLatin1Char(';') + unit + QStringLiteral("\r\n"))
                    .toLocal8Bit();
        }
        EXPECT_EQ(csvBytes(log, locale), want) << name;
    }
    EXPECT_TRUE(StampText(kUS).isFast());
    EXPECT_TRUE(StampText(kGerman).isFast());
    EXPECT_TRUE(StampText(QLocale::c()).isFast());
}

// Every k / 10 the texts are kept for, as current and as engineering value, then numbers of
// every size and the special ones, against formatGeneral in locales with other separators
// and digits. Each A/D value comes back with other numbers, so kept lines are checked too.
TEST(CsvWriter, NumbersMatchTheGeneralFormInEveryLocale)
{
    const double kSpecial[] = {-0.0,
                               0.0,
                               1e15,
                               -1e15,
                               999999999999999.0,
                               1.5e-05,
                               1e-4,
                               0.0001234,
                               123456789012345.6,
                               0.1 + 0.2,
                               1638.35,
                               -1638.35,
                               1e300,
                               -2.2250738585072014e-308,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    const QString ppm = QStringLiteral("ppm");
    Vantrel log;
    const double t = stamp(21, 14, 3, 7);
    for (qint64 k = -16383; k < 16384; ++k) {
        const double tenth = double(k) / 10;
        const double other = unit(random) * std::pow(10.0, exponent(random));
        log.addLogLine(t, qint16(k & 255), tenth, k % 3 == 0 ? tenth : other, ppm);
    }
    for (const double v : kSpecial) {
        log.addLogLine(t, 7, v, -v, ppm);
        log.addLogLine(t, 7, v, v, ppm);
    }
    for (int i = 0; i < 3000; ++i) {
        const double v = unit(random) * std::pow(10.0, exponent(random) / 2);
        log.addLogLine(t, qint16(i % 4), v, std::round(v * 10) / 10, ppm);
    }
    for (const char *name : kNumberLocales) {
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_TRUE(CsvWriter(locale).hasFastNumbers()) << name;
        EXPECT_EQ(csvBytes(log, locale), referenceCsv(log, locale)) << name;
    }
}

// Stamps a few ulps either side of where their millisecond, second and day turn, rising,
// falling back and out of range: each line's stamp is its own, however many a text is
// kept for. Locales with the fast time and with QLocale's.
TEST(CsvWriter, StampsAtTheEdgesOfSecondsAndDays)
{
    std::vector<double> stamps;
    const double edges[] = {stamp(21, 14, 3, 7), stamp(21, 14, 3, 8), stamp(22, 0, 0, 0),
                            stamp(22, 0, 0, 1), stamp(21, 23, 59, 59, 999)};
    for (const double edge : edges) {
        // Where the rounding to milliseconds turns, and the second itself.
        for (const double at : {edge - 0.5 / 86400000, edge, edge + 0.5 / 86400000}) {
            for (int ulps = -3; ulps <= 3; ++ulps)
                stamps.push_back(nextUp(at, ulps));
        }
    }
    for (int i = 0; i < 300; ++i) // 10 ms apart over a minute's turn
        stamps.push_back(stamp(21, 14, 59, 58) + i * 10 / 86400000.0);
    for (const double odd : {stamp(21, 14, 3, 7), -1.25, -0.0, -1.25, -0.5, 0.0, 0.5,
                             std::numeric_limits<double>::quiet_NaN(), 2958466.0, 1e300,
                             stamp(21, 14, 3, 6, 999), stamp(21, 14, 3, 7)})
        stamps.push_back(odd);

    Vantrel log;
    for (const double t : stamps)
        log.addLogLine(t, 1, 4, 0, QStringLiteral("ppm"));
    for (const char *name : {"en_US", "de_DE", "C", "ar_EG", "fa_IR", "hi_IN", "zh_TW"}) {
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_EQ(csvBytes(log, locale), referenceCsv(log, locale)) << name;
    }
}

// Indices as the counted text gives them: over each new digit, from a jump, negative and at
// the end of the range.
TEST(CsvWriter, IndicesKeepTheirTextFromAnyStart)
{
    struct Run
    {
        qint64 first;
        int count;
    };
    const qint64 kMax = std::numeric_limits<qint64>::max();
    const Run runs[] = {{0, 1200},
                        {98, 5},
                        {9990, 20},
                        {5, 3},
                        {999999999990, 20},
                        {-3, 6},
                        {-150, 2},
                        {kMax - 2, 3},
                        {99999999999999990, 20},
                        {999999999999999990, 20},
                        {100, 1}};
    CsvWriter writer(QLocale::c());
    QByteArray want;
    const double t = stamp(21, 14, 3, 7);
    for (const Run &run : runs) {
        for (int i = 0; i < run.count; ++i) {
            const qint64 index = run.first + i;
            writer.addLine(index, t, 1, 4, 0, QStringLiteral("ppm"));
            want += QByteArray::number(index) + ";\"2026-12-21 14:03:07\";1;4;0;ppm\r\n";
        }
    }
    EXPECT_EQ(QByteArray(writer.text().data(), qsizetype(writer.text().size())), want);
}

// Units that change between samples, at and around the edges of the batches the export
// reads, texts equal but not shared, and a unit too long for a kept text.
TEST(CsvWriter, UnitsChangeAtAnyLine)
{
    const QString longUnit = QString(150, QLatin1Char('u')) + QStringLiteral("\u00b5g/m\u00b3");
    auto unitAt = [&](int i) {
        if (i == 255 || i == 256 || i == 511 || (i > 600 && i % 3 == 0))
            return QStringLiteral("%LEL");
        if (i >= 700 && i < 760)
            return longUnit;
        // The same text made anew each time.
        return QString::fromLatin1(i > 800 ? "ppm" : "mg");
    };
    Vantrel log;
    for (int i = 0; i < 1300; ++i)
        log.addLogLine(stamp(21, 14, 3, 7) + i / 86400.0, qint16(i % 256), (i % 40) / 10.0,
                       (i % 17) / 10.0, unitAt(i));
    EXPECT_EQ(csvBytes(log, kGerman), referenceCsv(log, kGerman));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_EQ(writeCsv(log, kGerman, buffer, {}, 100).status, CsvStatus::Written);
    EXPECT_EQ(buffer.data(), referenceCsv(log, kGerman));
}

TEST(CsvWriter, AnEmptyLogWritesNothingAndLongLogsKeepTheirIndices)
{
    EXPECT_EQ(csvBytes(Vantrel(), kUS), QByteArray());
    Vantrel log;
    for (int i = 0; i < 40000; ++i)
        log.addLogLine(stamp(21, 14, 3, 7), 1, 4, 0, QStringLiteral("ppm"));
    const QByteArray bytes = csvBytes(log, QLocale::c());
    EXPECT_EQ(bytes.count("\r\n"), 40000);
    EXPECT_TRUE(bytes.contains("\r\n32768;\"2026-12-21 14:03:07\";1;4;0;ppm\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n39999;\"2026-12-21 14:03:07\";1;4;0;ppm\r\n"));
}

// Takes `room` bytes, then fails as a full disk does.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray data;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *bytes, qint64 size) override
    {
        const qint64 n = std::min(size, m_room - qint64(data.size()));
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        data.append(bytes, n);
        return n;
    }

private:
    qint64 m_room;
};

TEST(CsvWriter, WriteReportsTheDevicesFailureAndProgress)
{
    Vantrel log;
    for (int i = 0; i < 100000; ++i)
        log.addLogLine(stamp(21, 14, 3, 7), 1, 4, 0, QStringLiteral("ppm"));

    FullDevice full(3000000);
    const CsvResult failed = writeCsv(log, QLocale::c(), full);
    EXPECT_EQ(failed.status, CsvStatus::Failed);
    EXPECT_EQ(failed.error, "No space left on device");

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::vector<qint64> reports;
    const CsvResult written = writeCsv(
        log, QLocale::c(), buffer,
        [&](qint64 done) {
            reports.push_back(done);
            return true;
        },
        30000);
    EXPECT_EQ(written.status, CsvStatus::Written);
    EXPECT_EQ(buffer.data(), csvBytes(log, QLocale::c()));
    EXPECT_EQ(reports, (std::vector<qint64>{30000, 60000, 90000}));

    QBuffer cancelled;
    cancelled.open(QIODevice::WriteOnly);
    EXPECT_EQ(writeCsv(log, QLocale::c(), cancelled, [](qint64) { return false; }).status,
              CsvStatus::Cancelled);
}

} // namespace
