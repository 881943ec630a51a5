#include "plant/SparkplugFeed.h"

#include "core/Tick.h"

#include <QMutexLocker>

void SparkplugFeed::take(const Tick &tick)
{
    if (!m_on) {
        m_given = {};
        return;
    }
    QMutexLocker lock(&m_mutex);
    for (int index = 0; index < kChannelCount; ++index) {
        const ChannelSample &c = tick.channels[std::size_t(index)];
        const bool given = tick.forPlant && c.present && c.active && c.forPlant;
        if (given)
            m_handed.push_back(
                {{index, tick.utcMicros, c.ad, c.current, c.value, c.unit, c.loopClass, c.alarm},
                 false});
        else if (m_given[std::size_t(index)]) {
            Item ended;
            ended.sample.channel = index;
            ended.sample.utcMicros = tick.utcMicros;
            ended.ended = true;
            m_handed.push_back(std::move(ended));
        }
        m_given[std::size_t(index)] = given;
    }
    if (!m_handed.empty() && !m_notified && m_notify) {
        m_notified = true;
        m_notify();
    }
}

void SparkplugFeed::setNotify(std::function<void()> notify)
{
    QMutexLocker lock(&m_mutex);
    m_notify = std::move(notify);
    m_notified = false;
}

std::vector<SparkplugFeed::Item> SparkplugFeed::takeHanded()
{
    QMutexLocker lock(&m_mutex);
    std::vector<Item> handed;
    handed.swap(m_handed);
    m_notified = false;
    return handed;
}
