/*
 * Fills a Vantrel log, has writeWorkbook turn it into an .xlsx in a temporary folder, and checks
 * what a separate reader makes of that file. The fixture's read() fetches the reader's view as
 * JSON, in which a filled cell is an array of type and value. It also notes in m_skip when there
 * is no reader, so a test looks at m_skip before it touches the book. The tests cover cell types
 * and exact numbers, locales, the split into sheets, progress and cancelling, and a failed write.
 * Checks on the writer's own result come before the reading, so they count without a reader too.
 */
#include "core/WorkbookWriter.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "support/ScopedEnvironment.h"
#include "support/WorkbookReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <clocale>
#include <vector>

namespace {

// A cell that is not an array counts as "empty", which is how a sample without a unit shows up.
QString cellType(const QJsonValue &cell)
{
    return cell.isArray() ? cell.toArray().at(0).toString() : QStringLiteral("empty");
}
QJsonValue cellValue(const QJsonValue &cell)
{
    return cell.toArray().at(1);
}

// The QDateTime is in local time, so the number is made in the same zone that readerStamp uses to
// turn it back.
double stampOf(int year, int month, int day, int h, int m, int s, int ms)
{
    return toOleDate(QDateTime(QDate(year, month, day), QTime(h, m, s, ms)));
}

// What a reader shows for a stamp: local date and time to the microsecond.
QString readerStamp(double oleDate)
{
    // Qt stops at milliseconds, so three zeros make up the microseconds: 14:03:07 and 123 ms on 21
    // December 2026 becomes 2026-12-21T14:03:07.123000.
    return fromOleDate(oleDate).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("000");
}

// Fields in the order addLogLine takes them. Mind the names against the sheet's headings: value is
// compared with the "A/D" column, realValue with the one headed "Value".
struct Sample
{
    double stamp;
    qint16 value;
    double current;
    double realValue;
    QString unit;
};

class WorkbookWriterTest : public ::testing::Test
{
protected:
    // de_DE and en_US compiled for the tests that need them (seconds each); false when they
    // cannot be.
    bool compileTheLocales()
    {
        // The optional tells "not tried" from "tried and failed", so a failure is remembered as
        // well and the slow compilation runs at most once in a test. GoogleTest makes a new
        // fixture for each test, so nothing carries over to the next one.
        if (!m_compiled)
            m_compiled = compileLocales(
                m_locales.path(), {QStringLiteral("de_DE.UTF-8"), QStringLiteral("en_US.UTF-8")});
        return *m_compiled;
    }

    QString file(const QString &name) const { return dir.filePath(name); }

    // The reader's view, or a skip when there is no reader.
    std::optional<QJsonObject>
    read(const QString &path, bool ends = false,
         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        // A missing reader is only noted here, because GTEST_SKIP returns from the function it
        // stands in and has to be in the test itself. A reader that ran but gave no book is a
        // failure at once.
        WorkbookReading r = readWorkbook(path, ends, environment);
        if (r.readerMissing)
            m_skip = r.problem;
        else
            EXPECT_TRUE(r.book.has_value()) << r.problem.toStdString();
        m_json = r.json;
        return r.book;
    }

    static void expectHeader(const QJsonArray &row)
    {
        // The assertion on the size keeps the loop from indexing past a short row. It leaves this
        // function only, and the calling test goes on with its own checks.
        const QStringList names{"Sample", "Time", "A/D", "Current (mA)", "Value", "Unit"};
        ASSERT_EQ(row.size(), names.size());
        for (int c = 0; c < names.size(); ++c) {
            EXPECT_EQ(cellType(row[c]), "s");
            EXPECT_EQ(cellValue(row[c]).toString(), names[c]);
        }
    }

