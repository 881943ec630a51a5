/*
 * Checks the meters window on a fake card: its look, the texts of each display option, its refresh
 * timer and the colours of alarms. Texts and colours come by separate paths. logTimer_Timer()
 * takes the channel values, active flags and interval from the shared state and writes the texts,
 * while showAlarms() colours the meters from the engine's alarm monitor. Text tests therefore set
 * a channel directly and call the timer's slot by hand. Alarm tests set up an alarm, connect the
 * card and tick the engine, then call showAlarms() or let the event loop deliver the news.
 */
#include "WindowFixture.h"

#include "windows/frmMeters.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);

class MetersTest : public WindowFixture
{
protected:
    QLineEdit *meter(int i) { return control<QLineEdit>(window, QStringLiteral("meter%1").arg(i)); }
    QRadioButton *option(int i)
    {
        return control<QRadioButton>(window, QStringLiteral("DisplayOptions%1").arg(i));
    }
    QCheckBox *hideNegative()
    {
        return control<QCheckBox>(window, QStringLiteral("chkHideNegative"));
    }

    // The colour behind a meter's text, as drawn.
    QColor backdrop(int i)
    {
        // Grabbing renders the widget, so this is the colour that really appears, whatever the
        // palette says. The point lies at half height, six pixels in from the right edge.
        const QImage image = meter(i)->grab().toImage();
        return QColor(image.pixel(image.width() - 6, image.height() / 2));
    }

    // A tick of the engine with the card reading these A/D values.
    void tick(qint32 input1, qint32 input2 = 46)
    {
        // The second and third readings belong to channels 0 and 1. The default of 46 is 4 mA or 0
        // %LEL, which keeps the second channel out of an alarm when a test is about the first. The
        // clock moves on after the sample, so each tick has its own second.
        t.driver.readings = {0, input1, input2};
        t.engine.sampleTimer_Timer();
        t.clock = t.clock.addSecs(1);
    }

    void connectCard()
    {
        t.driver.openResult = 0;
        t.engine.connectCard();
        // Connecting is answered later by the engine, so isConnected() means something only once
        // the engine has settled.
        t.engine.settle(); // its answer
        ASSERT_TRUE(t.engine.isConnected());
    }

    frmMeters window{t.shared, t.services, &area, &t.engine.alarms()};
};

// The backdrop has three states: grey without an active alarm, bright red for one not yet
// acknowledged, and a red of half that brightness once it is.
const QColor kGrey(64, 64, 64);
const QColor kAlarmRed(200, 0, 0);
const QColor kAcknowledgedRed(100, 0, 0);

