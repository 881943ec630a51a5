// SHA256SUMS in the logger's folder: a line for each file as it is committed, at rotation,
// at the stop and from a journal after a kill; the next start adds what a kill left out.
// Checked by coreutils' sha256sum -c, as an operator checks the folder.
#include "LoggerProcess.h"
#include "core/ChecksumList.h"
#include "core/RecordingJournal.h"
#include "logger/LogFolder.h"
#include "model/DateForm.h"
#include "support/QtPrinters.h"
#include "support/Sha256Check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

void put(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
}

// The folder's recordings, and the names SHA256SUMS lists (a name listed twice shows
// twice), both sorted.
QStringList recordingsIn(const QString &folder)
{
    return QDir(folder).entryList({"CH*.CSV", "CH*.XLSX"}, QDir::Files, QDir::Name);
}

QStringList listedIn(const QString &folder)
{
    QStringList names = ChecksumList(folder).names();
    names.sort();
    return names;
}

} // namespace

// Kills now and then, with files committed every few hundred milliseconds, then a run
// stopped as usual: every file of the folder has its one line, and the check passes, also
// while the logger writes (a file being written has no line yet).
TEST_F(LoggerProcess, SumsHoldEveryFileThroughKillsAndTheStop)
{
    if (checkSha256Sums(root.path()).missing)
        GTEST_SKIP() << "sha256sum (coreutils) is not installed";
    const QStringList options{"--simulate",    "ramp", "--interval", "2",
                              "--rotate-size", "2k",   "--checksums"};
    constexpr int kKills = 4;
    qsizetype committed = 0;
    QByteArray everything;
    for (int kill = 0; kill <= kKills; ++kill) {
        SCOPED_TRACE(kill);
        start(options);
        // Kill after a different number of files each time, wherever the writing stands.
        const int files = 2 + kill;
        QByteArray said;
        QDeadlineTimer deadline(120000);
        while (said.count("wrote ") < files) {
            ASSERT_FALSE(deadline.hasExpired()) << said.data();
            ASSERT_EQ(logger.state(), QProcess::Running) << logger.readAllStandardError().data();
            logger.waitForReadyRead(20);
            said += logger.readAllStandardOutput();
        }
        committed += said.count("wrote ");
        everything += said;
        const Sha256Check running = checkSha256Sums(this->files());
        EXPECT_EQ(running.status, 0) << running.output.data();
        if (kill == kKills) {
            terminate();
            break;
        }
        ASSERT_EQ(::kill(pid_t(logger.processId()), SIGKILL), 0);
        ASSERT_TRUE(logger.waitForFinished(10000));
    }
    EXPECT_TRUE(journalsLeftBehind(journals()).isEmpty());
    EXPECT_TRUE(everything.contains("recovered ")) << "the kills left journals to write";
    const QStringList recordings = recordingsIn(files());
    EXPECT_GE(recordings.size(), committed) << "rotated by size";
    EXPECT_EQ(listedIn(files()), recordings) << "one line for each file, none twice";
    const Sha256Check check = checkSha256Sums(files());
    EXPECT_EQ(check.status, 0) << check.output.data();
    EXPECT_EQ(check.output.count(": OK\n"), recordings.size()) << check.output.data();
}

TEST_F(LoggerProcess, WithoutTheOptionNoSumsFileIsMade)
{
    start({"--simulate", "ramp", "--interval", "10"});
    waitForJournals(20);
    terminate();
    EXPECT_EQ(filesWritten().size(), 2u) << out.data();
    EXPECT_FALSE(QFileInfo::exists(QDir(files()).filePath(ChecksumList::kFileName)));
}

