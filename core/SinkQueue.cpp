/*
 * Hands ticks to a sink on its own thread through a bounded queue. take() queues under the mutex
 * and has drain() run on the thread of m_home; drain() passes the batch to deliver(), which
 * catches what the sink throws. Without a thread, take() delivers directly.
 */
#include "core/SinkQueue.h"

#include "core/ThreadHandOff.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <exception>
#include <utility>

SinkQueue::SinkQueue(std::shared_ptr<TickSink> sink, QThread *thread,
                     std::function<void(const QString &, const QString &)> trouble,
                     std::size_t bound)
    : m_sink(std::move(sink)), m_trouble(std::move(trouble)), m_bound(bound > 0 ? bound : 1)
{
    if (thread) {
        m_home = std::make_unique<QObject>();
        m_home->moveToThread(thread);
    }
}

SinkQueue::~SinkQueue()
{
    if (!m_home)
        return;
    // What is queued still goes; then the home goes on its own thread.
    QObject *home = m_home.release();
    if (home->thread()->isRunning()) {
        runThere(
            home, [this] { drain(); }, true);
        home->deleteLater();
    } else {
        drain();
        delete home;
    }
}

void SinkQueue::take(const Tick &tick)
{
    if (!m_home) {
        deliver(tick);
        return;
    }
    bool post = false;
    bool overflowed = false;
    {
        QMutexLocker lock(&m_mutex);
        m_queue.push_back(tick);
        if (m_queue.size() > m_bound) {
            m_queue.pop_front();
            overflowed = true;
        }
        // A drain already posted picks this tick up too: three ticks taken before it runs post it
        // once.
        post = !std::exchange(m_posted, true);
    }
    if (overflowed) {
        ++m_dropped;
        tell(QStringLiteral("it fell behind by %1 ticks; older ticks are dropped").arg(m_bound));
    }
    if (post)
        runThere(m_home.get(), [this] { drain(); });
}

void SinkQueue::drain()
{
    std::deque<Tick> ticks;
    {
        QMutexLocker lock(&m_mutex);
        // Swapping under the lock lets the sink work without it, so a slow sink does not hold
        // take() up. m_posted falls under the same lock, so a tick queued after the swap posts a
        // new drain.
        ticks.swap(m_queue);
        m_posted = false;
    }
    for (const Tick &tick : ticks)
        deliver(tick);
}

void SinkQueue::deliver(const Tick &tick)
{
    try {
        m_sink->take(tick);
    } catch (const std::exception &e) {
        ++m_failed;
        tell(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ++m_failed;
        tell(QStringLiteral("an unknown error"));
    }
}

void SinkQueue::tell(const QString &what)
{
    // One flag serves drops and failures: the first of either is reported, later ones are only
    // counted.
    if (!m_told.exchange(true) && m_trouble)
        m_trouble(m_sink->sinkName(), what);
}
