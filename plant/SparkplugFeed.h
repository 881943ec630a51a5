#pragma once

#include "core/TickSink.h"
#include "model/Module1.h"
#include "plant/LineProtocol.h"

#include <QMutex>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The Sparkplug node's sink: on the sampling thread it copies the samples of each tick the
// plant is given (Tick::forPlant, each present and active channel's), and marks where a
// channel's samples stop while it is on (the end of its run, or the channel switched off),
// in the order of the ticks; it tells its node once that something waits, and never waits.
class SparkplugFeed : public TickSink
{
public:
    struct Item
    {
        HistorianSample sample; // with `ended`, only its channel and utcMicros count
        bool ended = false;     // the channel's samples stopped at this tick
    };

    QString sinkName() const override { return QStringLiteral("sparkplug"); }
    void take(const Tick &tick) override;

    // Any thread; a tick sees it either way, as a whole. Switched on, no channel is taken
    // to have been published before.
    void setOn(bool on) { m_on = on; }
    bool isOn() const { return m_on; }
    // Called on the sampling thread when an item waits and none did; empty: nobody is told.
    void setNotify(std::function<void()> notify);
    // What waits, oldest first; the next item notifies again.
    std::vector<Item> takeHanded();

private:
    std::atomic<bool> m_on = false;
    QMutex m_mutex;
    std::vector<Item> m_handed;
    std::function<void()> m_notify;
    bool m_notified = false;
    // The sampling thread's: whose samples the last tick gave.
    std::array<bool, kChannelCount> m_given{};
};
