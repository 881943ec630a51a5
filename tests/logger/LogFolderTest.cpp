// The logger's folder: whether files can be made in it, and the journals a kill left behind,
// written as files at the next start.
#include "logger/LogFolder.h"
#include "core/ChannelRecording.h"
#include "core/RecordingJournal.h"
#include "core/ScratchFolder.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// A folder that refuses new entries: a read-only tmpfs where we may mount one (root, whom
// permissions do not stop), else one without write permission. Invalid when neither holds.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (::mount("tmpfs", m_path.constData(), "tmpfs", MS_RDONLY, "size=16k") == 0) {
            m_mounted = true;
            m_reason = std::strerror(EROFS);
        } else if (::geteuid() != 0 && ::chmod(m_path.constData(), 0555) == 0) {
            m_reason = std::strerror(EACCES);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else
            ::chmod(m_path.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool isValid() const { return !m_reason.isEmpty(); }
    QString reason() const { return m_reason; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_reason;
};

// What the system answers when a file is made in `folder`: empty when it can be.
QString reasonForANewFileIn(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder) + "/.vantrel-test-probe";
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(path.constData());
    return {};
}

struct Unwritable
{
    const char *why;
    QString folder;
    QString reason; // empty: files can be made there
};

TEST(LogFolderCheck, SaysWhichStepFailedWithTheSystemsOwnReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile(dir.filePath("a-file")).open(QIODevice::WriteOnly);
    ReadOnlyFolder readOnly(dir.filePath("ro"));
    const QString proc = reasonForANewFileIn("/proc");

    std::vector<Unwritable> cases{
        {"missing, made", dir.filePath("new/logs"), {}},
        {"under a file", dir.filePath("a-file/logs"), "cannot make it: Not a directory"},
        {"a file", dir.filePath("a-file"), "cannot make a file in it: Not a directory"},
    };
    if (readOnly.isValid()) {
        cases.push_back(
            {"read-only", dir.filePath("ro"), "cannot make a file in it: " + readOnly.reason()});
        // The folder and the one above it are made in turn; the first that cannot be says
        // why, rather than the probe finding no folder.
        cases.push_back({"missing in a read-only one", dir.filePath("ro/a/b"),
                         "cannot make it: " + readOnly.reason()});
    } else {
        std::printf("[ SKIPPED  ] the read-only cases: no read-only mount as root here\n");
    }
    if (!proc.isEmpty())
        cases.push_back({"/proc", "/proc", "cannot make a file in it: " + proc});

    for (const Unwritable &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(LogFolder(c.folder, QLocale::c()).check(), c.reason);
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("new/logs")).isDir());
    EXPECT_TRUE(QDir(dir.filePath("new/logs"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "the probe stays behind";
}
#endif

struct Left
{
    const char *why;
    QByteArray already; // CH1_20261224-101500.CSV holds this before the start; empty: none
    QString recoveredAs;
    QStringList filesAfter;
};

TEST(LogFolderRecovery, AJournalBecomesAFileOnceAndNeverOverwritesOne)
{
    const QLocale locale = QLocale::c();
    const JournalHeader header{0, QDateTime(QDate(2026, 12, 24), QTime(10, 15, 0, 250)), "C",
                               "%LEL"};
    QByteArray lines;
    {
        QTemporaryDir dir;
        RecordingJournal journal(locale);
        ASSERT_TRUE(journal.open(dir.path(), header));
        for (int i = 0; i < 3; ++i)
            journal.append(toOleDate(header.started.addSecs(i)), qint16(i), 4.5, 3.1, "%LEL");
        journal.finish();
        QFile data(journal.dataPath());
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        lines = data.readAll();
    }
    const std::vector<Left> cases{
        {"nothing there", {}, "CH1_20261224-101500.CSV", {"CH1_20261224-101500.CSV"}},
        {"written before the kill", lines, "CH1_20261224-101500.CSV", {"CH1_20261224-101500.CSV"}},
        {"another file of the name",
         "0;\"other\";1;2;3;%LEL\r\n",
         "CH1_20261224-101500_2.CSV",
         {"CH1_20261224-101500.CSV", "CH1_20261224-101500_2.CSV"}},
    };
    for (const Left &c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString journals = dir.filePath("journals");
        {
            RecordingJournal journal(locale);
            ASSERT_TRUE(journal.open(journals, header));
            for (int i = 0; i < 3; ++i)
                journal.append(toOleDate(header.started.addSecs(i)), qint16(i), 4.5, 3.1, "%LEL");
        } // as a kill leaves it: not finished, not removed
        LogFolder folder(dir.filePath("files"), locale);
        ASSERT_EQ(folder.check(), QString());
        if (!c.already.isEmpty()) {
            QFile f(dir.filePath("files/CH1_20261224-101500.CSV"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.already);
        }

        const auto recovered = folder.recover(journals);
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_TRUE(recovered[0].ok()) << recovered[0].error.toStdString();
        EXPECT_EQ(recovered[0].samples, 3);
        EXPECT_EQ(QFileInfo(recovered[0].path).fileName(), c.recoveredAs);
        QFile file(recovered[0].path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == lines);
        EXPECT_EQ(QDir(dir.filePath("files")).entryList(QDir::Files), c.filesAfter);
        EXPECT_TRUE(QDir(journals).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(journals).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

QStringList scratchFolders(const QString &folder)
{
    return QDir(folder).entryList({ScratchFolder::kPrefix + "??????"},
                                  QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The start sweeps away what a kill left while a workbook was made, but not the folder of
// a copy that is making one now.
TEST(LogFolderScratch, TheStartRemovesScratchFoldersNoLiveProcessHolds)
{
    QTemporaryDir dir;
    const QString files = dir.filePath("files");
    LogFolder folder(files, QLocale::c(), LogFolder::Form::Workbook);
    ASSERT_EQ(folder.check(), QString());
    const QString killed = QDir(files).filePath(".vantrel-k1LLed");
    ASSERT_TRUE(QDir().mkpath(killed));
    for (const char *name : {".lock", "workbook.xlsx"}) {
        QFile f(QDir(killed).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const ScratchFolder held(files);
    ASSERT_TRUE(held.isValid());

    folder.recover(dir.filePath("journals"));
    EXPECT_EQ(scratchFolders(files), QStringList{QFileInfo(held.path()).fileName()});
}

// A workbook saved leaves no scratch folder, written or not; a broken link where the file
// goes is refused, and nothing is made where it points.
TEST(LogFolderScratch, AWorkbookSavedLeavesNoScratchFolderWrittenOrNot)
{
    QTemporaryDir dir;
    const QString files = dir.filePath("files");
    LogFolder folder(files, QLocale::c(), LogFolder::Form::Workbook);
    ASSERT_EQ(folder.check(), QString());
    const QDateTime started(QDate(2026, 12, 24), QTime(10, 15));
    const auto fill = [&](HandedOverLog &h) {
        h.started = started;
        auto log = std::make_shared<Vantrel>();
        for (int i = 0; i < 3; ++i)
            log->addLogLine(46380.5 + i / 86400.0, qint16(i), 4.5, 3.1, "%LEL");
        h.log = log;
    };

    HandedOverLog first;
    fill(first);
    const LogFolder::Written written = folder.commit(first);
    EXPECT_TRUE(written.ok()) << written.error.toStdString();
    EXPECT_TRUE(QFileInfo(written.path).isFile());
    EXPECT_EQ(scratchFolders(files), QStringList());

    const QString nowhere = dir.filePath("nowhere.xlsx");
    const QString planted = QDir(files).filePath("CH1_20261224-101500_2.XLSX");
    ASSERT_TRUE(QFile::link(nowhere, planted));
    HandedOverLog second;
    fill(second);
    const LogFolder::Written refused = folder.commit(second);
    EXPECT_EQ(refused.error, planted + " is a symbolic link");
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_EQ(scratchFolders(files), QStringList());
}

} // namespace
