// The journal writer on its own: its bytes, its syncs and how it ends on a failing disk.
#include "core/RecordingJournal.h"
#include "core/CsvWriter.h"
#include "core/FileLock.h"
#include "core/JournalStore.h"
#include "model/Vantrel.h"
#include "support/FaultFolders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// German writes a decimal comma, so the comparisons with csvBytes also show that the journal
// formats its numbers by the locale it was given.
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Each test gets a fixture of its own and with it an empty temporary folder. The journals folder
// inside is not made here: open() has to create it where a test has not.
class Journal : public ::testing::Test
{
protected:
    // The start is fixed to the millisecond because the file names are built from it. Channels
    // count from 0 here but from 1 in the names, so channel 1 gives "ch2".
    JournalHeader header(qint16 channel = 0) const
    {
        return {channel, QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7, 250)),
                QStringLiteral("de_DE"), QStringLiteral("%LEL")};
    }
    QString folder() const { return dir.filePath(QStringLiteral("journals")); }
    QStringList files() const
    {
        // Sorted by name, so that a test can compare the list as a whole; hidden files are
        // included so that leftovers of that kind would show too.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        // The marker keeps a missing file apart from an empty one, which is a valid journal before
        // its first line.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Sample i of a recording, into the log and the journal alike.
    void add(Vantrel &log, RecordingJournal &journal, int i,
             const QString &unit = QStringLiteral("%LEL"))
    {
        // Samples are one second apart, as stamps count in days. The values run from -20 to 279,
        // the currents from 4 to 20 mA and the real values from -100 to 100, so signs and decimals
        // both occur. Sample 0 is -20, 4 mA and -100.
        const double stamp = 46377.5 + i / 86400.0;
        const qint16 value = qint16((i * 37) % 300 - 20);
        const double current = 4 + (i % 161) / 10.0;
        const double real = (i % 2001) / 10.0 - 100;
        log.addLogLine(stamp, value, current, real, unit);
        journal.append(stamp, value, current, real, unit);
    }

    // Outlives the journals, which are locals of the test bodies, so their files are closed before
    // the folder is deleted.
    QTemporaryDir dir;
};