    // Kept apart from m_locales, so that a test can list this folder and find nothing but what the
    // writer left.
    QTemporaryDir dir;
    QString m_skip;
    QByteArray m_json;
    QTemporaryDir m_locales;
    std::optional<bool> m_compiled;
};

// Values the recorder stores (one decimal) and a few that need all sixteen digits, stamps
// with milliseconds and at midnight, units beyond ASCII and none.
const std::vector<Sample> &samples()
{
    // The 23:59:59.999, 00:00:00.000 and 00:00:00.001 stamps would show a rounding that slips into
    // the next day or loses a millisecond. 28 March 2027 is the night central European clocks skip
    // from 2:00 to 3:00, so 2:30 does not exist there; the expected text is worked out from the
    // stored stamp, not from these arguments.
    static const std::vector<Sample> s = {
        {stampOf(2026, 12, 21, 14, 3, 7, 123), 128, 11.2, 45, QStringLiteral("%LEL")},
        {stampOf(2026, 12, 21, 23, 59, 59, 999), 255, 20, 100, QStringLiteral("%LEL")},
        {stampOf(2026, 12, 22, 0, 0, 0, 0), 0, 4, -0.7, QString::fromUtf8("°C")},
        {stampOf(2026, 12, 22, 0, 0, 0, 1), 51, 0.1, 1234.5678901234, QString::fromUtf8("µS/cm")},
        {stampOf(2027, 3, 28, 2, 30, 0, 500), -1, 123456789012345.6, 1e15, QString()},
        {stampOf(2027, 3, 28, 3, 0, 0, 10), 7, -0.04, 0.3, QString::fromUtf8("m³/h")},
    };
    return s;
}

TEST_F(WorkbookWriterTest, AReaderFindsNumbersDateTimesAndTextWhateverTheNumericLocale)
{
    Vantrel log;
    for (const Sample &s : samples())
        log.addLogLine(s.stamp, s.value, s.current, s.realValue, s.unit);

    // The C library prints "1,5" under a German numeric locale, which the program runs under
    // on a German desktop.
    for (const char *numeric : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(numeric);
        const bool german = std::string(numeric) != "C";
        // A failure rather than a skip, since the "C" pass has already been checked and its result
        // should stand.
        if (german && !compileTheLocales()) {
            ADD_FAILURE() << "could not compile de_DE.UTF-8 (localedef, package locales)";
            continue;
        }
        ScopedEnvironment environment;
        // glibc looks for compiled locales in LOCPATH, so this has to come before the numeric
        // locale is chosen. Both objects live for one pass of the loop, and the locale goes first,
        // being declared last.
        environment.set("LOCPATH", m_locales.path().toLocal8Bit());
        const NumericLocale locale(numeric);
        ASSERT_TRUE(locale.holds());
        // Proves that the comma is really in force; otherwise this pass would merely repeat the
        // "C" one.
        if (german) {
            ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
        }
        const QString path = file(QStringLiteral("%1.xlsx").arg(german ? "de" : "c"));
        const WorkbookResult result = writeWorkbook(log, {QStringLiteral("Channel 2")}, path);
        ASSERT_EQ(result.status, WorkbookStatus::Written) << result.error.toStdString();
        EXPECT_EQ(result.sheets, 1);
        if (german) {
            // The writer must leave the caller's numeric locale as it found it, whatever it does
            // meanwhile to get points into the file.
            EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",") << "put back";
        }

        const std::optional<QJsonObject> book = read(path);
        // This returns from the whole test, not just from the current pass.
        if (!m_skip.isEmpty())
            GTEST_SKIP() << m_skip.toStdString();
        ASSERT_TRUE(book);
        const QJsonArray sheets = (*book)["sheets"].toArray();
        ASSERT_EQ(sheets.size(), 1);
        const QJsonObject sheet = sheets[0].toObject();
        EXPECT_EQ(sheet["name"].toString(), "Samples 0");
        EXPECT_EQ(sheet["frozen"].toString(), "A2");
        const QJsonArray rows = sheet["rows"].toArray();
        ASSERT_EQ(rows.size(), qsizetype(samples().size() + 1));
        expectHeader(rows[0].toArray());
        for (std::size_t i = 0; i < samples().size(); ++i) {
            SCOPED_TRACE(i);
            const Sample &s = samples()[i];
            // Row 0 is the header, so sample i stands in row i + 1, while its number in the first
            // column counts from 0.
            const QJsonArray row = rows[qsizetype(i + 1)].toArray();
            ASSERT_EQ(row.size(), 6);
            EXPECT_EQ(cellType(row[0]), "n");
            EXPECT_EQ(cellValue(row[0]).toDouble(), double(i));
            EXPECT_EQ(cellType(row[1]), "d");
            EXPECT_EQ(cellValue(row[1]).toString(), readerStamp(s.stamp));
            const double numbers[] = {double(s.value), s.current, s.realValue};
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(cellType(row[c + 2]), "n");
                // Compared exactly, so the file must hold enough digits to give back the same
                // double. Fifteen would turn 123456789012345.6 into 123456789012346 and fail.
                EXPECT_EQ(cellValue(row[c + 2]).toDouble(), numbers[c]) << "column " << c + 2;
            }
            if (s.unit.isEmpty()) {
                EXPECT_EQ(cellType(row[5]), "empty");
            } else {
                EXPECT_EQ(cellType(row[5]), "s");
                EXPECT_EQ(cellValue(row[5]).toString(), s.unit);
            }
        }
        // Wide enough for the stamp with its milliseconds, the widest number a column shows
        // in its general form (11 characters) and the header.
        const QJsonArray widths = sheet["widths"].toArray();
        ASSERT_EQ(widths.size(), 6);
        // In characters: 6 for "Sample", 23 for "2026-12-21 14:03:07.123", 3 for "A/D", 12 for
        // "Current (mA)", 11 for a general number and 5 for "µS/cm", which is longer than its
        // header.
        const double least[] = {6, 23, 3, 12, 11, 5};
        for (int c = 0; c < 6; ++c)
            EXPECT_GE(widths[c].toDouble(), least[c]) << "column " << c;
        EXPECT_LT(widths[2].toDouble(), 12) << "the A/D values are narrow";

