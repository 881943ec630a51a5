#include "MainScreenFixture.h"

#include "core/Engine.h"
#include "core/VariationFilter.h"

#include <QSignalSpy>

#include <limits>

namespace {

struct DeadBandCase
{
    qint16 reading, held, tolerance, expected;
};

TEST(DeadBand, HoldsOnlyReadingsStrictlyInsideTheBand)
{
    const DeadBandCase cases[] = {
        // no band
        {101, 100, 0, 101},
        {99, 100, 0, 99},
        // T = 2 around 100
        {99, 100, 2, 100},
        {101, 100, 2, 100},
        {100, 100, 2, 100},
        {98, 100, 2, 98},
        {102, 100, 2, 102},
        // a negative band is empty
        {101, 100, -3, 101},
        {99, 100, -3, 99},
        {5, 100, -32768, 5},
        // the first switch-on compares with the held value 0
        {0, 0, 2, 0},
        {1, 0, 2, 0},
        {-1, 0, 2, 0},
        {2, 0, 2, 2},
        // tolerances that would overflow 16-bit sums
        {32766, 0, 32767, 0},
        {-32766, 0, 32767, 0},
        {-32767, 0, 32767, -32767},
        {32767, 0, 32767, 32767},
        {-32768, 0, 32767, -32768},
        {32767, 255, 32767, 255},
        {-32512, 255, 32767, -32512},
        {-32511, 255, 32767, 255},
    };
    for (const DeadBandCase &c : cases) {
        EXPECT_EQ(holdSmallVariation(c.reading, c.held, c.tolerance), c.expected)
            << "reading " << c.reading << ", held " << c.held << ", T " << c.tolerance;
    }
}

TEST(DeadBand, ReadingsAreClampedInto16Bits)
{
    const std::pair<qint32, qint16> cases[] = {
        {0, 0},
        {255, 255},
        {300, 300},
        {-5, -5},
        {32767, 32767},
        {32768, 32767},
        {-32768, -32768},
        {-32769, -32768},
        {std::numeric_limits<qint32>::max(), 32767},
        {std::numeric_limits<qint32>::min(), -32768},
    };
    for (const auto &[reading, expected] : cases)
        EXPECT_EQ(narrowReading(reading), expected) << reading;
}

TEST_F(MainScreenTest, TickReadsTheCardOnlyWhenConnectedAndNotSimulating)
{
    for (bool active : {true, false}) {
        for (bool simulator : {true, false}) {
            for (bool connected : {true, false}) {
                SCOPED_TRACE(testing::Message() << "active " << active << ", simulator "
                                                << simulator << ", connected " << connected);
                start(connected ? 0 : -1);
                driver.readings = {0, 57, 93};
                driver.reads.clear();
                channel0().setValue(11);
                channel1().setValue(22);
                if (!active)
                    tc.shared.settings.deActivateChannel(0);
                if (simulator)
                    trigger("mnuSimulator");
                trigger("mnuChannel1");
                QSignalSpy ticked(&tc.engine, &Engine::ticked);

                window->sampleTimer_Timer();

                const bool read = connected && !simulator;
                const std::vector<qint32> expectedReads =
                    read ? std::vector<qint32>{1, 2} : std::vector<qint32>{};
                EXPECT_EQ(driver.reads, expectedReads);
                EXPECT_EQ(channel0().getValue(), read ? 57 : 11) << "read even when inactive";
                EXPECT_EQ(window->panelText(2), active
                                                    ? QStringLiteral("CH1=%1").arg(read ? 57 : 11)
                                                    : QStringLiteral("-CH1=OFF"));
                EXPECT_EQ(window->panelText(3), QStringLiteral("CH2=%1").arg(read ? 93 : 22));
                EXPECT_EQ(ticked.count(), 1) << "the recordings take the tick in every case";
            }
        }
    }
}

TEST_F(MainScreenTest, TickWithoutCardShowsTheInitialValues)
{
    start(-1);
    tc.shared.settings.deActivateChannel(1);
    window->sampleTimer_Timer();
    EXPECT_EQ(window->panelText(2), "CH1=0");
    EXPECT_EQ(window->panelText(3), "-CH2=OFF");
    EXPECT_EQ(window->panelText(1), "Card not found");
}

TEST_F(MainScreenTest, FilterHoldsSmallVariationsOfTheChannelsThatAskForIt)
{
    start(0);
    tc.shared.stableTolerance = 2;
    channel0().setHideVariations(true);

    // channel 0 filtered, channel 1 not: the held value of channel 1 stays untouched
    const struct
    {
        qint32 input1, input2;
        qint16 value0, value1;
    } steps[] = {
        {1, 50, 0, 50}, {2, 51, 2, 51}, {3, 52, 2, 52},   {1, 53, 2, 53},
        {0, 54, 0, 54}, {5, 55, 5, 55}, {255, 1, 255, 1},
    };
    for (const auto &s : steps) {
        driver.readings = {0, s.input1, s.input2};
        window->sampleTimer_Timer();
        EXPECT_EQ(channel0().getValue(), s.value0) << "input " << s.input1;
        EXPECT_EQ(window->lastValues()[0], s.value0);
        EXPECT_EQ(channel1().getValue(), s.value1);
        EXPECT_EQ(window->lastValues()[1], 0);
    }

    // switched on later, channel 1 starts from the held value 0, not from its last reading
    channel1().setHideVariations(true);
    driver.readings = {0, 255, 1};
    window->sampleTimer_Timer();
    EXPECT_EQ(channel1().getValue(), 0);
}

TEST_F(MainScreenTest, ARecordingThatFailsDoesNotStopTheOther)
{
    start(0);
    tc.engine.startRecording(0);
    tc.engine.startRecording(1);
    channel0().setResistance(0); // its samples cannot be computed

    window->sampleTimer_Timer();
    window->sampleTimer_Timer();

    EXPECT_EQ(tc.engine.recording(0).samples(), 0);
    EXPECT_EQ(tc.engine.recording(1).samples(), 2);
    EXPECT_EQ(window->panelText(2), "CH1=0");
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MainScreenTest, OnlyTheSecondRecorderOpenRecordsAlone)
{
    start(0);
    trigger("mnuChannel1");
    tc.engine.startRecording(1);
    window->sampleTimer_Timer();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(window->recorders()[0], nullptr);
    EXPECT_EQ(tc.engine.recording(0).samples(), 0);
    EXPECT_EQ(tc.engine.recording(1).samples(), 1);
}

TEST_F(MainScreenTest, TheTimerDrivesTheTick)
{
    tc.store.saveSetting("Interval", "5");
    driver.readings = {0, 77, 0};
    start(0);
    QSignalSpy ticked(&tc.engine, &Engine::ticked);
    // Each interval that passes on the steady clock gives one tick, taken by the sampling's
    // own timer: the spy waits in a real event loop. Its timeout is a guard, not a bound.
    for (const qint64 index : {0, 1}) {
        SCOPED_TRACE(index);
        tc.steady += 5;
        ASSERT_TRUE(ticked.wait(60000)) << "the schedule did not tick";
        ASSERT_EQ(ticked.count(), index + 1);
        const Tick tick = ticked.last().at(0).value<Tick>();
        EXPECT_EQ(tick.index, index);
        EXPECT_EQ(tick.missedBefore, 0);
        EXPECT_EQ(tick.steadyMs, 5 * (index + 1));
        EXPECT_EQ(window->panelText(2), "CH1=77");
    }
}

} // namespace
