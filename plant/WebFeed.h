#pragma once

#include "core/Alarm.h"
#include "core/LoopHealth.h"
#include "core/TickSink.h"
#include "model/Module1.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <mutex>
#include <vector>

class ChannelRecording;

// One tick as the web view keeps it.
struct WebTick
{
    struct Channel
    {
        bool present = false;
        qint16 ad = 0;
        double current = 0;
        double value = 0;
        LoopClass loopClass = LoopClass::Measuring;
        ChannelAlarm alarm = ChannelAlarm::None;
        qint64 index = -1; // of this sample in the channel's recording; -1: not recorded
    };
    qint64 number = 0; // counted by the feed from 0
    qint64 utcMicros = 0;
    std::array<Channel, kChannelCount> channels{};
};

// A channel's recording as the feed last saw it. `version` grows whenever a recording
// starts or its log is replaced (a rotation): the page then reloads that trend.
struct WebRecording
{
    quint64 version = 0;
    qint64 count = 0;
    QDateTime started; // invalid until a recording took a sample while fed
};

// The web view's sink on the sampling thread: each tick goes into a ring of the last
// `capacity` ticks under a short lock, and nothing else happens there (the server's threads
// copy out of the ring). It must be added after the recordings' own sinks (Engine::addSink
// does so), so that a recording has already taken the tick: its count then tells the
// sample's index. Every tick is kept, whether the plant is given it or not (Tick::forPlant):
// a live view shows what is measured. The feed wakes nobody; the server looks at count()
// every WebServer::kEventSpacingMs.
class WebFeed : public TickSink
{
public:
    static constexpr qint64 kCapacity = 65536;

    explicit WebFeed(std::array<const ChannelRecording *, kChannelCount> recordings,
                     qint64 capacity = kCapacity);

    QString sinkName() const override { return QStringLiteral("web view"); }
    void take(const Tick &tick) override;

    // Ticks taken so far; the last one's number is count() - 1.
    qint64 count() const;
    // The oldest tick still held (count() when none is).
    qint64 first() const;
    // The held ticks from number `from` on, at most `max` of them, oldest first; `from` below
    // first() starts at first().
    std::vector<WebTick> since(qint64 from, qint64 max) const;
    WebRecording recording(int channel) const;
    // The unit of the channel's last sample (empty before one).
    QString unit(int channel) const;

private:
    struct Seen
    {
        quint64 epoch = 0;
        qint64 samples = 0;
        quint64 announced = ~quint64(0); // the epoch last told as a new recording
    };

    const std::array<const ChannelRecording *, kChannelCount> m_sources;
    const qint64 m_capacity;
    std::array<Seen, kChannelCount> m_seen{}; // the sampling thread's
    mutable std::mutex m_lock;
    std::vector<WebTick> m_ring;
    qint64 m_count = 0;
    std::array<WebRecording, kChannelCount> m_recordings{};
    std::array<QString, kChannelCount> m_units;
};