TEST_F(Journal, HoldsTheExportsBytesAfterEveryTick)
{
    RecordingJournal journal(kGerman);
    ASSERT_TRUE(journal.open(folder(), header(1))) << journal.error().toStdString();
    // Cuts off ".csv"; the three files of a journal share what is left.
    const QString base = journal.dataPath().chopped(4);
    EXPECT_TRUE(QFileInfo(journal.dataPath()).fileName().startsWith("20261221-140307250-ch2-"));
    EXPECT_EQ(files(), (QStringList{QFileInfo(base).fileName() + ".csv",
                                    QFileInfo(base).fileName() + ".info",
                                    QFileInfo(base).fileName() + ".lock"}));
    const auto info = parseJournalHeader(contents(base + ".info"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channel, 1);
    EXPECT_EQ(info->started, header().started);
    EXPECT_EQ(info->localeName, "de_DE");
    EXPECT_EQ(info->unit, "%LEL");
    EXPECT_EQ(contents(journal.dataPath()), QByteArray());

    Vantrel log;
    for (int i = 0; i < 300; ++i) {
        // Unit texts that need quoting come and go, as a channel setup between
        // recordings could leave them.
        add(log, journal, i, i % 50 == 7 ? QStringLiteral("a;\"b\"") : QStringLiteral("%LEL"));
        // The file is read through a second handle after every line, so a line still held in a
        // buffer of the program would fail here at its own tick.
        ASSERT_EQ(contents(journal.dataPath()), csvBytes(log, kGerman)) << "tick " << i;
    }
    EXPECT_EQ(journal.lines(), 300);
    EXPECT_TRUE(journal.isWriting());

    journal.finish();
    // A finished journal is neither writing nor failed; only an error sets the latter.
    EXPECT_FALSE(journal.isWriting());
    EXPECT_FALSE(journal.failed());
    const QByteArray stopped = contents(journal.dataPath());
    add(log, journal, 300); // after the stop nothing more is written
    EXPECT_EQ(contents(journal.dataPath()), stopped);
    EXPECT_EQ(journal.lines(), 300);
    EXPECT_EQ(scanJournal(contents(journal.dataPath())).samples, 300);
}

TEST_F(Journal, TheFilesStayUntilRemovedAndTheLockGoesWithTheWriter)
{
    QString data;
    {
        // The block ends the writer without finish() or remove(), which must release the lock but
        // leave the data.
        RecordingJournal journal(kGerman);
        ASSERT_TRUE(journal.open(folder(), header()));
        data = journal.dataPath();
        Vantrel log;
        add(log, journal, 0);
        // While it is held, another copy of the program cannot take the lock.
        FileLock other(data.chopped(4) + ".lock");
        EXPECT_EQ(other.tryLock(), FileLock::Result::HeldElsewhere);
    }
    EXPECT_EQ(files().size(), 2) << files().join(' ').toStdString(); // .csv and .info
    EXPECT_EQ(scanJournal(contents(data)).samples, 1);

    RecordingJournal journal(kGerman);
    ASSERT_TRUE(journal.open(folder(), header()));
    EXPECT_NE(journal.dataPath(), data) << "two recordings of one millisecond get two journals";
    // Both journals have the same header, yet remove() may take only the files of its own.
    journal.remove();
    EXPECT_EQ(files().size(), 2);
    EXPECT_TRUE(QFile::exists(data));
}

TEST_F(Journal, SyncsSoThatNoLineWaitsLongerThanASecond)
{
    for (const qint64 period : {10, 100, 250, 999, 1000, 5000}) {
        SCOPED_TRACE(period);
        qint64 now = 0;
        // The clock is handed in, so 20 seconds of recording pass without waiting.
        RecordingJournal journal(kGerman, [&now] { return now; });
        ASSERT_TRUE(journal.open(folder(), header()));
        Vantrel log;
        // The time of the oldest line not yet synced, or -1 when there is none.
        qint64 oldestUnsynced = -1;
        qint64 longestWait = 0;
        const int ticks = int(20000 / period) + 2;
        for (int i = 0; i < ticks; ++i) {
            now += period;
            const int before = journal.syncs();
            add(log, journal, i);
            // Set before the sync count is compared, so a line synced by its own append has waited
            // 0 ms. At a period of 5000 ms that is the only way to keep the limit.
            if (oldestUnsynced < 0)
                oldestUnsynced = now;
            if (journal.syncs() > before) {
                longestWait = std::max(longestWait, now - oldestUnsynced);
                oldestUnsynced = -1;
            }
        }
        EXPECT_LE(longestWait, RecordingJournal::kSyncWithin);
        // Short periods do not sync at every tick: about once a second.
        EXPECT_LE(journal.syncs(), 20000 / std::max<qint64>(period, 1000 - period) + 2);
        journal.remove();
    }
}

TEST_F(Journal, AFullDiskEndsTheJournalWithItsReasonAndKeepsTheWholeLines)
{
    FullFolder full(folder());
    full.fill();
    RecordingJournal journal(kGerman);
    ASSERT_TRUE(journal.open(folder(), header())) << journal.error().toStdString();
    Vantrel log;
    int i = 0;
    // The bound ends the loop should the disk never fill; the check of failed() then reports it.
    while (journal.isWriting() && i < 2000)
        add(log, journal, i++);
    // Read while the disk is still full, to see what the failure itself left behind.
    const QByteArray onDisk = contents(journal.dataPath());
    full.lift();

    ASSERT_TRUE(journal.failed()) << "16 KiB took all of it";
    EXPECT_EQ(journal.error(), full.reason());
    const JournalScan scan = scanJournal(onDisk);
    // The line that failed is not counted, though the log has it. A torn piece of it may follow
    // the whole lines on disk, so only the first validBytes are compared.
    EXPECT_EQ(scan.samples, journal.lines());
    EXPECT_GT(scan.samples, 100);
    EXPECT_EQ(onDisk.left(scan.validBytes), csvBytes(log, kGerman).left(scan.validBytes));
    // Nothing more is tried.
    add(log, journal, i);
    EXPECT_EQ(journal.lines(), scan.samples);
    journal.remove();
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Journal, AFolderRemovedWhileRecordingIsNoticedAtTheNextLine)
{
    RecordingJournal journal(kGerman);
    ASSERT_TRUE(journal.open(folder(), header()));
    Vantrel log;
    add(log, journal, 0);
    // On Unix an open file can still be written after its name is gone. The write alone therefore
    // shows no error, and the journal has to notice the missing path by other means.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    add(log, journal, 1);
    EXPECT_TRUE(journal.failed());
    EXPECT_EQ(journal.error(), "No such file or directory");
    EXPECT_EQ(journal.lines(), 2) << "the write itself went through, into nothing";
    journal.remove(); // nothing left to remove: no trouble either
}

TEST_F(Journal, AFolderThatTakesNothingIsRefusedWithItsReason)
{
    {
        ReadOnlyFolder locked(folder());
        if (!locked.made())
            GTEST_SKIP() << "running as root without the right to mount a read-only folder";
        RecordingJournal journal(kGerman);
        EXPECT_FALSE(journal.open(folder(), header()));
        EXPECT_EQ(journal.error(), locked.reason());
        EXPECT_FALSE(journal.isWriting());
        // A refused open() must not leave some of its three files behind.
        EXPECT_TRUE(files().isEmpty());
    }
    // A folder that cannot be made because a file has its parent's name.
    QFile blocker(dir.filePath("plain"));
    // An empty file is enough: no folder can be made beneath it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RecordingJournal journal(kGerman);
    EXPECT_FALSE(journal.open(dir.filePath("plain/journals"), header()));
    EXPECT_EQ(journal.error(), "Not a directory");
}

} // namespace

