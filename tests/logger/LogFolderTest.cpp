// Journals a kill left behind, written as files at the next start.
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

namespace {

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
