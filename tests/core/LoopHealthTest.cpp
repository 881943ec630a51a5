/*
 * Checks how a loop current in mA falls into one of five classes, which four limits may form a
 * custom set, and which raw readings end up in each class. The classes run from failure low
 * through measuring to failure high, and a LoopHealth built without limits calls every current
 * tried here measuring. The last test works from the other end: readingRuns converts the raw
 * readings 0 to 255 and joins neighbours of one class into a run.
 */
#include "core/LoopHealth.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// GoogleTest finds this by the namespace of its argument, so it has to stay outside the unnamed
// namespace below. It makes a failed comparison of runs readable.
void PrintTo(const ReadingRun &r, std::ostream *os)
{
    *os << r.first << ".." << r.last << ' ' << loopClassName(r.loopClass).toStdString() << ' '
        << r.firstCurrent << ".." << r.lastCurrent << " mA";
}

namespace {

using C = LoopClass;

// The edges of each class, one step of 0.01 mA either side.
TEST(LoopHealth, ClassesAtTheirEdges)
{
    // A failure limit belongs to the failure class, a saturation limit to measuring: with NE43,
    // 3.6 is still a failure while 3.8 already measures.
    const double currents[] = {3.59, 3.6, 3.61, 3.79, 3.8, 20.5, 20.51, 20.99, 21.0};
    // Custom edges between the NE43 ones, so that each current lands on the other side.
    const auto custom = LoopHealth::custom(3.59, 3.79, 20.51, 20.99);
    ASSERT_TRUE(custom.has_value());
    const struct
    {
        const char *profile;
        LoopHealth health;
        // One entry for each current above, in the same order. The loop below counts to 9 as well,
        // so a new current changes all three places.
        C expected[9];
    } cases[] = {
        {"NE43",
         LoopHealth::ne43(),
         {C::FailureLow, C::FailureLow, C::SaturatedLow, C::SaturatedLow, C::Measuring,
          C::Measuring, C::SaturatedHigh, C::SaturatedHigh, C::FailureHigh}},
        {"custom 3.59 3.79 20.51 20.99",
         *custom,
         {C::FailureLow, C::SaturatedLow, C::SaturatedLow, C::Measuring, C::Measuring, C::Measuring,
          C::Measuring, C::FailureHigh, C::FailureHigh}},
        {"off",
         LoopHealth(),
         {C::Measuring, C::Measuring, C::Measuring, C::Measuring, C::Measuring, C::Measuring,
          C::Measuring, C::Measuring, C::Measuring}},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(loopClassName(c.health.classify(currents[i])), loopClassName(c.expected[i]))
                << c.profile << " at " << currents[i] << " mA";
        }
    }
    EXPECT_EQ(LoopHealth().classify(0), C::Measuring);
    EXPECT_EQ(LoopHealth().classify(25), C::Measuring);
    // Saturated low and high may meet: a range of one current.
    const auto narrow = LoopHealth::custom(3, 12, 12, 22);
    ASSERT_TRUE(narrow.has_value());
    // 12 is neither below the one limit nor above the other, so it still measures.
    EXPECT_EQ(narrow->classify(12), C::Measuring);
    EXPECT_EQ(narrow->classify(11.9), C::SaturatedLow);
    EXPECT_EQ(narrow->classify(12.1), C::SaturatedHigh);
}

TEST(LoopHealth, CustomCurrentsMustRise)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double failLow, satLow, satHigh, failHigh;
        // An empty text stands for currents that are accepted.
        const char *problem;
    } cases[] = {
        {3.6, 3.8, 20.5, 21.0, ""},
        {3.6, 12, 12, 21.0, ""},
        {3.8, 3.8, 20.5, 21.0, "Failure low must be below saturated low."},
        {3.9, 3.8, 20.5, 21.0, "Failure low must be below saturated low."},
        {3.6, 20.6, 20.5, 21.0, "Saturated low must not be above saturated high."},
        {3.6, 3.8, 21.0, 21.0, "Saturated high must be below failure high."},
        {3.6, 3.8, 20.5, nan, "Each of the four currents must be a number."},
        {-INFINITY, 3.8, 20.5, 21.0, "Each of the four currents must be a number."},
    };
    // NaN compares false with everything, and minus infinity does lie below 3.8, so neither is
    // reliably caught by comparing neighbours; both get the message about numbers.
    for (const auto &c : cases) {
        const QString problem =
            LoopHealth::customProblem(c.failLow, c.satLow, c.satHigh, c.failHigh);
        EXPECT_EQ(problem, QString::fromUtf8(c.problem))
            << c.failLow << ' ' << c.satLow << ' ' << c.satHigh << ' ' << c.failHigh;
        // The two functions must agree: a value comes back exactly when there is no problem to
        // tell.
        EXPECT_EQ(LoopHealth::custom(c.failLow, c.satLow, c.satHigh, c.failHigh).has_value(),
                  problem.isEmpty());
    }
}

// With the defaults (225 ohm, 5 V) one A/D step is 0.087 mA, rounded by the channel to
// 0.1 mA: 41 gives 3.6 mA, 42 and 43 give 3.7, 44 gives 3.8; 235 gives 20.5, 236 20.6 and
// 241 21.0.
TEST(LoopHealth, ReadingRunsAreWhatTheChannelConvertsTo)
{
    using R = ReadingRun;
    // The runs cover 0 to 255 without a gap, each starting one after the last reading of the one
    // before. Their currents are the rounded ones, so 43 (3.747 mA) shows as 3.7.
    const QList<R> ne43 = {
        R{0, 41, C::FailureLow, 0, 3.6},         R{42, 43, C::SaturatedLow, 3.7, 3.7},
        R{44, 235, C::Measuring, 3.8, 20.5},     R{236, 240, C::SaturatedHigh, 20.6, 20.9},
        R{241, 255, C::FailureHigh, 21.0, 22.2},
    };
    EXPECT_EQ(LoopHealth::ne43().readingRuns(225, 5), ne43);
    EXPECT_EQ(LoopHealth().readingRuns(225, 5), (QList<R>{R{0, 255, C::Measuring, 0, 22.2}}));
    // A card that cannot reach 20.5 mA has no high classes at all.
    const QList<R> low = LoopHealth::ne43().readingRuns(500, 5);
    // 5 V over 500 ohm is 10 mA at reading 255, so the last run is a measuring one. The list must
    // be known to hold something before back() is called on it.
    ASSERT_FALSE(low.isEmpty());
    EXPECT_EQ(low.back().loopClass, C::Measuring);
    EXPECT_EQ(low.back().last, 255);
    EXPECT_EQ(low.back().lastCurrent, 10);
    // No conversion, no runs.
    EXPECT_TRUE(LoopHealth::ne43().readingRuns(0, 5).isEmpty());
}

} // namespace