TEST_F(MetersTest, HasItsCaptionsColoursAndFont)
{
    window.showChild();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Real Time Meters"));
    EXPECT_EQ(window.size(), QSize(300, 336));
    const Qt::WindowFlags flags = window.subWindow()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(option(0)->text(), QStringLiteral("A/D value"));
    EXPECT_EQ(option(1)->text(), QStringLiteral("mA signal"));
    EXPECT_EQ(option(2)->text(), QStringLiteral("measuring Unit"));
    EXPECT_EQ(hideNegative()->text(), QStringLiteral("Hide negative values"));
    EXPECT_EQ(control<QPushButton>(window, QStringLiteral("cmdClose"))->text(),
              QStringLiteral("&Close"));
    QStringList names;
    for (QLabel *l : window.findChildren<QLabel *>())
        names << l->text();
    // Sorted so that the order in which the labels were created does not matter. Comparing the
    // whole list also shows that the window has no other label.
    names.sort();
    EXPECT_EQ(names, QStringList({"CH1", "CH2"}));

    for (int i : {0, 1}) {
        QLineEdit *m = meter(i);
        EXPECT_TRUE(m->isReadOnly());
        EXPECT_EQ(m->font().families().value(0), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(m->font().pointSizeF(), 13.5);
        EXPECT_TRUE(m->font().bold());
        // What is drawn, not only what is asked for: grey behind, yellow letters.
        const QImage image = m->grab().toImage();
        EXPECT_EQ(QColor(image.pixel(image.width() - 6, image.height() / 2)), QColor(64, 64, 64));
        // One pixel of pure yellow is enough. Smoothed edges of letters are blends with the grey
        // and do not count, and both loops stop at the first hit.
        bool yellow = false;
        for (int x = 0; x < image.width() && !yellow; ++x)
            for (int y = 0; y < image.height() && !yellow; ++y)
                yellow = QColor(image.pixel(x, y)) == QColor(255, 255, 0);
        EXPECT_TRUE(yellow) << i;
    }
}

TEST_F(MetersTest, OpensWithTheFirstReadingAndDisabledChannelsAtOnce)
{
    t.shared.settings.deActivateChannel(1);
    window.showChild();
    // A fixed opening text, not a conversion:
    // FollowsTheSamplingIntervalFromTheNextTickAndStopsAtZero opens with a raw value of 128, which
    // is 11.2 mA, and still sees 20 mA until a tick. The disabled channel, in contrast, is
    // recognised without one.
    EXPECT_EQ(meter(0)->text(), QStringLiteral("20 mA"));
    EXPECT_EQ(meter(1)->text(), QStringLiteral("-disabled-"));
    EXPECT_TRUE(option(1)->isChecked());
    EXPECT_FALSE(hideNegative()->isChecked());
}

TEST_F(MetersTest, ShowsEachDisplayOptionOverTheWholeCurrentRange)
{
    struct Case
    {
        qint16 raw; // with the stored defaults: 5 V over 225 ohm, 0..100 %LEL
        const char *ad;
        const char *current;
        const char *unit;
        const char *unitHidingOutOfRange;
    };
    // Raw 128 is 128 / 255 * 5 V = 2.51 V, over 225 ohm 11.155 mA, shown as 11.2. The unit follows
    // from the rounded current: (11.2 - 4) / 16 * 100 = 45 %LEL, where the unrounded one would
    // give 44.7. 46 and 230 are the last values in range, 45 and 231 the first outside it.
    const Case cases[] = {
        {23, "23", "2 mA", "-12.5 %LEL", "Underrange (2 mA)"},
        {45, "45", "3.9 mA", "-0.6 %LEL", "Underrange (3.9 mA)"},
        {46, "46", "4 mA", "0 %LEL", "0 %LEL"},
        {128, "128", "11.2 mA", "45 %LEL", "45 %LEL"},
        {230, "230", "20 mA", "100 %LEL", "100 %LEL"},
        {231, "231", "20.1 mA", "100.6 %LEL", "Overrange (20.1 mA)"},
        {255, "255", "22.2 mA", "113.8 %LEL", "Overrange (22.2 mA)"},
        {0, "0", "0 mA", "-25 %LEL", "Underrange (0 mA)"},
    };
    window.showChild();
    t.channel1().setValue(128);
    for (const Case &c : cases) {
        t.channel0().setValue(c.raw);
        for (bool hide : {false, true}) {
            hideNegative()->setChecked(hide);
            // Hiding touches the measuring unit alone; the A/D value and the current stay as they
            // are even out of range.
            const char *expected[3] = {c.ad, c.current, hide ? c.unitHidingOutOfRange : c.unit};
            for (int o = 0; o < 3; ++o) {
                option(o)->click();
                window.logTimer_Timer();
                EXPECT_EQ(meter(0)->text(), QLatin1String(expected[o]))
                    << "raw " << c.raw << " option " << o << " hide " << hide;
            }
        }
    }
    // The second channel stood at 128 all along, so the first one's range errors have not spilled
    // over to it.
    EXPECT_EQ(meter(1)->text(), QStringLiteral("45 %LEL"));

    // Changed while the window is open: the locale is looked up when the texts are written, not
    // once at the start. The last option of the loop, the measuring unit, is still chosen.
    t.services.locale = kGerman;
    t.channel0().setValue(23);
    hideNegative()->setChecked(false);
    window.logTimer_Timer();
    EXPECT_EQ(meter(0)->text(), QStringLiteral("-12,5 %LEL"));
    option(1)->click();
    window.logTimer_Timer();
    EXPECT_EQ(meter(1)->text(), QStringLiteral("11,2 mA"));
}

// Without a resistance no current can be worked out from the voltage, and without a current no
// unit. The raw A/D value needs neither and is still shown, and hiding must not turn the missing
// value into an underrange.
TEST_F(MetersTest, AChannelThatCannotConvertShowsNoValue)
{
    t.channel0().setResistance(0);
    t.channel0().setValue(128);
    window.showChild();
    const char *expected[3] = {"128", "-no value-", "-no value-"};
    for (bool hide : {false, true}) {
        hideNegative()->setChecked(hide);
        for (int o = 0; o < 3; ++o) {
            option(o)->click();
            window.logTimer_Timer();
            EXPECT_EQ(meter(0)->text(), QLatin1String(expected[o])) << o;
            EXPECT_NE(meter(1)->text(), QStringLiteral("-no value-"));
        }
    }
}

// The channel keeps its value of 128 while it is disabled, so the same text returns at the first
// tick after it is activated.
TEST_F(MetersTest, ReadsTheActiveFlagsAtEveryTick)
{
    t.channel0().setValue(128);
    window.showChild();
    window.logTimer_Timer();
    EXPECT_EQ(meter(0)->text(), QStringLiteral("11.2 mA"));
    t.shared.settings.deActivateChannel(0);
    window.logTimer_Timer();
    EXPECT_EQ(meter(0)->text(), QStringLiteral("-disabled-"));
    t.shared.settings.activateChannel(0);
    window.logTimer_Timer();
    EXPECT_EQ(meter(0)->text(), QStringLiteral("11.2 mA"));
}

// The window learns of a new interval only in its own tick; setting it does not reach the timer.
TEST_F(MetersTest, FollowsTheSamplingIntervalFromTheNextTickAndStopsAtZero)
{
    window.showChild();
    QTimer &timer = window.logTimer();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);

    t.shared.settings.setInterval(250);
    EXPECT_EQ(timer.interval(), 1000); // not before the tick
    window.logTimer_Timer();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 250);

    t.shared.settings.setInterval(0);
    // Zero has to stop the timer: a QTimer with an interval of 0 would fire on each pass of the
    // event loop.
    window.logTimer_Timer();
    EXPECT_FALSE(timer.isActive());

    // Opened with an interval of 0 it never refreshes.
    ASSERT_TRUE(window.closeChild());
    t.channel0().setValue(128);
    window.showChild();
    EXPECT_FALSE(timer.isActive());
    // Long enough for a timer wrongly started with an interval of 0 to fire and replace the
    // opening text.
    QTest::qWait(30);
    EXPECT_EQ(meter(0)->text(), QStringLiteral("20 mA"));
}

