#pragma once

#include "core/AlarmEvent.h"
#include "core/TickSink.h"

class Publisher;

// The publisher's sink: on the sampling thread it hands every tick's sample of each active
// channel, and every alarm event, to the publisher (which keeps them in its outbox on a
// thread of its own, without the tick waiting). It is switched on and off between two
// ticks, on the sampling thread, so that what is published begins and ends with a tick,
// and with the same ticks as whatever else is switched with it.
class PublishFeed : public TickSink
{
public:
    // `samplesAlways`: the samples go whenever the feed is on; otherwise only while
    // setSamples(true) too (the logger's runs).
    PublishFeed(Publisher &publisher, bool samplesAlways)
        : m_publisher(publisher), m_samples(samplesAlways)
    {
    }

    QString sinkName() const override { return QStringLiteral("publisher"); }
    void take(const Tick &tick) override;
    // On the sampling thread, where the alarm monitor tells its events.
    void take(const AlarmEvent &event);

    // On the sampling thread. On: publishing is set up; the alarm events go.
    void setOn(bool on) { m_on = on; }
    void setSamples(bool on) { m_samples = on; }

private:
    Publisher &m_publisher;
    bool m_on = false;
    bool m_samples;
};