// A recording started with ISO stamps and a header row: its journal holds that file, its
// header says so, and what is left behind after the writer is gone (a kill) reads back as
// that file, whole or with a line damaged, and after a restart of the data file.
TEST_F(Journal, KeepsTheFormTheRecordingStartedWith)
{
    const CsvForm iso{StampForm::Iso, true};
    JournalHeader h = header();
    h.form = iso;
    Vantrel log;
    QString base;
    {
        RecordingJournal journal(kGerman);
        ASSERT_TRUE(journal.open(folder(), h)) << journal.error().toStdString();
        base = journal.dataPath().chopped(4);
        for (int i = 0; i < 3; ++i)
            add(log, journal, i);
        ASSERT_TRUE(journal.restart());
        Vantrel again;
        for (int i = 0; i < 3; ++i)
            add(again, journal, i);
        for (int i = 3; i < 5; ++i)
            add(log, journal, i);
        EXPECT_EQ(contents(journal.dataPath()), csvBytes(log, kGerman, iso));
    }
    const QByteArray expected = csvBytes(log, kGerman, iso);
    ASSERT_TRUE(expected.startsWith(CsvWriter::headerLine() + "0;\"2026-12-21 12:00:00.000"));
    {
        LeftJournal left(base);
        ASSERT_TRUE(left.header());
        EXPECT_EQ(left.header()->form, iso);
        EXPECT_EQ(left.samples(), 5);
        EXPECT_EQ(QByteArray(left.lines().data(), left.lines().size()), expected);
    }
    // A line torn in the middle: the header row and the other lines are saved.
    QFile data(base + ".csv");
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    const qsizetype second = expected.indexOf("\r\n1;") + 2;
    data.seek(second);
    data.write("\0\0\0\0", 4);
    data.close();
    LeftJournal left(base);
    EXPECT_EQ(left.samples(), 4);
    EXPECT_EQ(left.salvage().damaged, 1);
    const QByteArray lines(left.lines().data(), left.lines().size());
    EXPECT_TRUE(lines.startsWith(CsvWriter::headerLine() + "0;")) << lines.toStdString();
    EXPECT_EQ(scanJournal(expected, true).samples, 5);
    EXPECT_EQ(scanJournal(expected, false).samples, 0); // the row is no sample
}
