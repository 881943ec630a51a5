// The recorder window keeps a journal of its recording, and lets it go exactly when the
// samples were saved or deliberately given up.
#include "RecorderFixture.h"

#include "core/CsvWriter.h"
#include "core/JournalFormat.h"
#include "core/RecordingJournal.h"
#include "support/FaultFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <vector>

namespace {

// Shows the window for channel 0 and lets the tests look into the journal folder. A journal is a
// pair of files with the same base name: the .csv holds the samples, the .info the header.
// settle() has to run before the files are examined, so that the journal's pending writing is
// done.
class RecorderJournal : public RecorderFixture
{
protected:
    RecorderJournal() { window->startShowing(0); }

    QString folder() const { return t.services.journalFolder; }
    // The journals in the folder, by their data files.
    QStringList journals() const
    {
        return QDir(folder()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    }
    // A file that cannot be opened gives "<missing>", so that it is not mistaken for an empty one,
    // which is what the data file of a new recording is.
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QByteArray journalBytes() const
    {
        const QStringList j = journals();
        return j.size() == 1 ? contents(QDir(folder()).filePath(j[0])) : QByteArray("<none>");
    }
    // Exports go here, apart from the journals, so they are not counted by journals(); the folder
    // is deleted with the fixture.
    QTemporaryDir out;
};

TEST_F(RecorderJournal, ARecordingIsJournalledLineForLineAsTheExportWritesIt)
{
    window->cmdStart_Click();
    // Taken before the ticks, to be compared below with the start time in the header.
    const QDateTime started = t.clock;
    settle();
    EXPECT_EQ(journals().size(), 1u);
    EXPECT_EQ(journalBytes(), QByteArray());
    for (int i = 0; i < 5; ++i) {
        tick(1, qint16(100 + i));
        settle();
        // Compares the whole file after each sample, so a line held back until the stop would
        // show.
        EXPECT_EQ(journalBytes(), csvBytes(window->sampleLog(), t.services.locale)) << i;
    }
    window->cmdStart_Click(); // stop: the journal stays until the samples are saved
    settle();
    ASSERT_EQ(journals().size(), 1u);
    const QString base = QDir(folder()).filePath(journals()[0].chopped(4));
    const auto header = parseJournalHeader(contents(base + ".info"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->channel, 0);
    EXPECT_EQ(header->started, started);
    EXPECT_EQ(header->localeName, "C");
    EXPECT_EQ(header->unit, "%LEL");
    // Stopping ends the writing but keeps the journal object, since the samples have yet to be
    // saved.
    ASSERT_NE(window->journal(), nullptr);
    EXPECT_FALSE(window->journal()->isWriting());
    EXPECT_TRUE(t.prompter.shown.empty());
}

// One thing the operator can do with a stopped recording of three samples, and whether both
// journal files must be gone afterwards.
struct Removal
{
    const char *what;
    std::function<void()> act;
    bool removed;
};

// The cases share one window and run in this order. cmdStart_Click() both starts and stops, so a
// case must not leave a recording running: the loop's first click would then stop it instead of
// starting the next.
TEST_F(RecorderJournal, TheJournalGoesOnlyWhenItsSamplesAreSavedOrGivenUp)
{
    // Queues an answer for a question to come, so it has to be called before the click that asks.
    auto answer = [this](MessageAnswer a) { t.prompter.answer(a); };
    const Removal cases[] = {
        {"stopped", [] {}, false},
        {"close box", [&] { EXPECT_TRUE(window->closeChild()); }, false},
        {"Record, No to Save Data?",
         [&] {
             answer(MessageAnswer::No);
             window->cmdStart_Click();
         },
         false},
        {"Record, Yes to Save Data?",
         [&] {
             // Kept from before the click, since journal() then gives the new recording's.
             const QString old = window->journal()->dataPath();
             answer(MessageAnswer::Yes);
             window->cmdStart_Click();
             settle();
             // The new recording has a journal of its own.
             ASSERT_NE(window->journal(), nullptr);
             EXPECT_TRUE(window->journal()->isWriting());
             EXPECT_NE(window->journal()->dataPath(), old);
             window->cmdStart_Click();
         },
         true},
        {"Close Window, Cancel",
         [&] {
             answer(MessageAnswer::Cancel);
             window->cmdExit_Click();
         },
         false},
        {"Close Window, Yes",
         [&] {
             answer(MessageAnswer::Yes);
             window->cmdExit_Click();
             EXPECT_FALSE(window->isLoaded());
         },
         true},
        {"Reset, No",
         [&] {
             answer(MessageAnswer::No);
             window->cmdClearDatalog_Click();
         },
         false},
        {"Reset, Yes",
         [&] {
             answer(MessageAnswer::Yes);
             window->cmdClearDatalog_Click();
         },
         true},
        {"export cancelled",
         [&] {
             t.prompter.answerSave(std::nullopt);
             window->cmdSaveDatalog_Click();
         },
         false},
        {"export failed",
         [&] {
             // The folder "missing" does not exist, so the file cannot be written and the journal
             // is still needed.
             t.prompter.answerSave(out.filePath("missing/log.csv"));
             window->cmdSaveDatalog_Click();
         },
         false},
        {"export written",
         [&] {
             t.prompter.answerSave(out.filePath("log.csv"));
             answer(MessageAnswer::No); // not opened: written all the same
             window->cmdSaveDatalog_Click();
             // The export is asked for as log.csv and read back as LOG.CSV: the name is written in
             // capitals, which matters where file names are case-sensitive.
             EXPECT_EQ(contents(out.filePath("LOG.CSV")),
                       csvBytes(window->sampleLog(), t.services.locale));
         },
         true},
    };
    for (const Removal &c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have unloaded the window.
        if (!window->isLoaded())
            window->startShowing(0);
        // The answer is queued only when there are samples to ask about, since one left over would
        // fail the check after the act.
        if (window->sampleLog().getUBound() > 0)
            t.prompter.answer(MessageAnswer::Yes); // Save Data? for the last case's samples
        window->cmdStart_Click();
        tick(3);
        window->cmdStart_Click();
        settle();
        ASSERT_NE(window->journal(), nullptr);
        // Noted before the act, after which the window may have another journal or none.
        const QString data = window->journal()->dataPath();
        const QString info = data.chopped(4) + QStringLiteral(".info");
        // Without these two checks a journal that never existed would pass as removed.
        ASSERT_TRUE(QFile::exists(data));
        ASSERT_TRUE(QFile::exists(info));

        c.act();
        // An answer left over means that a question the case counted on was not asked.
        EXPECT_TRUE(t.prompter.answers.empty());
        EXPECT_EQ(QFile::exists(data), !c.removed);
        EXPECT_EQ(QFile::exists(info), !c.removed);
        if (!c.removed) {
            // Kept has to mean whole: the file must still hold the three samples, not merely
            // exist.
            EXPECT_EQ(scanJournal(contents(data)).samples, 3);
        }
    }
    // Of all those, only the journal that the close box left stays for the next start:
    // each new recording let the previous one go with the question's Yes.
    EXPECT_EQ(journals().size(), 1u) << journals().join(' ').toStdString();
}

TEST_F(RecorderJournal, AFullDiskIsToldOnceAfterTheTickAndTheRecordingGoesOn)
{
    std::vector<QThread *> shownOn;
    t.prompter.onShow = [&](const Message &) { shownOn.push_back(QThread::currentThread()); };
    FullFolder full(folder());
    full.fill();
    window->cmdStart_Click();
    settle();
    ASSERT_NE(window->journal(), nullptr);
    int ticks = 0;
    // The tick at which the disk runs out is not known beforehand, so the loop runs until the
    // writing ends. The bound of 2000 lets a journal that never fails end in the assertion below
    // rather than hang.
    while (window->journal()->isWriting() && ticks < 2000) {
        tick(1);
        ++ticks;
        settle(); // the journal has written it, or failed and told so
    }
    ASSERT_TRUE(window->journal()->failed());
    // Fifty ticks with the journal failed and the disk still full, then ten more once there is
    // room: no sample may be missing, and the message must not come a second time.
    tick(50);
    full.lift();
    EXPECT_EQ(window->sampleLog().getUBound(), ticks + 50);
    settle();
    tick(10);
    settle();
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    // Not shown inside a tick: on the window's own thread, where the failure was told.
    EXPECT_EQ(shownOn, std::vector<QThread *>{window->thread()});
    const Message &m = t.prompter.shown[0];
    // Channel index 0 is told to the operator as channel 1.
    EXPECT_EQ(m.text, QStringLiteral("The recording of channel 1 is no longer secured on disk: ") +
                          full.reason() +
                          QStringLiteral(". It goes on in memory; save it before you close "
                                         "the window."));
    EXPECT_EQ(m.icon, MessageIcon::Information);
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
    EXPECT_EQ(m.title, QString());

    // Nothing is lost: the export holds every sample.
    window->cmdStart_Click();
    t.prompter.answerSave(out.filePath("all.csv"));
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    const QByteArray saved = contents(out.filePath("ALL.CSV"));
    // The ticks up to the failure, then the 50 and the 10 after it.
    EXPECT_EQ(scanJournal(saved).samples, ticks + 60);
    EXPECT_EQ(saved, csvBytes(window->sampleLog(), t.services.locale));
    // A written export lets a failed journal go as well, not just one that was complete.
    EXPECT_TRUE(journals().isEmpty());
}

TEST_F(RecorderJournal, AJournalFolderRemovedWhileRecordingIsTold)
{
    window->cmdStart_Click();
    tick(3);
    settle(); // the journal is open and holds the three
    // On POSIX systems an open file can still be written after its removal, so write errors alone
    // would not tell of this loss.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    tick(3);
    settle();
    EXPECT_EQ(window->sampleLog().getUBound(), 6);
    EXPECT_EQ(t.prompter.texts(),
              std::vector<QString>{"The recording of channel 1 is no longer secured on disk: No "
                                   "such file or directory. It goes on in memory; save it before "
                                   "you close the window."});
    // The next recording has a journal again.
    window->cmdStart_Click();
    // For the Save Data? question about the six samples.
    t.prompter.answer(MessageAnswer::Yes);
    window->cmdStart_Click();
    settle();
    // The folder itself was removed, so a journal found here shows that it was made again.
    EXPECT_EQ(journals().size(), 1u);
    ASSERT_NE(window->journal(), nullptr);
    EXPECT_TRUE(window->journal()->isWriting());
}

TEST_F(RecorderJournal, TheSavedRecordingsJournalIsGoneBeforeTheOperatorIsAskedMore)
{
    window->cmdStart_Click();
    tick(5);
    window->cmdStart_Click();
    settle();
    ASSERT_EQ(journals().size(), 1u);
    // Stays if the question never comes, so that the check at the end cannot pass by default.
    QStringList atQuestion{"<not asked>"};
    // Looks into the folder while the question is open; once the click has returned, a journal
    // removed too late would look the same.
    t.prompter.onShow = [&](const Message &m) {
        if (m.text == "File Written OK. Open with Excel?")
            atQuestion = journals();
    };
    t.prompter.answerSave(out.filePath("run.csv"));
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    EXPECT_TRUE(atQuestion.isEmpty()) << atQuestion.join(' ').toStdString();
}

TEST_F(RecorderJournal, AFullJournalFolderIsToldWithItsReason)
{
    FullFolder full(folder());
    // Full to the last byte before the recording begins.
    {
        // Opened before fill(), while there is room for a new file; the writes then take what
        // fill() leaves, until one fails.
        QFile filler(QDir(folder()).filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        full.fill();
        while (filler.write(QByteArray(1024, 'x')) > 0) {
        }
    }
    window->cmdStart_Click();
    tick(2);
    // Room may be given back only after this: any sooner, the journal could still find space and
    // there would be nothing to tell.
    t.engine.settle(); // the journal tried while the folder was full
    full.lift();
    settle();
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    // "Is not secured", without "no longer": this journal failed at the outset, unlike one that
    // breaks off in the middle of a recording.
    EXPECT_EQ(t.prompter.shown[0].text,
              QStringLiteral("The recording of channel 1 is not secured on disk: ") +
                  full.reason() +
                  QStringLiteral(". It goes on in memory; save it before you close the window."));
    EXPECT_EQ(window->sampleLog().getUBound(), 2);
}

TEST_F(RecorderJournal, AReadOnlyJournalFolderIsToldAtTheStart)
{
    ReadOnlyFolder locked(folder());
    if (!locked.made())
        GTEST_SKIP() << "running as root without the right to mount a read-only folder";
    window->cmdStart_Click();
    t.engine.settle();
    // Where the journal cannot be created there is no object at all, whereas one that fails while
    // writing stays, with failed() set.
    EXPECT_EQ(window->journal(), nullptr);
    tick(4);
    settle();
    EXPECT_EQ(window->sampleLog().getUBound(), 4);
    EXPECT_EQ(t.prompter.texts(),
              std::vector<QString>{QStringLiteral("The recording of channel 1 is not secured on "
                                                  "disk: ") +
                                   locked.reason() +
                                   QStringLiteral(". It goes on in memory; save it before you "
                                                  "close the window.")});
    tick(4);
    settle();
    EXPECT_EQ(t.prompter.shown.size(), 1u) << "told once per recording";
}

} // namespace
