// The files the program keeps in its own folders: a symbolic link planted where one of them
// goes is refused by name and never written (or read) through; the folders it makes are
// its user's alone; the workbooks' scratch folders go with their save or at the next start.
#include "core/AlarmLog.h"
#include "core/DurableFile.h"
#include "core/FileLock.h"
#include "core/JournalStore.h"
#include "core/RecordingJournal.h"
#include "core/ScratchFolder.h"
#include "core/WriteAll.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

namespace {

const QByteArray kOutside = "someone else's file\n";

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool makeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

JournalHeader header()
{
    return {0, QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7, 250)), QStringLiteral("C"),
            QStringLiteral("%LEL")};
}

AlarmEvent anEvent()
{
    AlarmEvent e;
    e.time = QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7));
    e.channel = 0;
    e.alarmId = 1;
    e.what = QStringLiteral("Level 1");
    return e;
}

// What one case leaves to check: the name the link was planted at, and the failure told.
struct Outcome
{
    QString planted;
    QString reported;
};

struct LinkCase
{
    const char *file;
    // Plants a link to `outside` where the program writes in `folder`, then has it write.
    std::function<Outcome(const QString &folder, const QString &outside)> run;
};

// The journal's data file swapped for a link while it records: found at the next check of
// its name and started afresh at its place, as its writer does, which must not be through
// the link.
Outcome journalData(const QString &folder, const QString &outside)
{
    qint64 now = 0;
    RecordingJournal journal(QLocale::c(), [&now] { return now; });
    if (!journal.open(folder, header()))
        return {{}, QStringLiteral("not opened: ") + journal.error()};
    journal.append(46377.5, 1, 4.5, 3.1, QStringLiteral("%LEL"));
    const QString data = journal.dataPath();
    QFile::rename(data, data + QStringLiteral(".moved"));
    QFile::link(outside, data);
    now += 2 * RecordingJournal::kSyncWithin; // the name is due for a check
    if (!journal.intact())
        journal.restart();
    journal.append(46377.6, 2, 4.6, 3.2, QStringLiteral("%LEL"));
    return {data, journal.error()};
}

Outcome journalInfo(const QString &folder, const QString &outside)
{
    RecordingJournal journal(QLocale::c());
    if (!journal.open(folder, header()))
        return {{}, QStringLiteral("not opened: ") + journal.error()};
    const QString info = journal.dataPath().chopped(4) + journalfile::kInfo;
    QFile::remove(info);
    QFile::link(outside, info);
    journal.noteMissed(3);
    return {info, journal.error()};
}

Outcome lock(const QString &folder, const QString &outside)
{
    const QString path = QDir(folder).filePath(QStringLiteral("x.lock"));
    QFile::link(outside, path);
    FileLock lock(path);
    const FileLock::Result result = lock.tryLock();
    return {path, result == FileLock::Result::Failed ? lock.error() : QString()};
}

Outcome alarmLog(const QString &folder, const QString &outside)
{
    const QString path = QDir(folder).filePath(AlarmLog::kLogName);
    QFile::link(outside, path);
    AlarmLog log(folder, QLocale::c());
    QStringList told;
    QObject::connect(&log, &AlarmLog::writeFailed,
                     [&told](const QString &reason) { told.append(reason); });
    log.append({anEvent()});
    return {path, told.size() == 1 ? told.front() : QString()};
}

Outcome alarmState(const QString &folder, const QString &outside)
{
    const QString path = QDir(folder).filePath(AlarmLog::kStateName);
    QFile::link(outside, path);
    AlarmLog log(folder, QLocale::c());
    log.saveState(AlarmState{});
    return {path, log.error()};
}

Outcome savedFile(const QString &folder, const QString &outside)
{
    const QString path = QDir(folder).filePath(QStringLiteral("CH1_20261221-140307.CSV"));
    QFile::link(outside, path);
    return {path, writeDurably(path, [](QFileDevice &file) {
                return writeAll(file, "0;1\r\n", 5) ? QString() : file.errorString();
            })};
}

