/*
 * Copies what a tick holds of each channel that is present, active and forPlant into a sample and
 * hands it to the publisher. Samples need both m_on and m_samples, alarm events m_on alone.
 */
#include "core/PublishFeed.h"

#include "core/PublishPayload.h"
#include "core/Publisher.h"
#include "core/Tick.h"

void PublishFeed::take(const Tick &tick)
{
    if (!m_on || !m_samples)
        return;
    for (int index = 0; index < kChannelCount; ++index) {
        const ChannelSample &c = tick.channels[std::size_t(index)];
        if (!c.present || !c.active || !c.forPlant)
            continue;
        PublishedSample sample;
        sample.channel = index;
        sample.time = tick.time;
        sample.ad = c.ad;
        sample.current = c.current;
        sample.value = c.value;
        sample.unit = c.unit;
        sample.loopClass = c.loopClass;
        sample.alarm = c.alarm;
        m_publisher.hand(sample);
    }
}

void PublishFeed::take(const AlarmEvent &event)
{
    if (m_on)
        m_publisher.hand(event);
}
