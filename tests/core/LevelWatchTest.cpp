// One level's watch on its own, sample by sample, with the alarm kept as the monitor keeps
// it: what the watch answers at each sample, where the monitor's tests see only the events.
#include "core/LevelWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using Dir = AlarmLevel::Direction;
using Kind = LevelWatch::Outcome::Kind;

// One line of a case's script. Samples go to the watch; the other two kinds change just the alarm
// the test keeps, so their value stays at 0 and is not read.
struct Step
{
    enum class Kind
    {
        Sample,
        Acknowledge, // the active alarm
        Gone,        // the active alarm cleared by its owner (acknowledged, its level changed)
    } kind;
    double t; // s from the start
    double value = 0;
};

Step at(double t, double value)
{
    return {Step::Kind::Sample, t, value};
}
Step ack(double t)
{
    return {Step::Kind::Acknowledge, t};
}
Step gone(double t)
{
    return {Step::Kind::Gone, t};
}

std::string number(double v)
{
    return QString::number(v).toStdString();
}

TEST(LevelWatch, Sequences)
{
    const struct
    {
        const char *what;
        // After the direction come the level, the hysteresis, the delay in seconds and whether it
        // latches; values left out keep their defaults. For {Falling, 19.5, 0.5, 5} a sample of
        // exactly 19.5 already counts as past, and the alarm clears at 19.5 + 0.5 = 20, so 19.99
        // does not clear it.
        AlarmLevel level;
        std::optional<LevelWatch::ActiveAlarm> alarm; // active before the first step
        // With level 20, hysteresis 5 and delay 10, the 25 at 0 s starts the delay, and 18 at 6 s
        // ends it although 18 is above 20 - 5. The 21 at 7 s starts it again, so 16.999 s is a
        // millisecond early and 17 s raises. The peak told is 22: the 25 from before the dip is
        // forgotten.
        std::vector<Step> steps;
        // "<s> raise <peak>", "<s> change <peak>[ returned]", "<s> clear"; nothing else told.
        std::vector<std::string> outcomes;
    } cases[] = {
        {"delay: nothing a millisecond before it ends, then raised with the highest meanwhile",
         {Dir::Rising, 20, 0, 10},
         std::nullopt,
         {at(0, 22), at(4, 31), at(9.999, 25), at(10, 21), at(11, 35)},
         {"10 raise 31", "11 change 35"}},
        {"delay: a dip under the level, even within the hysteresis, starts it again",
         {Dir::Rising, 20, 5, 10},
         std::nullopt,
         {at(0, 25), at(6, 18), at(7, 21), at(16.999, 21), at(17, 22)},
         {"17 raise 22"}},
        {"falling with delay and hysteresis: the lowest its peak, back at level + hysteresis",
         {Dir::Falling, 19.5, 0.5, 5},
         std::nullopt,
         {at(0, 19.5), at(2, 18.2), at(5, 19), at(6, 19.8), at(7, 17.9), at(8, 19.99), at(9, 20)},
         {"5 raise 18.2", "7 change 17.9", "9 clear"}},
        {"rising hysteresis: exactly the level less the hysteresis is back",
         {Dir::Rising, 20, 2},
         std::nullopt,
         {at(0, 20), at(1, 18.01), at(2, 18), at(3, 19.99), at(4, 20)},
         {"0 raise 20", "2 clear", "4 raise 20"}},
        {"latched: returned once back, unreturned once past again, its peak kept throughout",
         {Dir::Rising, 40, 2, 0, true},
         std::nullopt,
         {at(0, 45), at(1, 39), at(2, 37), at(3, 39), at(4, 40), at(5, 30), at(6, 10)},
         {"0 raise 45", "2 change 45 returned", "4 change 45", "5 change 45 returned"}},
        {"latched, acknowledged while past: cleared when back",
         {Dir::Rising, 40, 0, 0, true},
         std::nullopt,
         {at(0, 45), ack(1), at(2, 47), at(3, 39.9)},
         {"0 raise 45", "2 change 47", "3 clear"}},
        {"an alarm from before (the last run's): its own peak is followed",
         {Dir::Rising, 20},
         LevelWatch::ActiveAlarm{50, false, false, false},
         {at(0, 30), at(1, 55), at(2, 10), at(3, 25)},
         {"1 change 55", "2 clear", "3 raise 25"}},
        {"no pending time while an alarm is active: it starts at the first sample past after it",
         {Dir::Rising, 20, 0, 5},
         LevelWatch::ActiveAlarm{30, true, true, false},
         {at(0, 30), gone(1), at(2, 25), at(5, 26), at(6.999, 24), at(7, 24)},
         {"0 change 30", "7 raise 26"}},
    };
    const QDateTime start(QDate(2026, 12, 21), QTime(14, 3, 7));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new watch for each case, so no pending delay or peak carries over from the one before.
        LevelWatch watch;
        // The test owns the alarm and hands it to the watch at each sample. The outcomes must be
        // applied to it below, or the next sample would be judged against an outdated alarm.
        std::optional<LevelWatch::ActiveAlarm> alarm = c.alarm;
        std::vector<std::string> outcomes;
        for (const Step &s : c.steps) {
            // Acknowledge and Gone go on to the next step without calling the watch, which learns
            // of them from the alarm passed with the next sample.
            switch (s.kind) {
            case Step::Kind::Acknowledge:
                ASSERT_TRUE(alarm) << "nothing to acknowledge at " << s.t;
                alarm->acknowledged = true;
                continue;
            case Step::Kind::Gone:
                alarm.reset();
                continue;
            case Step::Kind::Sample:
                break;
            }
            // Rounded, not truncated: a product such as 9.999 * 1000 may come out a hair under the
            // whole millisecond, and the cases depend on single milliseconds.
            const QDateTime time = start.addMSecs(std::llround(s.t * 1000));
            const LevelWatch::Outcome o = watch.sample(c.level, time, s.value, alarm);
            const std::string when = number(s.t) + ' ';
            switch (o.kind) {
            case Kind::Nothing:
                break;
            case Kind::Raise:
                ASSERT_FALSE(alarm) << "raised over an active alarm at " << s.t;
                alarm = LevelWatch::ActiveAlarm{o.peak, false, c.level.latching, false};
                outcomes.push_back(when + "raise " + number(o.peak));
                break;
            case Kind::Change:
                ASSERT_TRUE(alarm) << "changed no alarm at " << s.t;
                alarm->peak = o.peak;
                // Stored along with the peak, since a later sample is judged by it: the latched
                // case is told "returned" once at 37, nothing at 39, and a change back at 40 with
                // the same peak of 45.
                alarm->returned = o.returned;
                outcomes.push_back(when + "change " + number(o.peak) +
                                   (o.returned ? " returned" : ""));
                break;
            case Kind::Clear:
                ASSERT_TRUE(alarm) << "cleared no alarm at " << s.t;
                alarm.reset();
                outcomes.push_back(when + "clear");
                break;
            }
        }
        // The whole list is compared, so an extra, missing or reordered outcome fails as well as a
        // wrong one.
        EXPECT_EQ(outcomes, c.outcomes);
    }
}

} // namespace
