#pragma once

#include <QString>

// One alarm level of a channel, in its engineering unit. A rising level is past at its value
// and above, a falling one at its value and below. The alarm is raised once the value has
// been past the level for `delay` seconds of the samples' time (at the first sample past it
// with no delay), and ends when the value is back by the hysteresis: below value - hysteresis
// (rising), above value + hysteresis (falling). A latching alarm stays until it is
// acknowledged, even when the value is back.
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

    bool isPast(double v) const { return direction == Direction::Rising ? v >= value : v <= value; }
    bool isBack(double v) const
    {
        return direction == Direction::Rising ? v < value - hysteresis : v > value + hysteresis;
    }
    // The more extreme of two values in the level's direction (the alarm's peak).
    double further(double a, double b) const
    {
        return direction == Direction::Rising ? (b > a ? b : a) : (b < a ? b : a);
    }

    bool operator==(const AlarmLevel &) const = default;
};
