#include "core/AlarmLevelReadings.h"

#include "core/ChannelAlarmSetup.h"
#include "model/channel.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Dir = AlarmLevel::Direction;

channel makeChannel(qint16 ohms, double volts, double minRange, double maxRange)
{
    channel ch;
    ch.setResistance(ohms);
    ch.setMaxVoltage(volts);
    ch.setMinRange(minRange);
    ch.setMaxRange(maxRange);
    return ch;
}

ChannelAlarmSetup levelsAt(std::initializer_list<double> values)
{
    ChannelAlarmSetup setup;
    for (double v : values)
        setup.levels.push_back({Dir::Rising, v});
    return setup;
}

void expectReadings(const std::vector<double> &got, const std::vector<double> &expected,
                    const char *what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-9) << what << ", level " << i + 1;
}

// The readings the graph draws its level lines at, in the setup's order; a level beyond the
// card's 0..255 keeps its reading (the graph decides what lies on the plot).
TEST(AlarmLevelReadings, EachLevelAtTheReadingOfItsValue)
{
    // 225 ohm, 5 V, 0..100: 40 is 10.4 mA, 2.34 V, A/D 119.34; 150 is 28 mA, A/D 321.3;
    // -50 is -4 mA, A/D -45.9; 100 is 20 mA, A/D 229.5.
    const channel gas = makeChannel(225, 5, 0, 100);
    // 250 ohm, 5 V, 10..60: 35 is 12 mA, 3 V, A/D 153; 10 is 4 mA, A/D 51.
    const channel tank = makeChannel(250, 5, 10, 60);
    // 250 ohm, 10 V, 100..0 (falling): 25 is 16 mA, 4 V, A/D 102.
    const channel reversed = makeChannel(250, 10, 100, 0);
    const double huge = std::numeric_limits<double>::max();
    const struct
    {
        const char *what;
        const channel &ch;
        ChannelAlarmSetup setup;
        std::vector<double> readings;
    } cases[] = {
        {"no level", gas, {}, {}},
        {"three levels", gas, levelsAt({40, 100, 0}), {119.34, 229.5, 45.9}},
        {"beyond the card", gas, levelsAt({150, -50}), {321.3, -45.9}},
        {"an offset range", tank, levelsAt({35, 10}), {153, 51}},
        {"a falling range", reversed, levelsAt({25}), {102}},
        {"a level with no reading left out", gas, levelsAt({huge, 40}), {119.34}},
    };
    for (const auto &c : cases)
        expectReadings(alarmLevelReadings(c.ch, c.setup), c.readings, c.what);
}

TEST(AlarmLevelReadings, AChannelThatCannotConvertGivesNone)
{
    const ChannelAlarmSetup setup = levelsAt({40, 60});
    const struct
    {
        const char *what;
        channel ch;
    } cases[] = {
        {"resistance 0", makeChannel(0, 5, 0, 100)},
        {"voltage 0", makeChannel(225, 0, 0, 100)},
        {"empty range", makeChannel(225, 5, 100, 100)},
        {"a default channel", channel()},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(alarmLevelReadings(c.ch, setup).empty()) << c.what;
        EXPECT_FALSE(readingForValue(c.ch, 40)) << c.what;
    }
}

TEST(AlarmLevelReadings, AValueWithNoReadingIsNone)
{
    const channel gas = makeChannel(225, 5, 0, 100);
    EXPECT_FALSE(readingForValue(gas, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(readingForValue(gas, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(readingForValue(gas, -std::numeric_limits<double>::max()));
}

} // namespace