// A kill between a file and its line, or files of a run with checksums off: the next start
// gives those of the logger's names a line, once, and leaves other files alone.
TEST(LogFolderChecksums, TheStartAddsTheLinesOfItsOwnFilesThatHaveNone)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("files");
    QDir().mkpath(folder);
    const QStringList ours{"CH1_20261224-101500.CSV", "CH1_20261224-101500_2.CSV",
                           "CH2_20261224-101500.XLSX"};
    for (const QString &name : ours)
        put(QDir(folder).filePath(name), name.toUtf8());
    put(QDir(folder).filePath("notes.CSV"), "an operator's own");
    put(QDir(folder).filePath("CH1_20261224-101500.CSV.Ab12Cd"), "half written");
    ASSERT_EQ(ChecksumList(folder).append(ours[0]), QString());

    LogFolder off(folder, QLocale::c());
    EXPECT_TRUE(off.addMissingChecksums().empty());
    EXPECT_EQ(listedIn(folder), QStringList({ours[0]})) << "off: nothing added";

    LogFolder logs(folder, QLocale::c());
    logs.setChecksums(true);
    const auto added = logs.addMissingChecksums();
    QStringList addedNames;
    for (const LogFolder::Written &w : added) {
        EXPECT_TRUE(w.ok()) << w.error.toStdString();
        addedNames << QFileInfo(w.path).fileName();
    }
    EXPECT_EQ(addedNames, QStringList({ours[1], ours[2]}));
    EXPECT_EQ(listedIn(folder), ours);
    EXPECT_TRUE(logs.addMissingChecksums().empty()) << "a second start adds none twice";
    const Sha256Check check = checkSha256Sums(folder);
    if (check.missing)
        GTEST_SKIP() << "sha256sum (coreutils) is not installed";
    EXPECT_EQ(check.status, 0) << check.output.data();
}

// What a journal kept comes back as a file with its line; a journal whose file was there
// already (killed before the journal went) is not listed twice.
TEST(LogFolderChecksums, ARecoveredFileGetsItsLineOnce)
{
    const QLocale locale = QLocale::c();
    const JournalHeader header{0, QDateTime(QDate(2026, 12, 24), QTime(10, 15, 0, 250)), "C",
                               "%LEL"};
    QTemporaryDir dir;
    const QString journals = dir.filePath("journals");
    const QString folder = dir.filePath("files");
    auto leaveJournal = [&] {
        RecordingJournal journal(locale);
        ASSERT_TRUE(journal.open(journals, header));
        for (int i = 0; i < 3; ++i)
            journal.append(toOleDate(header.started.addSecs(i)), qint16(i), 4.5, 3.1, "%LEL");
    }; // as a kill leaves it
    LogFolder logs(folder, locale);
    logs.setChecksums(true);
    ASSERT_EQ(logs.check(), QString());

    leaveJournal();
    const auto first = logs.recover(journals);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].ok()) << first[0].error.toStdString();
    EXPECT_EQ(first[0].checksumError, QString());
    EXPECT_EQ(listedIn(folder), QStringList({"CH1_20261224-101500.CSV"}));

    // The same journal again, as though the kill came after its file and line.
    leaveJournal();
    const auto again = logs.recover(journals);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(QFileInfo(again[0].path).fileName(), "CH1_20261224-101500.CSV");
    EXPECT_TRUE(logs.addMissingChecksums().empty());
    EXPECT_EQ(listedIn(folder), QStringList({"CH1_20261224-101500.CSV"}));
    const Sha256Check check = checkSha256Sums(folder);
    if (check.missing)
        GTEST_SKIP() << "sha256sum (coreutils) is not installed";
    EXPECT_EQ(check.status, 0) << check.output.data();
}

#ifndef _WIN32
// A link in place of SHA256SUMS: the file is still written (and its journal goes), the
// reason is told, and nothing is written where the link points.
TEST(LogFolderChecksums, ALinkPlantedAsTheSumsFileIsRefusedAndTheFileStillWritten)
{
    const QLocale locale = QLocale::c();
    const JournalHeader header{1, QDateTime(QDate(2026, 12, 24), QTime(10, 15, 0)), "C", "%LEL"};
    QTemporaryDir dir;
    const QString journals = dir.filePath("journals");
    const QString folder = dir.filePath("files");
    {
        RecordingJournal journal(locale);
        ASSERT_TRUE(journal.open(journals, header));
        journal.append(toOleDate(header.started), 7, 4.5, 3.1, "%LEL");
    }
    LogFolder logs(folder, locale);
    logs.setChecksums(true);
    ASSERT_EQ(logs.check(), QString());
    put(dir.filePath("elsewhere"), "kept\n");
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), QDir(folder).filePath("SHA256SUMS")));

    const auto recovered = logs.recover(journals);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].ok()) << recovered[0].error.toStdString();
    EXPECT_TRUE(QFileInfo(recovered[0].path).isFile());
    EXPECT_TRUE(recovered[0].checksumError.contains("symbolic link"))
        << recovered[0].checksumError.toStdString();
    const auto missing = logs.addMissingChecksums();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].error.contains("symbolic link")) << missing[0].error.toStdString();
    QFile target(dir.filePath("elsewhere"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "kept\n");
}
#endif