        const QJsonObject p = (*book)["properties"].toObject();
        // The title takes the first and last stamps in whole seconds with the fraction dropped:
        // 03:00:00.010 reads 03:00:00.
        EXPECT_EQ(p["title"].toString(),
                  "Channel 2, recorded from 2026-12-21 14:03:07 to 2027-03-28 03:00:00");
        EXPECT_EQ(p["subject"].toString(),
                  "6 samples of Channel 2, written by Vantrel " VANTREL_VERSION);
        EXPECT_EQ(p["creator"].toString(), "Vantrel " VANTREL_VERSION);
        // Units come in the order they first appear, each once although %LEL occurs twice, and the
        // empty one is left out.
        EXPECT_EQ(p["description"].toString(), QString::fromUtf8("Units: %LEL, °C, µS/cm, m³/h"));
    }
}

TEST_F(WorkbookWriterTest, TheReadersViewIsTheSameUnderEveryDesktopLocale)
{
    if (!compileTheLocales())
        GTEST_SKIP() << "could not compile de_DE and en_US (localedef, package locales)";
    Vantrel log;
    for (const Sample &s : samples())
        log.addLogLine(s.stamp, s.value, s.current, s.realValue, s.unit);
    // Written once and read three times, so a difference between the views can come only from the
    // reader's environment.
    const QString path = file(QStringLiteral("view.xlsx"));
    ASSERT_EQ(writeWorkbook(log, {QStringLiteral("Channel 1")}, path).status,
              WorkbookStatus::Written);
    std::vector<QByteArray> views;
    for (const char *lang : {"C.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCPATH"), m_locales.path());
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
        // LC_ALL overrides LANG and the single LC_ settings, so whatever the machine running the
        // test has set does not leak in.
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lang));
        // The returned book is not needed: the views are compared byte for byte through m_json.
        read(path, false, env);
        if (!m_skip.isEmpty())
            GTEST_SKIP() << m_skip.toStdString();
        views.push_back(m_json);
    }
    // Three empty views would also be equal, so the first must hold something.
    EXPECT_FALSE(views[0].isEmpty());
    EXPECT_EQ(views[1], views[0]);
    EXPECT_EQ(views[2], views[0]);
}

