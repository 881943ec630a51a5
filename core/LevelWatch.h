#pragma once

#include "core/AlarmLevel.h"

#include <QDateTime>

#include <optional>

// How one alarm level of a channel is being watched, sample by sample: how long the value has
// been past the level and the furthest value meanwhile, until the level's delay has passed;
// then its alarm, which follows the value until it is back. A plain value: the alarm itself
// (its id, the list it is in, its events) is the caller's, who tells the watch what it needs
// of it on each sample and carries out what the watch answers.
//
// The level is given on every sample and must be the same one throughout; a changed level
// starts a new watch (a default LevelWatch).
class LevelWatch
{
public:
    // What the watch needs to know of the level's active alarm.
    struct ActiveAlarm
    {
        double peak = 0;
        bool returned = false; // the value was back (by the hysteresis) since last past
        bool latched = false;
        bool acknowledged = false;
    };

    // What a sample does.
    struct Outcome
    {
        enum class Kind
        {
            Nothing,
            Raise,  // the level's alarm is raised now, its peak `peak`
            Change, // the active alarm's peak and returned are now `peak` and `returned`
            Clear,  // the active alarm is cleared (its peak as it was)
        };
        Kind kind = Kind::Nothing;
        double peak = 0;
        bool returned = false;
    };

    // One sample of the channel's engineering value at `time` (the samples' times do not go
    // back). `alarm`: the level's active alarm, nullopt when it has none.
    // Without an alarm: a value past the level starts the pending time or goes on with it, one
    // not past ends it; once the pending time has lasted the level's delay (at once with no
    // delay), the alarm is raised with the furthest value of that time.
    // With one (nothing becomes pending then): its peak follows the value, and it is cleared
    // once the value is back (AlarmLevel::isBack), unless it is latched and nobody acknowledged
    // it: then it stays, returned, until the value is past the level again.
    Outcome sample(const AlarmLevel &level, const QDateTime &time, double value,
                   const std::optional<ActiveAlarm> &alarm);

private:
    Outcome follow(const AlarmLevel &level, double value, const ActiveAlarm &alarm) const;

    bool m_pending = false; // past the level, waiting for the delay
    QDateTime m_since;      // the first sample of the pending time
    double m_pendingPeak = 0;
};