TEST_F(MetersTest, RefreshesOnItsOwnTimer)
{
    // Set before the window opens, since the timer would otherwise run its first second at the
    // default interval.
    t.shared.settings.setInterval(10);
    t.channel0().setValue(128);
    window.showChild();
    QElapsedTimer waited;
    waited.start();
    while (meter(0)->text() == QStringLiteral("20 mA") && waited.elapsed() < 5000)
        QTest::qWait(5);
    EXPECT_EQ(meter(0)->text(), QStringLiteral("11.2 mA"));

    // A second change shows that the timer repeats. The waits run the event loop, without which it
    // could not fire, and after 5 seconds they give up and leave the comparison to fail.
    t.channel0().setValue(255);
    waited.restart();
    while (meter(0)->text() == QStringLiteral("11.2 mA") && waited.elapsed() < 5000)
        QTest::qWait(5);
    EXPECT_EQ(meter(0)->text(), QStringLiteral("22.2 mA"));
}

// The option and the hide box are moved away from their defaults first, so that reopening has
// something to reset. Closing only hides the subwindow, which is why the window and its timer can
// still be asked afterwards.
TEST_F(MetersTest, ClosingStopsTheTimerAndReopeningStartsAfresh)
{
    window.showChild();
    option(2)->click();
    hideNegative()->setChecked(true);
    window.logTimer_Timer();
    control<QPushButton>(window, QStringLiteral("cmdClose"))->click();
    EXPECT_FALSE(window.isLoaded());
    EXPECT_FALSE(window.subWindow()->isVisible());
    EXPECT_FALSE(window.logTimer().isActive());

    window.showChild();
    EXPECT_TRUE(window.logTimer().isActive());
    EXPECT_TRUE(option(1)->isChecked());
    EXPECT_FALSE(hideNegative()->isChecked());
    EXPECT_EQ(meter(0)->text(), QStringLiteral("20 mA"));

    EXPECT_TRUE(window.closeChild()); // the close box stops it too
    EXPECT_FALSE(window.logTimer().isActive());
}

