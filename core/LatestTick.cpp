/*
 * Passes ticks between threads through one mutex-guarded slot, where a newer tick replaces an
 * unread one.
 */
#include "core/LatestTick.h"

#include <QMutexLocker>

#include <utility>

void LatestTick::take(const Tick &tick)
{
    bool tell = false;
    {
        QMutexLocker lock(&m_mutex);
        m_latest = tick;
        tell = !std::exchange(m_waiting, true);
    }
    // Called without the mutex, so the callback may itself call takeLatest() without deadlock.
    if (tell && m_told)
        m_told();
}

Tick LatestTick::takeLatest()
{
    QMutexLocker lock(&m_mutex);
    m_waiting = false;
    return m_latest;
}
