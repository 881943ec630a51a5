#pragma once

#include "core/TickSink.h"
#include "plant/LineProtocol.h"

#include <QMutex>

#include <atomic>
#include <functional>
#include <vector>

// The historian's sink: on the sampling thread it copies the samples of each tick the plant
// is given (Tick::forPlant), of each present and active channel, and tells its writer once
// that some wait; it never waits for the writer, the disk or the network.
class HistorianFeed : public TickSink
{
public:
    QString sinkName() const override { return QStringLiteral("historian"); }
    void take(const Tick &tick) override;

    // Any thread; a tick sees it either way, as a whole.
    void setOn(bool on) { m_on = on; }
    bool isOn() const { return m_on; }
    // Called on the sampling thread when a sample waits and none did; empty: nobody is told.
    void setNotify(std::function<void()> notify);
    // What waits, oldest first; the next sample notifies again.
    std::vector<HistorianSample> takeHanded();

private:
    std::atomic<bool> m_on = false;
    QMutex m_mutex;
    std::vector<HistorianSample> m_handed;
    std::function<void()> m_notify;
    bool m_notified = false;
};
