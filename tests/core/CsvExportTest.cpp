#include "core/CsvWriter.h"
#include "core/StampText.h"
#include "model/DateForm.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <random>

namespace {

const QLocale kUS(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

double stamp(int day, int h, int m, int s, int ms = 0)
{
    return toOleDate(QDateTime(QDate(2026, 12, day), QTime(h, m, s, ms)));
}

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
