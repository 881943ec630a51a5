/*
 * Inverts the channel's conversion to find the unrounded A/D readings at which its alarm levels
 * lie.
 */
#include "core/AlarmLevelReadings.h"

#include "core/ChannelAlarmSetup.h"
#include "model/channel.h"

#include <cmath>

std::optional<double> readingForValue(const channel &ch, double value)
{
    const double span = ch.getMaxRange() - ch.getMinRange();
    const double volts = ch.getMaxVoltage();
    const double ohms = ch.getResistance();
    if (span == 0 || volts == 0 || ohms == 0)
        return std::nullopt;
    // The range spans 4 to 20 mA: on a range of 0..100, a value of 50 gives 12 mA.
    const double current = 4 + (value - ch.getMinRange()) * 16 / span;
    // 12 mA over 250 ohms is 3 V, which of 5 V gives 153.
    const double reading = current / 1000 * ohms / volts * 255;
    if (!std::isfinite(reading))
        return std::nullopt;
    return reading;
}

std::vector<double> alarmLevelReadings(const channel &ch, const ChannelAlarmSetup &setup)
{
    std::vector<double> readings;
    for (const AlarmLevel &level : setup.levels) {
        if (const auto reading = readingForValue(ch, level.value))
            readings.push_back(*reading);
    }
    return readings;
}
