// Journals through the whole program: what start-up offers, what Exit and the close box do
// with them, and sampling that goes on while a journal's trouble is being told.
#include "MainScreenFixture.h"
#include "app/frmSimulator.h"
#include "core/CsvWriter.h"
#include "core/JournalFormat.h"
#include "core/RecordingJournal.h"
#include "model/Vantrel.h"
#include "recorder/frmRecorder.h"
#include "support/FaultFolders.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

namespace {

class ProgramJournal : public MainScreenTest
{
protected:
    // The program started with real recorders, the card's answer to it taken.
    frmMainScreen &startReal(qint32 openResult)
    {
        driver.openResult = openResult;
        real.clear();
        make([this](QMdiArea *area) -> RecorderSlot * {
            auto *r = new frmRecorder(tc.engine, tc.services, area);
            real.push_back(r);
            return r;
        });
        window->Form_Load();
        tc.engine.settle();
        return *window;
    }
    // Records `n` ticks of channel `index` through the simulator and the menus, then stops.
    frmRecorder &record(int index, int n)
    {
        if (!window->simulator() || !action("mnuSimulator")->isChecked())
            trigger("mnuSimulator");
        trigger(index == 0 ? "mnuChannel0" : "mnuChannel1");
        frmRecorder &rec = *real.back();
        rec.findChild<QPushButton *>("cmdStart")->click();
        for (int i = 0; i < n; ++i) {
            window->simulator()->slider(index)->setValue((i * 37) % 255);
            window->sampleTimer_Timer();
            tc.clock = tc.clock.addSecs(1);
        }
        return rec;
    }
    QStringList journals() const
    {
        return QDir(tc.services.journalFolder).entryList({QStringLiteral("*.csv")}, QDir::Files);
    }
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    std::vector<frmRecorder *> real;
    QTemporaryDir out;
};

TEST_F(ProgramJournal, TheNextStartOffersWhatTheCloseBoxLeftBeforeTheCardStep)
{
    startReal(0);
    frmRecorder &rec = record(0, 12);
    rec.findChild<QPushButton *>("cmdStart")->click(); // stop, not saved
    const QByteArray expected = csvBytes(rec.sampleLog(), tc.services.locale);
    trigger("mnuSimulator");
    ASSERT_TRUE(window->close()); // the close box asks nothing and saves nothing
    window.reset();
    // The next start reuses this engine: its journal lets go of the file first, as the
    // program's end would.
    tc.engine.settle();
    ASSERT_EQ(journals().size(), 1u);

    // A driver that cannot be reached (or crashes) comes second: it cannot hide the journal.
    std::size_t askedBeforeCard = 0;
    driver.onOpen = [&] { askedBeforeCard = prompter.shown.size(); };
    prompter.answer(MessageAnswer::Yes);
    prompter.answerSave(out.filePath("after crash.csv"));
    prompter.answer(MessageAnswer::No);
    startReal(-1);

    EXPECT_EQ(askedBeforeCard, 2u);
    EXPECT_EQ(prompter.texts(),
              (std::vector<QString>{
                  "A recording of channel 1 started 2026-12-21 14:03:07 with 12 samples was not "
                  "saved.\r\nSave it now? No discards it, Cancel keeps it for the next start.",
                  "File Written OK. Open with Excel?", "The interface card could not be found!"}));
    EXPECT_EQ(contents(out.filePath("AFTER CRASH.CSV")), expected);
    EXPECT_TRUE(journals().isEmpty());

    // With a card found, start-up shows no message of its own, yet the question is asked
    // over the main window.
    {
        RecordingJournal left(tc.services.locale);
        ASSERT_TRUE(left.open(tc.services.journalFolder, {1, tc.clock, "C", "%LEL"}));
        left.append(46377.5, 1, 4.1, 0.6, "%LEL");
    }
    window.reset();
    prompter.shown.clear();
    bool visibleAtQuestion = false;
    prompter.onShow = [&](const Message &) { visibleAtQuestion = window && window->isVisible(); };
    prompter.answer(MessageAnswer::Cancel);
    startReal(0);
    EXPECT_TRUE(visibleAtQuestion);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.startsWith("A recording of channel 2 started"));
    EXPECT_EQ(journals().size(), 1u);
}

TEST_F(ProgramJournal, ExitGivesUpTheJournalsOfEveryRecorderOnYesOnly)
{
    startReal(0);
    frmRecorder &stopped = record(0, 4);
    stopped.findChild<QPushButton *>("cmdStart")->click();
    record(1, 3);       // still recording
    tc.engine.settle(); // the journals are written on their threads
    ASSERT_EQ(journals().size(), 2u);

    for (const MessageAnswer a : {MessageAnswer::No, MessageAnswer::Cancel}) {
        prompter.answer(a);
        trigger("mnuExit");
        EXPECT_EQ(journals().size(), 2u);
    }
    EXPECT_EQ(ended, 0);
    prompter.answer(MessageAnswer::Yes);
    trigger("mnuExit");
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_TRUE(QDir(tc.services.journalFolder).entryList(QDir::Files).isEmpty())
        << QDir(tc.services.journalFolder).entryList(QDir::Files).join(' ').toStdString();
}

// The notice of a full disk is shown from the event loop, not from inside what told the
// failure, and the sampling's own schedule keeps ticking while the box is open.
TEST_F(ProgramJournal, SamplingGoesOnWhileTheJournalTroubleIsShown)
{
    ASSERT_TRUE(tc.store.saveSetting("Interval", "10"));
    FullFolder full(tc.services.journalFolder);
    startReal(0);
    full.fill();
    ChannelRecording &recording = tc.engine.recording(0);
    // Around the window's own handling of the failure (connected in between, by record).
    bool telling = false;
    QObject::connect(&recording, &ChannelRecording::journalFailed, [&] { telling = true; });
    frmRecorder &rec = record(0, 0);
    QObject::connect(&recording, &ChannelRecording::journalFailed, [&] { telling = false; });

    bool toldInside = false;
    qint64 atShow = -1, atAnswer = -1;
    prompter.onShow = [&](const Message &m) {
        if (!m.text.contains("no longer secured on disk"))
            return;
        toldInside = telling;
        // The operator reads the box while the sampling's timer ticks five intervals; the
        // spy's timeout is a guard against a schedule that stopped, not a bound on time.
        atShow = recording.samples();
        QSignalSpy ticked(&tc.engine, &Engine::ticked);
        for (int i = 0; i < 5; ++i) {
            tc.steady += 10;
            if (!ticked.wait(60000))
                break;
        }
        atAnswer = recording.samples();
    };

    // Hand ticks (the schedule's clock stands still) until the journal runs into the full
    // disk on its thread.
    QSignalSpy failed(&recording, &ChannelRecording::journalFailed);
    for (int guard = 0; failed.isEmpty() && guard < 3000; ++guard) {
        window->sampleTimer_Timer();
        tc.engine.settle();
    }
    ASSERT_EQ(failed.size(), 1);
    EXPECT_FALSE(failed[0][1].toBool()) << "it failed after the recording had started";
    full.lift();
    QCoreApplication::processEvents(); // the box, where it was not shown yet
    prompter.onShow = {};

    ASSERT_GE(atShow, 0) << "the notice was never shown";
    EXPECT_FALSE(toldInside) << "shown inside the signal that told the failure";
    EXPECT_EQ(atAnswer - atShow, 5) << "ticks stopped while the box was open";
    EXPECT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(rec.isRecording());
}

} // namespace
