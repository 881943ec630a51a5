/*
 * Checks the simulator, whose two sliders take the place of the card's inputs. Its menu command
 * works as a switch: while on, a slider writes its channel directly and the tick does not read the
 * card; switching off hides the window and card readings resume. The window stays loaded while
 * hidden, so the slider places survive to the next time.
 */
#include "MainScreenFixture.h"

#include "app/frmSimulator.h"

#include <QMdiSubWindow>
#include <QSlider>

namespace {

class Simulator : public MainScreenTest
{
protected:
    // The main window is shown first because a child counts as visible only if its parents are.
    // The command toggles, so the simulator must be off when this is called.
    frmSimulator &switchOn()
    {
        window->show();
        trigger("mnuSimulator");
        EXPECT_TRUE(action("mnuSimulator")->isChecked());
        return *window->simulator();
    }
    QSlider &slider(int index) { return *window->simulator()->slider(index); }
};

TEST_F(Simulator, WindowAndSlidersAsDesigned)
{
    start(0);
    channel0().setValue(33);
    frmSimulator &sim = switchOn();

    EXPECT_EQ(sim.windowTitle(), "Input Simulator");
    EXPECT_TRUE(sim.subWindow()->isVisible());
    EXPECT_EQ(sim.size(), QSize(552, 104));
    EXPECT_FALSE(sim.subWindow()->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    for (int i = 0; i < 2; ++i) {
        QSlider *s = sim.findChild<QSlider *>(QStringLiteral("Slider1_%1").arg(i));
        ASSERT_EQ(s, sim.slider(i));
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 254);
        EXPECT_EQ(s->singleStep(), 1);
        EXPECT_EQ(s->pageStep(), 5);
        EXPECT_EQ(s->value(), 0);
    }
    EXPECT_EQ(channel0().getValue(), 33) << "showing the simulator leaves the channels alone";
}

TEST_F(Simulator, SliderDrivesItsChannelAndTheCardIsNotRead)
{
    start(0);
    // Values no slider is set to here, so a card read would show up in the panels.
    driver.readings = {0, 200, 201};
    switchOn();
    driver.reads.clear();

    slider(0).setValue(128);
    EXPECT_EQ(channel0().getValue(), 128);
    window->sampleTimer_Timer();

    EXPECT_EQ(window->panelText(2), "CH1=128");
    EXPECT_EQ(window->panelText(3), "CH2=0");
    EXPECT_TRUE(driver.reads.empty());

    // QSlider limits the value to its maximum, so 300 arrives as 254.
    slider(1).setValue(300);
    EXPECT_EQ(channel1().getValue(), 254) << "254 is the top";
}

TEST_F(Simulator, KeyboardDragAndClickAllSetTheChannel)
{
    start(0);
    tc.shared.settings.deActivateChannel(0);
    switchOn();
    QSlider &s = slider(0);

    // One page step from 0 gives 5, and one single step more gives 6.
    QTest::keyClick(&s, Qt::Key_PageUp);
    EXPECT_EQ(channel0().getValue(), 5);
    QTest::keyClick(&s, Qt::Key_Right);
    EXPECT_EQ(channel0().getValue(), 6);

    // a drag without tracking: only the moving thumb reports
    s.setTracking(false);
    // With tracking off, QSlider reports a new position only while the thumb is held down. Its
    // value stays 6 while the channel already follows to 77.
    s.setSliderDown(true);
    s.setSliderPosition(77);
    EXPECT_EQ(s.value(), 6);
    EXPECT_EQ(channel0().getValue(), 77);
    s.setSliderDown(false);
    s.setTracking(true);

    // a click on the thumb that moves nothing still hands the value over
    s.setValue(0);
    // The slider is at 0 already, so the click causes no change of value. The channel can return
    // from 9 to 0 only if the click itself is acted on.
    channel0().setValue(9);
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(3, s.height() / 2));
    EXPECT_EQ(s.value(), 0);
    EXPECT_EQ(channel0().getValue(), 0);

    window->sampleTimer_Timer();
    EXPECT_EQ(window->panelText(2), "-CH1=OFF") << "an inactive channel still shows as off";
}

TEST_F(Simulator, RefusesToCloseWhileSwitchedOnAndKeepsItsPlacesWhenHidden)
{
    start(0);
    frmSimulator &sim = switchOn();
    slider(0).setValue(128);
    slider(1).setValue(40);

    // Both ways of closing are refused, the child's own method and the close of its subwindow.
    EXPECT_FALSE(sim.closeChild());
    EXPECT_FALSE(sim.subWindow()->close());
    EXPECT_TRUE(sim.subWindow()->isVisible());

    trigger("mnuSimulator");
    EXPECT_FALSE(sim.subWindow()->isVisible());
    EXPECT_TRUE(sim.isLoaded());

    driver.readings = {0, 17, 18};
    window->sampleTimer_Timer();
    EXPECT_EQ(window->panelText(2), "CH1=17") << "card reads resume once switched off";

    // The same window comes back, not a new one.
    EXPECT_EQ(&switchOn(), &sim);
    EXPECT_TRUE(sim.subWindow()->isVisible());
    EXPECT_EQ(slider(0).value(), 128);
    EXPECT_EQ(slider(1).value(), 40);
    EXPECT_EQ(channel0().getValue(), 17)
        << "the channel keeps the card reading until a slider moves";
}

} // namespace