TEST(OwnFiles, ALinkPlantedWhereAFileIsWrittenIsRefusedByNameAndItsTargetUntouched)
{
    const LinkCase cases[] = {
        {"journal", journalData}, {"journal info", journalInfo}, {"lock", lock},
        {"alarm log", alarmLog},  {"alarm state", alarmState},   {"saved file", savedFile},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("journals"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString outside = dir.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(makeFile(outside, kOutside));

        const Outcome outcome = c.run(folder, outside);

        EXPECT_EQ(contents(outside), kOutside);
        EXPECT_TRUE(QFileInfo(outcome.planted).isSymLink()) << "the link is left as it was";
        EXPECT_TRUE(outcome.reported.contains(outcome.planted))
            << "told: " << outcome.reported.toStdString();
    }
}

TEST(OwnFiles, ALockThroughABrokenLinkMakesNoFileAtItsEnd)
{
    QTemporaryDir dir;
    const QString nowhere = dir.filePath(QStringLiteral("nowhere"));
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    ASSERT_TRUE(QFile::link(nowhere, path));
    FileLock lock(path);
    EXPECT_EQ(lock.tryLock(), FileLock::Result::Failed);
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST(OwnFiles, AFifoInPlaceOfTheAlarmLogIsRefusedWithoutWaitingForAReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(AlarmLog::kLogName);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    AlarmLog log(dir.path(), QLocale::c());
    log.append({anEvent()});
    EXPECT_EQ(log.error(), path + QStringLiteral(" is not a regular file"));
}

// At the next start: a journal whose files are links is not read, and says so by name; an
// alarm state that is one is not read either.
TEST(OwnFiles, LinksLeftInPlaceOfAJournalOrTheAlarmStateAreNotReadBack)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("journals"));
    QString base;
    QByteArray lines;
    {
        RecordingJournal journal(QLocale::c());
        ASSERT_TRUE(journal.open(folder, header()));
        journal.append(46377.5, 1, 4.5, 3.1, QStringLiteral("%LEL"));
        journal.finish();
        base = journal.dataPath().chopped(4);
        lines = contents(journal.dataPath());
    } // its files stay, as a kill leaves them
    // Lines that would read as a recording, outside the folder.
    const QString outside = dir.filePath(QStringLiteral("elsewhere.csv"));
    ASSERT_TRUE(makeFile(outside, lines + lines));
    const QString data = base + journalfile::kData;
    ASSERT_TRUE(QFile::remove(data));
    ASSERT_TRUE(QFile::link(outside, data));

    ASSERT_EQ(journalsLeftBehind(folder), QStringList{base});
    {
        LeftJournal left(base);
        EXPECT_EQ(left.samples(), 0);
        EXPECT_TRUE(left.lines().isEmpty());
        EXPECT_FALSE(left.isEmpty()) << "not removed as an empty journal: it is set aside";
        EXPECT_EQ(left.problem(), data + QStringLiteral(" is a symbolic link"));
        const QString aside = left.setAside();
        EXPECT_TRUE(QFileInfo(aside).isSymLink());
    }
    EXPECT_EQ(contents(outside), lines + lines);

    const QString state = QDir(folder).filePath(AlarmLog::kStateName);
    const QString outsideState = dir.filePath(QStringLiteral("elsewhere.state"));
    ASSERT_TRUE(makeFile(outsideState, "Vantrel alarm state 1\nnext=7\n"));
    ASSERT_TRUE(QFile::link(outsideState, state));
    QString problem;
    EXPECT_FALSE(AlarmLog::readState(folder, &problem));
    EXPECT_EQ(problem, state + QStringLiteral(" is a symbolic link"));
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(OwnFiles, FoldersMadeForJournalsAreTheUsersAloneAndOnesThereStayAsTheyAre)
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    const QString journals = state + QStringLiteral("/journals");
    RecordingJournal journal(QLocale::c());
    ASSERT_TRUE(journal.open(journals, header())) << journal.error().toStdString();
    EXPECT_EQ(modeOf(state), 0700u);
    EXPECT_EQ(modeOf(journals), 0700u);

    const QString alarms = dir.filePath(QStringLiteral("alarm-state/journals"));
    AlarmLog log(alarms, QLocale::c());
    log.append({anEvent()});
    EXPECT_EQ(log.error(), QString());
    EXPECT_EQ(modeOf(alarms), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("alarm-state"))), 0700u);

    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    RecordingJournal second(QLocale::c());
    ASSERT_TRUE(second.open(shared, header()));
    AlarmLog sharedLog(shared, QLocale::c());
    sharedLog.append({anEvent()});
    EXPECT_EQ(modeOf(shared), 0755u);
}

