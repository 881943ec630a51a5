#pragma once

#include "core/Tick.h"
#include "core/TickSink.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class QThread;

// Feeds a sink that runs on a thread of its own (TickSink::Runs::OwnThread): take() on the
// sampling thread only queues a copy of the tick and never waits; the sink takes the
// queued ticks in order on its thread. A sink that falls behind by more than `bound` ticks
// (it stalls) loses the oldest ones beyond that, counted; what it throws is counted too.
// Either is told once, through `trouble`, from whichever thread it happens on.
class SinkQueue : public TickSink
{
public:
    // `thread` null: the sink takes each tick at once, on the caller's thread.
    SinkQueue(std::shared_ptr<TickSink> sink, QThread *thread,
              std::function<void(const QString &sink, const QString &what)> trouble,
              std::size_t bound);
    ~SinkQueue() override;
    SinkQueue(const SinkQueue &) = delete;
    SinkQueue &operator=(const SinkQueue &) = delete;

    QString sinkName() const override { return m_sink->sinkName(); }
    void take(const Tick &tick) override;

    // What has been queued reaches the sink; from its thread, done when it returns.
    void drain();
    qint64 dropped() const { return m_dropped.load(); }
    qint64 failed() const { return m_failed.load(); }

private:
    // One tick to the sink; what it throws is counted.
    void deliver(const Tick &tick);
    void tell(const QString &what);

    std::shared_ptr<TickSink> m_sink;
    std::function<void(const QString &, const QString &)> m_trouble;
    std::size_t m_bound;
    std::unique_ptr<QObject> m_home; // on the sink's thread: where the drains run
    QMutex m_mutex;
    std::deque<Tick> m_queue;
    bool m_posted = false;
    std::atomic<qint64> m_dropped = 0;
    std::atomic<qint64> m_failed = 0;
    std::atomic<bool> m_told = false;
};
