// ISO stamps: their text in any locale and zone, and the instant real readers take from the
// CSV file, the workbook and the published samples of one log.
#include "core/CsvWriter.h"
#include "core/PublishPayload.h"
#include "core/StampText.h"
#include "core/WorkbookWriter.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <ctime>

namespace {

// The process's local zone for one test: TZ set and read anew, put back after.
class ZoneGuard
{
public:
    // m_had is settled in the initialiser list, before the body overwrites TZ. TZ belongs to the
    // whole process, so guards must end in reverse order of their making, and no other thread
    // should read local time meanwhile.
    explicit ZoneGuard(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ"))
    {
        m_old = qgetenv("TZ");
        qputenv("TZ", zone);
        // The C library keeps the zone it last read, and localtime_r need not look at TZ again, so
        // a changed variable alone could leave the old zone in force.
        tzset();
    }
    ~ZoneGuard()
    {
        // qgetenv gives an empty value for both an unset and an empty TZ, so m_had tells them
        // apart: an unset TZ must be removed again, not put back as an empty one.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Takes a UTC date and time, months from 1, so the result doesn't depend on the ZoneGuard in
// force.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

// These differ in decimal sign and date order, either of which would show if an ISO stamp went
// through the locale.
const QLocale kLocales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                            QLocale(QLocale::German, QLocale::Germany)};

// The instant is in UTC milliseconds since the epoch; the text is the local stamp in that zone,
// without the quotes the CSV file puts round it.
struct StampCase
{
    const char *zone;
    qint64 utc;
    const char *text;
};

TEST(IsoStamps, SameTextInEveryLocaleWithTheOffsetOfTheirInstant)
{
    // Berlin changes at 01:00 UTC: one millisecond turns 01:59:59.999+01:00 into
    // 03:00:00.000+02:00. The October cases stay outside 02:00 to 03:00 local time, which comes
    // twice that night, so a local time there names two instants.
    const StampCase cases[] = {
        {"Europe/Berlin", utcMs(2026, 12, 31, 14, 23, 4, 490), "2026-12-31 15:23:04.490+01:00"},
        // Either side of the clocks going forward, then back.
        {"Europe/Berlin", utcMs(2026, 3, 29, 0, 59, 59, 999), "2026-03-29 01:59:59.999+01:00"},
        {"Europe/Berlin", utcMs(2026, 3, 29, 1, 0, 0, 0), "2026-03-29 03:00:00.000+02:00"},
        {"Europe/Berlin", utcMs(2026, 10, 24, 23, 59, 59, 999), "2026-10-25 01:59:59.999+02:00"},
        {"Europe/Berlin", utcMs(2026, 10, 25, 2, 0, 0, 1), "2026-10-25 03:00:00.001+01:00"},
        // Midnight keeps its time; an offset with minutes, behind UTC.
        {"UTC", utcMs(2026, 6, 1, 0, 0, 0, 0), "2026-06-01 00:00:00.000+00:00"},
        {"America/St_Johns", utcMs(2026, 1, 15, 11, 30, 0, 7), "2026-01-15 08:00:00.007-03:30"},
    };
    for (const StampCase &c : cases) {
        // Must stand before the conversion below, since fromMSecsSinceEpoch gives a date in the
        // local zone.
        const ZoneGuard zone(c.zone);
        // Days as a double: near 46000 its steps are under a microsecond, so the millisecond can
        // still be recovered by rounding.
        const double ole = toOleDate(QDateTime::fromMSecsSinceEpoch(c.utc));
        for (const QLocale &locale : kLocales) {
            SCOPED_TRACE(std::string(c.zone) + " " + locale.name().toStdString());
            StampText stamps(locale, StampForm::Iso);
            EXPECT_EQ(stamps.text(ole), c.text);
            Vantrel log;
            log.addLogLine(ole, 1, 4, 0, QStringLiteral("ppm"));
            EXPECT_EQ(csvBytes(log, locale, {StampForm::Iso, false}),
                      QByteArray("0;\"") + c.text + "\";1;4;0;ppm\r\n");
        }
    }
}

// Samples a millisecond apart each get their own text, and one the same millisecond shares
// it; the desktop form of the same log is the file it always was.
TEST(IsoStamps, EveryMillisecondHasItsOwnText)
{
    const ZoneGuard zone("Europe/Berlin");
    Vantrel log;
    // Two milliseconds before the clocks go forward, so the samples run across the change.
    const qint64 start = utcMs(2026, 3, 29, 0, 59, 59, 998);
    for (qint64 ms : {start, start, start + 1, start + 2, start + 3})
        log.addLogLine(toOleDate(QDateTime::fromMSecsSinceEpoch(ms)), 1, 4, 0, "");
    const QList<QByteArray> lines =
        csvBytes(log, QLocale::c(), {StampForm::Iso, false}).split('\n');
    const QStringList stamps = {"2026-03-29 01:59:59.998+01:00", "2026-03-29 01:59:59.998+01:00",
                                "2026-03-29 01:59:59.999+01:00", "2026-03-29 03:00:00.000+02:00",
                                "2026-03-29 03:00:00.001+02:00"};
    // Five samples and the empty piece after the last line break.
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i].split(';').value(1), '"' + stamps[i].toLatin1() + '"') << i;
    // An empty form must equal leaving the form out. The desktop stamp drops the .998 and stays at
    // 01:59:59 rather than rounding up.
    EXPECT_EQ(csvBytes(log, QLocale::c(), {}), csvBytes(log, QLocale::c()));
    EXPECT_TRUE(csvBytes(log, QLocale::c()).startsWith("0;\"2026-03-29 01:59:59\";"));
}

TEST(IsoStamps, HeaderRowOnlyWhenAskedNamedAsTheWorkbooksColumns)
{
    Vantrel log;
    // 46377.5 is noon on 21 December 2026.
    log.addLogLine(46377.5, 1, 4, 0, QStringLiteral("ppm"));
    const QLocale de(QLocale::German, QLocale::Germany);
    const QByteArray plain = csvBytes(log, de);
    EXPECT_FALSE(plain.startsWith("Sample"));
    const QByteArray row = "Sample;Time;A/D;Current (mA);Value;Unit\r\n";
    // Ties the CSV header to the workbook's columns: renaming one in either place fails here.
    EXPECT_EQ(workbookColumns().join(';').toLatin1() + "\r\n", row);
    EXPECT_EQ(csvBytes(log, de, {StampForm::Desktop, true}), row + plain);
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    ASSERT_EQ(writeCsv(log, de, {StampForm::Desktop, true}, written).status, CsvStatus::Written);
    EXPECT_EQ(written.data(), row + plain);
    EXPECT_EQ(csvBytes(Vantrel(), de, {StampForm::Iso, true}), row); // no samples: the row alone
}

// Three readers of three files of one log agree on each sample's instant to the millisecond:
// Python's fromisoformat and pandas on the CSV file, openpyxl on the workbook (local time,
// placed in the zone) and the published samples' UTC time.
TEST(IsoStamps, ReadersTakeTheInstantOfTheWorkbookAndThePublishedSample)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        GTEST_SKIP() << "no /usr/bin/python3 (Debian's python3, with python3-openpyxl)";
    // Stays in force until the test ends, because the Python process inherits TZ from this one.
    const ZoneGuard zone("Europe/Berlin");
    // Berlin's doubled October hour is left out here too: the workbook's local time carries no
    // offset to tell its two passes apart. The order is that of the log, not of time, and the
    // readers must keep it.
    const qint64 instants[] = {
        utcMs(2026, 12, 31, 14, 23, 4, 490),  utcMs(2026, 3, 29, 0, 59, 59, 999),
        utcMs(2026, 3, 29, 1, 0, 0, 0),       utcMs(2026, 3, 29, 1, 0, 0, 1),
        utcMs(2026, 10, 24, 23, 59, 59, 999), utcMs(2026, 10, 25, 2, 0, 0, 0),
        utcMs(2026, 7, 1, 10, 0, 0, 5),
    };
    Vantrel log;
    QByteArray payloads;
    for (const qint64 utc : instants) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(utc);
        log.addLogLine(toOleDate(time), 100, 10.5, 42.5, QStringLiteral("%LEL"));
        PublishedSample sample;
        sample.time = time;
        payloads += samplePayload(sample, 1) + '\n';
    }
    QTemporaryDir dir;
    // The file is closed when put returns, so its bytes are written out before the reader starts.
    auto put = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QLocale de(QLocale::German, QLocale::Germany);
    ASSERT_TRUE(put("log.csv", csvBytes(log, de, {StampForm::Iso, true})));
    ASSERT_TRUE(put("mqtt.txt", payloads));
    ASSERT_EQ(writeWorkbook(log, {}, dir.filePath("log.xlsx")).status, WorkbookStatus::Written);

    QProcess reader;
    reader.start(python, {QStringLiteral(READ_STAMPS_SCRIPT), dir.filePath("log.csv"),
                          dir.filePath("log.xlsx"), dir.filePath("mqtt.txt")});
    // False when Python could not be started as well as when it takes over two minutes.
    ASSERT_TRUE(reader.waitForFinished(120000)) << reader.errorString().toStdString();
    // Checked before the test for 0, so a missing package skips the test instead of failing it.
    if (reader.exitCode() == 3)
        GTEST_SKIP() << "openpyxl is missing (package python3-openpyxl)";
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // Output that is not JSON gives an empty object, whose empty arrays then fail against the
    // seven instants.
    const QJsonObject out = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();

    QJsonArray expected;
    for (const qint64 utc : instants)
        expected.append(utc);
    EXPECT_EQ(out["header"].toArray(), QJsonArray::fromStringList(workbookColumns()));
    EXPECT_EQ(out["csv"].toArray(), expected);
    EXPECT_EQ(out["mqtt"].toArray(), expected);
    EXPECT_EQ(out["workbook"].toArray(), expected);
    EXPECT_EQ(out["csvWall"].toArray(), out["workbookWall"].toArray());
    // Only an explicit null skips; a missing key is undefined, not null, and fails below. The
    // comparisons above have already run by then, and a failure among them still counts.
    if (out["pandas"].isNull())
        GTEST_SKIP() << "pandas is missing (package python3-pandas): its reading is not checked";
    EXPECT_EQ(out["pandas"].toArray(), expected);
}

} // namespace