TEST_F(WorkbookWriterTest, TheSamplesContinueOnSheetsNamedByTheirFirstSample)
{
    // An empty log still gets one sheet, a sheet filled exactly opens no further one, and one
    // sample more does. Five samples at two a sheet make 2 + 2 + 1, hence three.
    const struct
    {
        qint64 samples, perSheet;
        int sheets;
    } counts[] = {{0, kSamplesPerSheet, 1},
                  {1, kSamplesPerSheet, 1},
                  {kSamplesPerSheet, kSamplesPerSheet, 1},
                  {kSamplesPerSheet + 1, kSamplesPerSheet, 2},
                  {2 * kSamplesPerSheet + 1, kSamplesPerSheet, 3},
                  {5, 2, 3}};
    for (const auto &c : counts)
        EXPECT_EQ(workbookSheets(c.samples, c.perSheet), c.sheets) << c.samples;
    EXPECT_EQ(kSamplesPerSheet, 1048576 - 1) << "a sheet's rows less its header";

    // Every sheet whole, on a small scale.
    Vantrel log;
    for (int i = 0; i < 5; ++i)
        log.addLogLine(stampOf(2026, 12, 21, 14, 0, i, 0), qint16(i), 4 + i, 10 * i,
                       QStringLiteral("%LEL"));
    const QString path = file(QStringLiteral("small.xlsx"));
    // The last two arguments are the progress step and the samples per sheet; the empty one before
    // them means nobody is told of progress.
    const WorkbookResult result = writeWorkbook(log, {}, path, {}, 32768, 2);
    ASSERT_EQ(result.status, WorkbookStatus::Written) << result.error.toStdString();
    EXPECT_EQ(result.sheets, 3);
    const std::optional<QJsonObject> book = read(path);
    if (!m_skip.isEmpty())
        GTEST_SKIP() << m_skip.toStdString();
    ASSERT_TRUE(book);
    const QJsonArray sheets = (*book)["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 3);
    int sample = 0;
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const QJsonObject sheet = sheets[s].toObject();
        // Named by the number of the first sample, not of the sheet: Samples 0, Samples 2, Samples
        // 4.
        EXPECT_EQ(sheet["name"].toString(), QStringLiteral("Samples %1").arg(2 * s));
        EXPECT_EQ(sheet["frozen"].toString(), "A2");
        const QJsonArray rows = sheet["rows"].toArray();
        ASSERT_EQ(rows.size(), s < 2 ? 3 : 2);
        expectHeader(rows[0].toArray());
        // sample is not reset between sheets, because the numbering in the first column runs on
        // through the workbook.
        for (int r = 1; r < rows.size(); ++r, ++sample) {
            const QJsonArray row = rows[r].toArray();
            EXPECT_EQ(cellValue(row[0]).toInt(), sample);
            EXPECT_EQ(cellValue(row[3]).toDouble(), 4 + sample);
        }
    }
    EXPECT_EQ(sample, 5);
    // Without a channel name the title falls back to "A recording".
    EXPECT_EQ((*book)["properties"].toObject()["title"].toString(),
              "A recording, recorded from 2026-12-21 14:00:00 to 2026-12-21 14:00:04");
}

TEST_F(WorkbookWriterTest, ASheetHoldsAMillionSamplesAndTheRestGoOnTheNext)
{
    Vantrel log;
    // Three samples too many for one sheet: 1048578 in all, so the second sheet has a header and
    // samples 1048575 to 1048577, four rows.
    const qint64 n = kSamplesPerSheet + 3;
    const double start = stampOf(2026, 12, 21, 8, 0, 0, 0);
    // Ten milliseconds apart, given as a fraction of a day of 86400000 ms.
    for (qint64 i = 0; i < n; ++i)
        log.addLogLine(start + double(i * 10) / 86400000.0, qint16(i % 256), 11.2, 45,
                       QString::fromUtf8("°C"));
    const QString path = file(QStringLiteral("big.xlsx"));
    QElapsedTimer writing;
    writing.start();
    const WorkbookResult result = writeWorkbook(log, {QStringLiteral("Channel 1")}, path);
    const qint64 ms = writing.elapsed();
    ASSERT_EQ(result.status, WorkbookStatus::Written) << result.error.toStdString();
    EXPECT_EQ(result.sheets, 2);
    // The time is printed and not checked, as it depends on the machine.
    std::printf("[ info ] %lld samples written in %lld ms, %lld bytes\n", static_cast<long long>(n),
                static_cast<long long>(ms), static_cast<long long>(QFileInfo(path).size()));

    // With ends set, the reader gives the header and the first sample of each sheet, the row count
    // and the last row, instead of over a million rows.
    const std::optional<QJsonObject> book = read(path, true);
    if (!m_skip.isEmpty())
        GTEST_SKIP() << m_skip.toStdString();
    ASSERT_TRUE(book);
    const QJsonArray sheets = (*book)["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 2);
    const struct
    {
        const char *name;
        int rows;
        qint64 first, last;
    } expected[] = {{"Samples 0", 1048576, 0, kSamplesPerSheet - 1},
                    {"Samples 1048575", 4, kSamplesPerSheet, n - 1}};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const QJsonObject sheet = sheets[s].toObject();
        EXPECT_EQ(sheet["name"].toString(), expected[s].name);
        EXPECT_EQ(sheet["rowCount"].toInt(), expected[s].rows);
        const QJsonArray rows = sheet["rows"].toArray();
        ASSERT_EQ(rows.size(), 2);
        expectHeader(rows[0].toArray());
        const QJsonArray first = rows[1].toArray();
        EXPECT_EQ(cellValue(first[0]).toDouble(), double(expected[s].first));
        EXPECT_EQ(cellValue(first[1]).toString(),
                  readerStamp(log.getLogLine(expected[s].first).aTimeStamp));
        EXPECT_EQ(cellValue(first[5]).toString(), QString::fromUtf8("°C"));
        const QJsonArray last = sheet["lastRowXml"].toArray();
        EXPECT_EQ(last.at(0).toInt(), expected[s].rows);
        // Compared as text, so a large sample number must be written in plain digits; a form such
        // as 1.048574e+06 would fail.
        EXPECT_EQ(last.at(1).toString(), QString::number(expected[s].last));
    }
}

