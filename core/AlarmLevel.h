#pragma once

#include <QString>

// One alarm level of a channel, in its engineering unit. A rising level is past at its value
// and above, a falling one at its value and below. The alarm is raised once the value has
// been past the level for `delay` seconds of the samples' time (at the first sample past it
// with no delay), and ends when the value is back by the hysteresis: at or below
// value - hysteresis (rising), at or above value + hysteresis (falling); with no hysteresis,
// once it is no longer past. A latching alarm stays until it is acknowledged, even when the
// value is back.
//
// The samples' values come in the steps the operator sees (the channel rounds them to 0.1),
// while an edge such as 20.6 - 1.2 is worked out in binary as 19.400000000000002: a value
// within kTolerance of an edge counts as on it. A thousandth of a shown step is far below any
// two values the screen tells apart, and far above the few units in the last place that the
// arithmetic leaves (the tolerance grows with the edge where those get larger).
struct AlarmLevel
{
    enum class Direction
    {
        Rising,
        Falling
    };
    static constexpr double kMaxDelay = 3600; // s

    Direction direction = Direction::Rising;
    double value = 0;
    double hysteresis = 0; // >= 0, in the engineering unit
    double delay = 0;      // s, 0..kMaxDelay
    bool latching = false;

    // Empty when the level can be used, else why not, for the operator.
    QString problem() const;

    static constexpr double kTolerance = 1e-4; // in the engineering unit, 1/1000 of 0.1

    bool isPast(double v) const;
    bool isBack(double v) const;
    // The more extreme of two values in the level's direction (the alarm's peak).
    double further(double a, double b) const
    {
        return direction == Direction::Rising ? (b > a ? b : a) : (b < a ? b : a);
    }

    bool operator==(const AlarmLevel &) const = default;
};
