#include "core/TickSchedule.h"

void TickSchedule::start(qint64 nowMs, int intervalMs)
{
    m_startMs = nowMs;
    m_intervalMs = intervalMs > 0 ? intervalMs : 0;
    m_next = 1;
    m_taken = 0;
    m_missed = 0;
}

qint64 TickSchedule::take(qint64 nowMs)
{
    if (m_intervalMs <= 0)
        return 0;
    // The latest deadline that has come: every one between the next and it went untaken.
    const qint64 due = nowMs >= m_startMs ? (nowMs - m_startMs) / m_intervalMs : 0;
    qint64 missed = 0;
    if (due > m_next) {
        missed = due - m_next;
        m_next = due;
    }
    m_missed += missed;
    ++m_taken;
    ++m_next;
    return missed;
}
