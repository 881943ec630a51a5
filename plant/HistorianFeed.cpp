#include "plant/HistorianFeed.h"

#include "core/Tick.h"

#include <QMutexLocker>

void HistorianFeed::take(const Tick &tick)
{
    if (!m_on || !tick.forPlant)
        return;
    QMutexLocker lock(&m_mutex);
    for (int index = 0; index < kChannelCount; ++index) {
        const ChannelSample &c = tick.channels[std::size_t(index)];
        if (!c.present || !c.active || !c.forPlant)
            continue;
        m_handed.push_back(
            {index, tick.utcMicros, c.ad, c.current, c.value, c.unit, c.loopClass, c.alarm});
    }
    if (!m_handed.empty() && !m_notified && m_notify) {
        m_notified = true;
        m_notify();
    }
}

void HistorianFeed::setNotify(std::function<void()> notify)
{
    QMutexLocker lock(&m_mutex);
    m_notify = std::move(notify);
    m_notified = false;
}

std::vector<HistorianSample> HistorianFeed::takeHanded()
{
    QMutexLocker lock(&m_mutex);
    std::vector<HistorianSample> handed;
    handed.swap(m_handed);
    m_notified = false;
    return handed;
}
