#include "core/TickSchedule.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr qint64 kHourMs = 3600 * 1000;

struct HourOfTicks
{
    qint64 taken = 0;
    qint64 missed = 0;
};

// An hour of a sampling thread that wakes up to `lateMs` after each deadline (never before)
// and spends `costMs(k)` on tick k.
template <typename Cost> HourOfTicks runAnHour(int intervalMs, int lateMs, Cost costMs)
{
    std::mt19937 random(intervalMs);
    TickSchedule schedule;
    const qint64 t0 = 123456;
    schedule.start(t0, intervalMs);
    qint64 now = t0;
    HourOfTicks run;
    for (qint64 k = 0;; ++k) {
        now = std::max(now, schedule.nextDeadline()) +
              (lateMs > 0 ? qint64(random() % unsigned(lateMs + 1)) : 0);
        if (now > t0 + kHourMs)
            break;
        run.missed += schedule.take(now);
        ++run.taken;
        now += costMs(k);
    }
    EXPECT_EQ(run.taken, schedule.taken());
    EXPECT_EQ(run.missed, schedule.missed());
    return run;
}

} // namespace

// Jitter in waking up does not add up: the hour holds the hour over the interval.
TEST(TickSchedule, AnHourHoldsTheHourOverTheIntervalAtEveryInterval)
{
    for (int interval : {10, 15, 20, 50, 100, 250, 1000, 5000, 30000}) {
        SCOPED_TRACE(interval);
        const int late = std::max(1, interval * 9 / 10);
        const HourOfTicks run = runAnHour(interval, late, [&](qint64) { return late / 10; });
        EXPECT_EQ(run.missed, 0);
        EXPECT_NEAR(double(run.taken), double(kHourMs / interval), 1.0);
    }
}

// A tick that overruns costs the deadlines it covers: each one is counted as missed, none
// is taken twice and none goes by uncounted. A tick late by less than an interval is taken.
TEST(TickSchedule, TicksThatOverrunAreCountedAsMissedAndTheRestKeepTheirPlace)
{
    struct Case
    {
        int interval;
        int every;  // every n-th tick overruns
        int costMs; // taking this long
        qint64 missedEach;
    };
    for (const Case c :
         {Case{10, 50, 15, 0}, Case{10, 500, 5000, 499}, Case{100, 7, 250, 1},
          Case{1000, 3, 1000, 0}, Case{1000, 3, 2999, 1}, Case{30000, 2, 95000, 2}}) {
        SCOPED_TRACE(testing::Message() << c.interval << " ms, every " << c.every);
        qint64 overruns = 0;
        const HourOfTicks run = runAnHour(c.interval, 0, [&](qint64 k) {
            const bool overrun = k % c.every == c.every - 1;
            overruns += overrun;
            return overrun ? c.costMs : 0;
        });
        // The hour may end inside the last overrun, before its deadlines are counted.
        EXPECT_LE(run.missed, overruns * c.missedEach);
        EXPECT_GE(run.missed, (overruns - 1) * c.missedEach);
        EXPECT_NEAR(double(run.taken + run.missed), double(kHourMs / c.interval),
                    1.0 + double(c.missedEach));
    }
}

TEST(TickSchedule, AClockThatStandsStillOrAnIntervalOfZeroTakesNothingTwice)
{
    TickSchedule schedule;
    schedule.start(1000, 0);
    EXPECT_FALSE(schedule.isRunning());
    EXPECT_EQ(schedule.take(5000), 0);
    schedule.start(1000, 10);
    EXPECT_EQ(schedule.nextDeadline(), 1010);
    EXPECT_EQ(schedule.take(1010), 0);
    EXPECT_EQ(schedule.nextDeadline(), 1020);
    // Woken early by mistake: the tick taken now stands for the next deadline.
    EXPECT_EQ(schedule.take(1011), 0);
    EXPECT_EQ(schedule.nextDeadline(), 1030);
    EXPECT_EQ(schedule.take(1075), 4);
    EXPECT_EQ(schedule.nextDeadline(), 1080);
}