TEST_F(WorkbookWriterTest, ProgressComesInStepsAndACancelLeavesNothing)
{
    Vantrel log;
    for (int i = 0; i < 100000; ++i)
        log.addLogLine(46377.5 + double(i) / 86400, qint16(i % 256), 11.2, 45,
                       QStringLiteral("%LEL"));
    const QString path = file(QStringLiteral("progress.xlsx"));
    std::vector<qint64> told;
    const auto tell = [&](qint64 done) {
        told.push_back(done);
        return true;
    };
    ASSERT_EQ(writeWorkbook(log, {}, path, tell, 32768).status, WorkbookStatus::Written);
    // A call comes after each full step of 32768. The 1696 samples left after 98304 bring no call
    // of their own, so a caller must not wait for one with the total.
    EXPECT_EQ(told, (std::vector<qint64>{32768, 65536, 98304}));

    // Taken after a complete write, as the base for the cancelled ones. Listing the folder opens
    // it both times, so that adds the same to either count.
    const qint64 descriptors = QDir(QStringLiteral("/proc/self/fd")).count();
    // Cancels once at the first call and once at the last, when nearly all samples have been
    // handed over.
    for (const qint64 stopAt : {qint64(32768), qint64(98304)}) {
        SCOPED_TRACE(stopAt);
        told.clear();
        const WorkbookResult result = writeWorkbook(
            log, {}, path,
            [&](qint64 done) {
                told.push_back(done);
                return done < stopAt;
            },
            32768);
        EXPECT_EQ(result.status, WorkbookStatus::Cancelled);
        // The callback returns false on reaching stopAt, and a later call would have added a
        // larger number here.
        EXPECT_EQ(told.back(), stopAt);
        // The complete write above left its workbook at this path, so the first pass also shows
        // that an earlier file of that name does not outlive a cancelled write.
        EXPECT_FALSE(QFileInfo::exists(path));
        // Hidden entries are listed too, since scratch folders have names that begin with a dot.
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList())
            << "no scratch files left";
    }
    EXPECT_EQ(QDir(QStringLiteral("/proc/self/fd")).count(), descriptors) << "no files left open";
}

TEST_F(WorkbookWriterTest, AFolderThatIsNotThereIsAFailureWithItsReason)
{
    Vantrel log;
    log.addLogLine(46377.5, 1, 4, 0, QStringLiteral("%LEL"));
    const WorkbookResult result = writeWorkbook(log, {}, file(QStringLiteral("missing/log.xlsx")));
    EXPECT_EQ(result.status, WorkbookStatus::Failed);
    // The wording is printed rather than compared; what counts is that there is a reason to show.
    EXPECT_FALSE(result.error.isEmpty());
    std::printf("[ info ] the failure reads: %s\n", qPrintable(result.error));
    // The writer must not make the missing folder itself.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("missing"))));
}

} // namespace
