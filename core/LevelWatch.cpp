/*
 * Decides sample by sample whether an alarm is raised, changed or cleared. Only the wait before
 * raising is remembered here; follow() works from the alarm state passed in and stores nothing.
 */
#include "core/LevelWatch.h"

LevelWatch::Outcome LevelWatch::sample(const AlarmLevel &level, const QDateTime &time, double value,
                                       const std::optional<ActiveAlarm> &alarm)
{
    if (alarm)
        return follow(level, value, *alarm);
    if (!level.isPast(value)) {
        m_pending = false;
        return {};
    }
    if (!m_pending) {
        m_pending = true;
        m_since = time;
        m_pendingPeak = value;
    } else {
        m_pendingPeak = level.further(m_pendingPeak, value);
    }
    // The delay is in seconds: with 2.5, a sample 2499 ms after m_since still waits and one at
    // 2500 ms raises.
    if (double(m_since.msecsTo(time)) < level.delay * 1000)
        return {};
    // If the next sample still comes without an alarm, the delay starts anew.
    m_pending = false;
    return {Outcome::Kind::Raise, m_pendingPeak};
}

LevelWatch::Outcome LevelWatch::follow(const AlarmLevel &level, double value,
                                       const ActiveAlarm &alarm) const
{
    const bool back = level.isBack(value);
    if (back && !(alarm.latched && !alarm.acknowledged))
        return {Outcome::Kind::Clear};
    const double peak = level.further(alarm.peak, value);
    // Between the level and its hysteresis the alarm stays as it was.
    const bool returned = back ? true : (level.isPast(value) ? false : alarm.returned);
    if (peak != alarm.peak || returned != alarm.returned)
        return {Outcome::Kind::Change, peak, returned};
    return {};
}