TEST_F(MetersTest, AChannelWithAnActiveAlarmHasItsMeterInRedAndKeepsItsTexts)
{
    using Dir = AlarmLevel::Direction;
    // 20 %LEL: A/D 128 (45 %LEL) is past it, 46 (0 %LEL) is back.
    ASSERT_EQ(t.engine.setAlarmSetup(0, {LoopHealth(), {{Dir::Rising, 20}}}), QString());
    connectCard();
    window.showChild();
    tick(46);
    window.logTimer_Timer();
    ASSERT_EQ(meter(0)->text(), QStringLiteral("4 mA"));
    // Taken with the mA option and 4 mA in both meters. The comparison at the end needs the same
    // option and the same readings, or the letters alone would make the images differ.
    const QImage calm[2] = {meter(0)->grab().toImage(), meter(1)->grab().toImage()};
    EXPECT_EQ(backdrop(0), kGrey);

    tick(128);
    // Called directly instead of waiting for the engine's news, so the colour is there without
    // running the event loop.
    window.showAlarms();
    window.logTimer_Timer();
    EXPECT_EQ(backdrop(0), kAlarmRed);
    EXPECT_EQ(backdrop(1), kGrey);
    EXPECT_EQ(meter(0)->text(), QStringLiteral("11.2 mA"));
    option(2)->click();
    window.logTimer_Timer();
    EXPECT_EQ(meter(0)->text(), QStringLiteral("45 %LEL"));
    EXPECT_EQ(meter(0)->palette().color(QPalette::Text), QColor(255, 255, 0));

    t.engine.alarms().acknowledgeAll();
    // The acknowledgement is carried out by the engine, so showing the alarms before it has
    // settled could still find the bright red.
    t.engine.settle();
    window.showAlarms();
    EXPECT_EQ(backdrop(0), kAcknowledgedRed);

    tick(46);
    const QList<Alarm> after = t.engine.alarms().alarms();
    // The level does not latch, so falling back to 0 %LEL is enough to end the alarm. This makes
    // sure of it before the colours are judged.
    ASSERT_TRUE(
        std::none_of(after.begin(), after.end(), [](const Alarm &a) { return a.isActive(); }));
    window.showAlarms();
    option(1)->click();
    window.logTimer_Timer();
    // Back to the very pixels of a meter that never had an alarm.
    EXPECT_EQ(meter(0)->grab().toImage(), calm[0]);
    EXPECT_EQ(meter(1)->grab().toImage(), calm[1]);
}

TEST_F(MetersTest, FollowsTheAlarmsAsTheyAreToldAndShowsThemWhenOpened)
{
    using Dir = AlarmLevel::Direction;
    // No levels at all, only the NE43 loop check, so the red can come from nothing but the failed
    // loop.
    ASSERT_EQ(t.engine.setAlarmSetup(1, {LoopHealth::ne43(), {}}), QString());
    connectCard();
    window.showChild();
    tick(46, 0);                   // channel 2's loop open: 0 mA is failure low
    EXPECT_EQ(backdrop(1), kGrey); // told later, never inside the tick
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop(1) == kAlarmRed; }, 5000));
    EXPECT_EQ(backdrop(0), kGrey);

    ASSERT_TRUE(window.closeChild());
    window.showChild();
    // Checked with no wait in between: opening looks at the alarms itself and does not depend on
    // fresh news.
    EXPECT_EQ(backdrop(1), kAlarmRed);

    // Each meter follows its own channel: one alarm clears as the other's is raised.
    ASSERT_EQ(t.engine.setAlarmSetup(0, {LoopHealth(), {{Dir::Falling, 50}}}), QString());
    // One tick does both: 46 is 0 %LEL, below the falling level of 50 on the first channel, and 4
    // mA, a sound loop again, on the second.
    tick(46, 46);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop(0) == kAlarmRed; }, 5000));
    EXPECT_EQ(backdrop(1), kGrey);
}

} // namespace
