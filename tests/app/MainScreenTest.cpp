#include "MainScreenFixture.h"

#include "app/frmSimulator.h"
#include "app/frmWarning.h"
#include "core/ChannelRecording.h"
#include "core/Engine.h"
#include "model/Settings.h"
#include "recorder/DatalogSaver.h"
#include "ui/ChildWindow.h"
#include "windows/frmChannels.h"
#include "windows/frmMeters.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTimer>

namespace {

TEST_F(MainScreenTest, MenusAndStatusBarAsDesigned)
{
    make();
    EXPECT_EQ(window->windowTitle(), "Kestrow Vevovudavod - Vantrel");

    QStringList bar;
    for (QAction *a : window->menuBar()->actions())
        bar << a->objectName() + QLatin1Char(':') + a->text();
    EXPECT_EQ(bar, QStringList({"mnuFile:&System", "mnuOptions:&Options", "mnuWindows:&Windows"}));

    auto items = [this](const char *menu) {
        QStringList out;
        for (QAction *a : window->findChild<QMenu *>(QLatin1String(menu))->actions())
            out << (a->isSeparator() ? a->objectName() + QStringLiteral(":-")
                                     : a->objectName() + QLatin1Char(':') + a->text());
        return out;
    };
    EXPECT_EQ(items("mnuFile"),
              QStringList({"mnuConnect:&Connect with Interface",
                           "mnuDisconnect:&Disconnect from Interface", "dot:-", "mnuExit:&Exit"}));
    EXPECT_EQ(
        items("mnuOptions"),
        QStringList({"mnuSimulator:&Simulate Signal", "mnuChannelOptions:&Channel Options",
                     "dash2:-", "mnuAlarmSetup0:Alarms for Channel &1...",
                     "mnuAlarmSetup1:Alarms for Channel &2...", "mnuPublishing:&Publishing...",
                     "mnuHistorian:&Historian...", "mnuModbus:&Modbus...",
                     "mnuWebView:&Web View...", "dash3:-", "mnuTimeStamps:&Time Stamps",
                     "mnuHeaderRow:&Header Row", "mnuChecksums:Chec&ksums of Saved Files"}));
    EXPECT_EQ(items("mnuTimeStamps"), QStringList({"mnuStampsDesktop:&Desktop Form",
                                                   "mnuStampsIso:&ISO 8601 with Milliseconds"}));
    EXPECT_EQ(items("mnuWindows"), QStringList({"mnuValues:&Meters", "mnuAlarms:&Alarms", "dash1:-",
                                                "mnuRecorders:&Channel Recorders"}));
    EXPECT_EQ(items("mnuRecorders"),
              QStringList({"mnuChannel0:Channel 01", "mnuChannel1:Channel 02"}));
    EXPECT_TRUE(action("mnuSimulator")->isCheckable());
    EXPECT_FALSE(action("mnuSimulator")->isChecked());

    EXPECT_EQ(window->panelText(1), "Interface Status");
    EXPECT_EQ(window->panelText(2), "Channel 01");
    EXPECT_EQ(window->panelText(3), "Channel 02");
    // 96 pixels wide, and never so narrow that a panel's longest text is cut
    window->show();
    const QStringList longest{"Interface Status", "CH1=-32768", "-CH2=OFF"};
    for (int panel = 1; panel <= 3; ++panel) {
        auto *label = window->findChild<QLabel *>(QStringLiteral("Panel%1").arg(panel));
        ASSERT_NE(label, nullptr);
        label->setText(longest[panel - 1]);
        QApplication::processEvents();
        EXPECT_GE(label->width(), 96);
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    EXPECT_EQ(window->findChild<QLabel *>("Panel2")->width(), 96);
}

// The save flow reads the choice from the store each time; the next start shows it again.
TEST_F(MainScreenTest, ChecksumsOfSavedFilesIsAStoredChoiceOffUntilTicked)
{
    make();
    QAction *item = action("mnuChecksums");
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(DatalogSaver::checksumsOn(&tc.store));
    item->trigger();
    EXPECT_EQ(tc.store.getSetting(DatalogSaver::kChecksumsKey, {}), "True");
    EXPECT_TRUE(DatalogSaver::checksumsOn(&tc.store));
    make();
    EXPECT_TRUE(action("mnuChecksums")->isChecked());
    action("mnuChecksums")->trigger();
    EXPECT_EQ(tc.store.getSetting(DatalogSaver::kChecksumsKey, {}), "False");
}

TEST_F(MainScreenTest, StartUpPreparesEverythingBeforeTheCardIsOpened)
{
    tc.store.saveSetting("Interval", "250");
    tc.store.saveSetting("Unit0", "ppm");
    tc.store.saveSetting("Unit1", "mbar");
    ASSERT_TRUE(QDir().mkpath(tc.services.programFolder));
    QFile ini(QDir(tc.services.programFolder).filePath("parameters.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Global]\r\nStableTolerance=3\r\n");
    ini.close();

    // The card is opened on the sampling thread, which waits inside OpenDevice while this
    // thread looks at what start-up had prepared by then.
    QSemaphore opening, answer;
    driver.onOpen = [&] {
        opening.release();
        answer.acquire();
    };
    const auto letTheCardAnswer = qScopeGuard([&] { answer.release(); });
    bool told = false;
    prompter.onShow = [&](const Message &) {
        told = true;
        EXPECT_TRUE(window->isVisible()) << "the message comes over the visible window";
        EXPECT_EQ(window->panelText(1), "Card not found");
        EXPECT_FALSE(window->hasConnection());
    };
    driver.problemText = "Driver library looked for: /x/libk8055d.so";
    driver.openResult = -1;
    make();

    window->Form_Load();
    // A guard against a hang should start-up never open the card, not a bound on its time.
    ASSERT_TRUE(opening.tryAcquire(1, 60000)) << "the card was never opened";
    EXPECT_TRUE(window->isSampling());
    EXPECT_EQ(window->sampleInterval(), 250);
    EXPECT_EQ(tc.shared.settings.getInterval(), 250);
    EXPECT_TRUE(tc.shared.settings.getChannelStatus(0));
    EXPECT_TRUE(tc.shared.settings.getChannelStatus(1));
    EXPECT_EQ(tc.shared.stableTolerance, 3);
    ASSERT_TRUE(tc.shared.channels[0] && tc.shared.channels[1]);
    EXPECT_EQ(tc.shared.channels[0]->getUnit(), "ppm");
    EXPECT_EQ(tc.shared.channels[1]->getUnit(), "mbar");
    EXPECT_FALSE(tc.shared.channels[2]);
    EXPECT_FALSE(window->isVisible()) << "shown only once the card is known";
    ASSERT_NE(window->preferences(), nullptr) << "the preferences open before the card";
    EXPECT_TRUE(window->preferences()->isLoaded());
    EXPECT_FALSE(told) << "nothing is said before the card answers";
    answer.release();
    tc.engine.settle();

    EXPECT_TRUE(told);
    EXPECT_EQ(driver.openAddresses, std::vector<qint32>{0});
    ASSERT_EQ(prompter.shown.size(), 1u);
    const Message &m = prompter.shown[0];
    EXPECT_EQ(m.text, "The interface card could not be found!");
    EXPECT_EQ(m.title, "Card Not Found");
    EXPECT_EQ(m.icon, MessageIcon::Information);
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
    EXPECT_EQ(m.detail, driver.problemText);
}

TEST_F(MainScreenTest, StoredIntervalZeroGivesNoTicks)
{
    tc.store.saveSetting("Interval", "0");
    start(0);
    EXPECT_FALSE(window->isSampling());
}

struct ConnectCase
{
    qint32 result;
    const char *panel;
    bool connected;
    const char *message; // nullptr: none
};

TEST_F(MainScreenTest, ConnectActsOnWhatOpenDeviceAnswers)
{
    const ConnectCase cases[] = {
        {0, "Card 0 connected", true, "The connection has been established"},
        {3, "Card 3 connected", true, "The connection has been established"},
        {-1, "Card not found", false, "The interface card could not be found!"},
        {4, "Card not found", false, nullptr},
        {-2, "Card not found", false, nullptr},
    };
    for (const ConnectCase &c : cases) {
        SCOPED_TRACE(c.result);
        start(-1);
        prompter.shown.clear();
        driver.openResult = c.result;

        trigger("mnuConnect");
        tc.engine.settle();

        EXPECT_EQ(window->panelText(1), QString::fromLatin1(c.panel));
        EXPECT_EQ(window->hasConnection(), c.connected);
        EXPECT_EQ(driver.openAddresses.back(), 0);
        if (c.message) {
            ASSERT_EQ(prompter.shown.size(), 1u);
            EXPECT_EQ(prompter.shown[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(prompter.shown[0].icon, MessageIcon::Information);
        } else {
            EXPECT_TRUE(prompter.shown.empty());
        }
    }
}

TEST_F(MainScreenTest, ConnectWhileConnectedDoesNotOpenAgain)
{
    start(0);
    trigger("mnuConnect");

    EXPECT_EQ(driver.openAddresses.size(), 1u);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text,
              "The connection has already been made. Disconnect the interface first.");
    EXPECT_EQ(prompter.shown[0].title, "Card already connected");
    EXPECT_EQ(window->panelText(1), "Card 0 connected");
}

TEST_F(MainScreenTest, DisconnectTwice)
{
    start(0);
    trigger("mnuDisconnect");
    EXPECT_FALSE(window->hasConnection());
    EXPECT_EQ(window->panelText(1), "Card disconnected");
    trigger("mnuDisconnect");
    tc.engine.settle();

    EXPECT_EQ(driver.closeCalls, 1);
    EXPECT_EQ(prompter.texts(), (std::vector<QString>{"Interface card disconnected",
                                                      "The connection was already closed"}));
    for (const Message &m : prompter.shown) {
        EXPECT_EQ(m.title, QString()) << "the application's title";
        EXPECT_EQ(m.icon, MessageIcon::Information);
    }

    trigger("mnuConnect");
    tc.engine.settle();
    EXPECT_TRUE(window->hasConnection()) << "Connect works again after Disconnect";
}

TEST_F(MainScreenTest, ExitEndsOnlyOnYes)
{
    const struct
    {
        MessageAnswer answer;
        int ends;
    } cases[] = {{MessageAnswer::No, 0}, {MessageAnswer::Cancel, 0}, {MessageAnswer::Yes, 1}};
    for (const auto &c : cases) {
        start(0);
        ended = 0;
        prompter.shown.clear();
        channel0().setIsRecording(true); // a recording does not hold Yes back
        prompter.answer(c.answer);

        trigger("mnuExit");

        EXPECT_EQ(ended, c.ends);
        ASSERT_EQ(prompter.shown.size(), 1u);
        const Message &m = prompter.shown[0];
        EXPECT_EQ(m.text,
                  "Are you sure you want to quit the program?\r\nUnsaved data will be lost");
        EXPECT_EQ(m.title, "Quit Program");
        EXPECT_EQ(m.icon, MessageIcon::Question);
        EXPECT_EQ(m.buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(driver.closeCalls, 0);
    }
}

TEST_F(MainScreenTest, ChannelOptionsReprogramsTheSamplingTimer)
{
    start(0);
    ASSERT_EQ(window->sampleInterval(), 1000);

    tc.shared.settings.setInterval(5000);
    EXPECT_EQ(window->sampleInterval(), 1000) << "a new interval alone changes nothing";
    ASSERT_TRUE(window->preferences()->closeChild());
    trigger("mnuChannelOptions");
    EXPECT_TRUE(window->preferences()->isLoaded()) << "closed preferences open again";
    EXPECT_EQ(window->mdiArea()->activeSubWindow(), window->preferences()->subWindow());
    EXPECT_TRUE(window->isSampling());
    EXPECT_EQ(window->sampleInterval(), 5000);

    tc.shared.settings.setInterval(0);
    trigger("mnuChannelOptions");
    EXPECT_FALSE(window->isSampling());
}

TEST_F(MainScreenTest, ChannelOptionsWhileRecordingShowsOnlyTheWarning)
{
    start(0);
    ASSERT_TRUE(window->preferences()->closeChild());
    channel1().setIsRecording(true);
    tc.shared.settings.setInterval(5000);

    QString title, text, button;
    bool modal = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        poll.stop();
        modal = qobject_cast<frmWarning *>(box) && box->isWindow();
        title = box->windowTitle();
        if (auto *label = box->findChild<QLabel *>())
            text = label->text();
        if (auto *ok = box->findChild<QPushButton *>("cmdOk")) {
            button = ok->text();
            ok->click();
        }
        box->close(); // whatever happened above, the box goes
    });
    poll.start();

    trigger("mnuChannelOptions");

    EXPECT_TRUE(modal);
    EXPECT_EQ(title, "Warning");
    EXPECT_EQ(text, "You cannot edit channels while recording one.");
    EXPECT_EQ(button, "&Ok");
    EXPECT_EQ(window->sampleInterval(), 1000) << "the timer is not touched";
    EXPECT_TRUE(window->isSampling());
    EXPECT_FALSE(window->preferences()->isLoaded()) << "the preferences stay closed";
}

TEST_F(MainScreenTest, MetersCommandShowsOneMetersWindow)
{
    start(0);
    EXPECT_EQ(window->meters(), nullptr);
    trigger("mnuValues");
    frmMeters *meters = window->meters();
    ASSERT_NE(meters, nullptr);
    EXPECT_TRUE(meters->isLoaded());
    EXPECT_EQ(window->mdiArea()->activeSubWindow(), meters->subWindow());
    ASSERT_TRUE(meters->closeChild());
    trigger("mnuValues");
    EXPECT_EQ(window->meters(), meters);
    EXPECT_TRUE(meters->isLoaded());
}

TEST_F(MainScreenTest, WarningDialogLayout)
{
    frmWarning warning;
    EXPECT_EQ(warning.size(), QSize(259, 118));
    EXPECT_EQ(warning.minimumSize(), warning.maximumSize());
    EXPECT_FALSE(warning.windowFlags() & Qt::WindowMinMaxButtonsHint);
}

TEST_F(MainScreenTest, ChannelRecorderMakesOneWindowPerChannelAndShowsItAgain)
{
    start(0);
    trigger("mnuChannel0");
    trigger("mnuChannel0");
    trigger("mnuChannel1");

    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(window->recorders()[0], made[0].get());
    EXPECT_EQ(window->recorders()[1], made[1].get());
    EXPECT_EQ(window->recorders()[2], nullptr);
    EXPECT_EQ(made[0]->shownAs, (std::vector<qint16>{0, 0}));
    EXPECT_EQ(made[1]->shownAs, (std::vector<qint16>{1}));
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MainScreenTest, ChannelRecorderReplacesAWindowThatCannotShowAndIgnoresFailures)
{
    start(0);
    trigger("mnuChannel0");
    made[0]->throwOnShow = true;
    trigger("mnuChannel0");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(window->recorders()[0], made[1].get());

    made[1]->throwOnShow = true;
    trigger("mnuChannel0"); // the new window fails too: still no error reaches anyone
    EXPECT_EQ(made.size(), 3u);

    make([](QMdiArea *) -> RecorderSlot * { throw std::runtime_error("no window"); });
    window->Form_Load();
    trigger("mnuChannel1");
    EXPECT_EQ(window->recorders()[1], nullptr);

    make({});
    window->Form_Load();
    trigger("mnuChannel1");
    EXPECT_EQ(window->recorders()[1], nullptr);
}

TEST_F(MainScreenTest, ClosingStopsAtTheFirstChildThatRefuses)
{
    // A child window opened after the simulator, which notes whether it was asked.
    class Probe : public ChildWindow
    {
    public:
        explicit Probe(QMdiArea *area) : ChildWindow(area, QSize(100, 50), Buttons::CloseOnly) {}
        int asked = 0;

    protected:
        bool Form_QueryUnload() override
        {
            ++asked;
            return true;
        }
    };

    start(0);
    window->show();
    trigger("mnuSimulator");
    auto *probe = new Probe(window->mdiArea());
    probe->showChild();

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(probe->asked, 0);
    EXPECT_TRUE(window->simulator()->subWindow()->isVisible());

    trigger("mnuSimulator");
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(probe->asked, 1);
    EXPECT_EQ(ended, 0) << "closing is not Exit";
}

// The stamps and the header row chosen in the Options menu go to the engine (for the
// recordings started next) and the store, and the next start shows them again.
TEST_F(MainScreenTest, StampAndHeaderChoicesReachTheEngineAndAreKept)
{
    make();
    EXPECT_TRUE(action("mnuStampsDesktop")->isChecked());
    EXPECT_FALSE(action("mnuHeaderRow")->isChecked());
    EXPECT_EQ(tc.engine.csvForm(), CsvForm{});
    action("mnuStampsIso")->trigger();
    EXPECT_FALSE(action("mnuStampsDesktop")->isChecked());
    action("mnuHeaderRow")->trigger();
    const CsvForm chosen{StampForm::Iso, true};
    EXPECT_EQ(tc.engine.csvForm(), chosen);
    EXPECT_EQ(tc.engine.recording(0).csvForm(), CsvForm{}); // none was started meanwhile
    EXPECT_EQ(readStoredCsvForm(*tc.services.store), chosen);

    window.reset();
    tc.engine.setCsvForm({});
    make();
    EXPECT_TRUE(action("mnuStampsIso")->isChecked());
    EXPECT_TRUE(action("mnuHeaderRow")->isChecked());
    EXPECT_EQ(tc.engine.csvForm(), chosen);
    action("mnuStampsDesktop")->trigger();
    EXPECT_EQ(readStoredCsvForm(*tc.services.store), (CsvForm{StampForm::Desktop, true}));
}

} // namespace