// In the order of QStringList::sort, which a list written in the test can be put in too.
QStringList scratchFolders(const QString &parent)
{
    QStringList names = QDir(parent).entryList({ScratchFolder::kPrefix + QStringLiteral("*")},
                                               QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

TEST(ScratchFolders, AFolderNoLiveProcessHoldsIsSweptAndAHeldOneIsNot)
{
    QTemporaryDir dir;
    // As a kill leaves one: the lock file there, nobody holding it (the system let go of it
    // with the process); and as an older copy of the program left one, with no lock at all.
    const QString killed = dir.filePath(QStringLiteral(".vantrel-k1LLed"));
    const QString older = dir.filePath(QStringLiteral(".vantrel-0ldOne"));
    for (const QString &left : {killed, older}) {
        ASSERT_TRUE(QDir().mkpath(left + QStringLiteral("/deeper")));
        ASSERT_TRUE(makeFile(left + QStringLiteral("/workbook.xlsx"), "PK"));
        ASSERT_TRUE(makeFile(left + QStringLiteral("/deeper/part"), "x"));
    }
    ASSERT_TRUE(makeFile(killed + QLatin1Char('/') + ScratchFolder::kLockName, {}));
    // A link inside goes as a link; what it points to stays.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(makeFile(outside + QStringLiteral("/keep"), kOutside));
    ASSERT_TRUE(QFile::link(outside, killed + QStringLiteral("/into-outside")));
    // A link of a scratch folder's name is no scratch folder.
    const QString linked = dir.filePath(QStringLiteral(".vantrel-L1nked"));
    ASSERT_TRUE(QFile::link(outside, linked));

    const ScratchFolder held(dir.path());
    ASSERT_TRUE(held.isValid()) << held.error().toStdString();
    ASSERT_TRUE(makeFile(held.filePath(QStringLiteral("workbook.xlsx")), "PK"));

    EXPECT_EQ(removeDeadScratchFolders(dir.path()), 2);
    EXPECT_EQ(scratchFolders(dir.path()),
              sorted({QFileInfo(linked).fileName(), QFileInfo(held.path()).fileName()}));
    EXPECT_EQ(contents(outside + QStringLiteral("/keep")), kOutside);
    EXPECT_EQ(contents(held.filePath(QStringLiteral("workbook.xlsx"))), "PK");
}

TEST(ScratchFolders, AScratchFolderIsTheUsersAloneAndGoesWithAllInItWhenItEnds)
{
    QTemporaryDir dir;
    QString path;
    {
        const ScratchFolder scratch(dir.path());
        ASSERT_TRUE(scratch.isValid()) << scratch.error().toStdString();
        path = scratch.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(ScratchFolder::kPrefix));
        EXPECT_EQ(modeOf(path), 0700u);
        // Held: no sweep of another copy takes it meanwhile.
        FileLock other(scratch.filePath(ScratchFolder::kLockName));
        EXPECT_EQ(other.tryLock(), FileLock::Result::HeldElsewhere);
        ASSERT_TRUE(makeFile(scratch.filePath(QStringLiteral("workbook.xlsx")), "PK"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(scratchFolders(dir.path()), QStringList());

    const ScratchFolder nowhere(dir.filePath(QStringLiteral("missing/folder")));
    EXPECT_FALSE(nowhere.isValid());
    EXPECT_FALSE(nowhere.error().isEmpty());
}

} // namespace
