#pragma once

#include <QtGlobal>

// When the sampling ticks fall: at t0 + k * interval on a clock that never goes back, not
// "an interval after the last tick", so the count of samples over an hour is the hour over
// the interval, whatever each tick costs. A tick that could not be taken by the time the
// next one is due (a slow or hung driver, a stalled disk) is missed, and counted: the
// schedule never takes two ticks for one deadline, nor lets a deadline pass uncounted.
class TickSchedule
{
public:
    // Starts anew at `now`: the first tick is due an interval later. An interval of 0 or
    // less stops.
    void start(qint64 nowMs, int intervalMs);
    void stop() { m_intervalMs = 0; }
    bool isRunning() const { return m_intervalMs > 0; }
    int interval() const { return m_intervalMs; }

    // The tick due at or before `now`: how many deadlines before it went by untaken. Call
    // when woken at or after nextDeadline(); the tick then counts as taken.
    qint64 take(qint64 nowMs);

    // When the next tick is due.
    qint64 nextDeadline() const { return m_startMs + m_next * m_intervalMs; }
    // Ticks taken and missed since the last start.
    qint64 taken() const { return m_taken; }
    qint64 missed() const { return m_missed; }

private:
    qint64 m_startMs = 0;
    int m_intervalMs = 0;
    qint64 m_next = 0; // index of the next deadline
    qint64 m_taken = 0;
    qint64 m_missed = 0;
};
