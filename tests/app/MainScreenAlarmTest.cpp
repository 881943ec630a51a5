// The alarms as the main window carries them: the Windows menu's list, the sound and the
// status bar, with the list window closed or never opened.
#include "MainScreenFixture.h"

#include "core/AlarmMonitor.h"
#include "ui/AlarmBeeper.h"
#include "windows/AlarmTableModel.h"
#include "windows/frmAlarmSetup.h"
#include "windows/frmAlarms.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

namespace {

using Dir = AlarmLevel::Direction;

class MainScreenAlarms : public MainScreenTest
{
protected:
    void SetUp() override
    {
        start(0);
        tc.engine.programTimer(0); // the ticks come from the test alone
        window->beeper().setBeep([this] { ++beeps; });
        // A warning at 20 %LEL and a latching alarm at 40 %LEL: A/D 128 (45 %LEL) raises
        // both, 46 (0 %LEL) ends the warning.
        ASSERT_EQ(tc.engine.setAlarmSetup(
                      0, {LoopHealth::ne43(), {{Dir::Rising, 20}, {Dir::Rising, 40, 0, 0, true}}}),
                  QString());
    }

    void tick(qint32 input1)
    {
        driver.readings = {0, input1, 46};
        tc.clock = tc.clock.addSecs(1);
        window->sampleTimer_Timer();
        QCoreApplication::processEvents();
    }
    // A command of the operator, carried out on the monitor's thread, and what the main
    // window is told of it.
    template <typename F> void command(F &&f)
    {
        f(tc.engine.alarms());
        tc.engine.settle();
    }
    QTimer &beepTimer() { return window->beeper().beepTimer(); }
    QStatusBar *statusBar() { return window->findChild<QStatusBar *>("StatusBar1"); }

    int beeps = 0;
};

TEST_F(MainScreenAlarms, WindowsAlarmsOpensOneAlarmList)
{
    EXPECT_EQ(window->alarmList(), nullptr);
    tick(128);
    trigger("mnuAlarms");
    frmAlarms *list = window->alarmList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isLoaded());
    EXPECT_EQ(window->mdiArea()->activeSubWindow(), list->subWindow());
    EXPECT_EQ(list->table().rowCount(), 2) << "what was raised before it opened";

    ASSERT_TRUE(list->closeChild());
    trigger("mnuAlarms");
    EXPECT_EQ(window->alarmList(), list);
    int shown = 0;
    for (QMdiSubWindow *sub : window->mdiArea()->subWindowList())
        shown += qobject_cast<frmAlarms *>(sub->widget()) != nullptr;
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(list->isLoaded());

    // Its buttons command the same monitor the main window listens to.
    list->findChild<QPushButton *>("cmdAcknowledgeAll")->click();
    tc.engine.settle();
    EXPECT_FALSE(tc.engine.alarms().isSounding());
    EXPECT_FALSE(beepTimer().isActive());
}

TEST_F(MainScreenAlarms, BeepsEveryTwoSecondsWhileAnAlarmSoundsWithNoListOpen)
{
    tick(46);
    EXPECT_EQ(beeps, 0);
    EXPECT_FALSE(beepTimer().isActive());

    tick(128);
    EXPECT_EQ(beeps, 1) << "at once with the alarm";
    EXPECT_TRUE(beepTimer().isActive());
    EXPECT_EQ(beepTimer().interval(), 2000);
    tick(129); // the peak moves: no beep of its own
    EXPECT_EQ(beeps, 1);

    command([](AlarmMonitor &m) { m.silence(); });
    EXPECT_FALSE(beepTimer().isActive());
    tick(46); // the warning ends; the latched alarm stays, silenced
    tick(128);
    EXPECT_EQ(beeps, 2) << "a new alarm sounds again";
    EXPECT_TRUE(beepTimer().isActive());

    command([](AlarmMonitor &m) { m.acknowledgeAll(); });
    EXPECT_FALSE(beepTimer().isActive());
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(window->alarmList(), nullptr);
}

TEST_F(MainScreenAlarms, TheStatusBarShowsActiveAlarmsAndNothingWithout)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    tick(46);
    tick(46);
    QApplication::processEvents();
    const QRect bar = statusBar()->geometry();
    const QImage before = statusBar()->grab().toImage();
    EXPECT_EQ(window->alarmPanel(), nullptr);

    tick(128);
    QApplication::processEvents();
    QLabel *panel = window->alarmPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), "ALARM: 2 active, 2 unacknowledged");
    EXPECT_EQ(window->panelText(1), "Card 0 connected");
    EXPECT_EQ(window->panelText(2), "CH1=128");
    EXPECT_EQ(window->panelText(3), "CH2=46");
    EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()));
    EXPECT_TRUE(statusBar()->rect().contains(panel->geometry()));
    const QImage shown = panel->grab().toImage();
    bool red = false;
    for (int x = 0; x < shown.width() && !red; ++x)
        for (int y = 0; y < shown.height() && !red; ++y)
            red = QColor(shown.pixel(x, y)) == QColor(255, 0, 0);
    EXPECT_TRUE(red);

    command([](AlarmMonitor &m) { m.acknowledgeAll(); });
    EXPECT_EQ(panel->text(), "ALARM: 2 active, 0 unacknowledged");

    tick(46); // the warning ends, and the acknowledged latched alarm with it
    QApplication::processEvents();
    EXPECT_EQ(window->alarmPanel(), nullptr);
    EXPECT_EQ(statusBar()->geometry(), bar);
    EXPECT_EQ(statusBar()->grab().toImage(), before);

    tick(128); // and back again
    ASSERT_NE(window->alarmPanel(), nullptr);
    EXPECT_EQ(window->alarmPanel()->text(), "ALARM: 2 active, 2 unacknowledged");
}

} // namespace

// Options > "Alarms for Channel n..." sets up that channel, and what OK applies is the
// engine's from then on.
TEST_F(MainScreenAlarms, TheOptionsMenuSetsUpEachChannelsAlarms)
{
    for (int channel : {1, 0}) {
        SCOPED_TRACE(channel);
        int shownFor = -1;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<frmAlarmSetup *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shownFor = dialog->channelIndex();
            dialog->findChild<QRadioButton *>("optProfile0")->click(); // Off
            dialog->findChild<QPushButton *>("cmdOK")->click();
        });
        trigger(qPrintable(QStringLiteral("mnuAlarmSetup%1").arg(channel)));
        EXPECT_EQ(shownFor, channel);
        EXPECT_EQ(tc.engine.alarmSetup(channel).health.profile(), LoopHealth::Profile::Off);
    }
    EXPECT_EQ(tc.engine.alarmSetup(0).levels.size(), 2) << "the levels stay as they were";
}
