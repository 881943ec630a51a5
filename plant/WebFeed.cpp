#include "plant/WebFeed.h"

#include "core/ChannelRecording.h"
#include "core/Tick.h"

#include <algorithm>

WebFeed::WebFeed(std::array<const ChannelRecording *, kChannelCount> recordings, qint64 capacity)
    : m_sources(recordings), m_capacity(std::max<qint64>(1, capacity)),
      m_ring(std::size_t(m_capacity))
{
}

void WebFeed::take(const Tick &tick)
{
    WebTick kept;
    kept.utcMicros = tick.utcMicros;
    std::array<std::optional<WebRecording>, kChannelCount> renewed;
    for (std::size_t k = 0; k < kChannelCount; ++k) {
        const ChannelSample &c = tick.channels[k];
        WebTick::Channel &out = kept.channels[k];
        out = {c.present, c.ad, c.current, c.value, c.loopClass, c.alarm, -1};
        const ChannelRecording *source = m_sources[k];
        if (!source)
            continue;
        // The recording took its sample of this tick before us, on this thread: a count that
        // moved (or a new log) since the last tick means the sample is its last one.
        Seen &seen = m_seen[k];
        const quint64 epoch = source->epoch();
        const qint64 samples = source->samples();
        const bool took = c.present && source->isRecording() && samples > 0 &&
                          (epoch != seen.epoch || samples != seen.samples);
        if (took)
            out.index = samples - 1;
        if (took && seen.announced != epoch) {
            seen.announced = epoch;
            renewed[k] = WebRecording{0, samples, source->started()};
        }
        seen.epoch = epoch;
        seen.samples = samples;
    }

    std::lock_guard lock(m_lock);
    kept.number = m_count;
    m_ring[std::size_t(m_count % m_capacity)] = kept;
    ++m_count;
    for (std::size_t k = 0; k < kChannelCount; ++k) {
        if (tick.channels[k].present && m_units[k] != tick.channels[k].unit)
            m_units[k] = tick.channels[k].unit;
        WebRecording &r = m_recordings[k];
        if (renewed[k]) {
            r.version += 1;
            r.started = renewed[k]->started;
        }
        if (kept.channels[k].index >= 0)
            r.count = kept.channels[k].index + 1;
    }
}

qint64 WebFeed::count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

qint64 WebFeed::first() const
{
    std::lock_guard lock(m_lock);
    return std::max<qint64>(0, m_count - m_capacity);
}

std::vector<WebTick> WebFeed::since(qint64 from, qint64 max) const
{
    std::lock_guard lock(m_lock);
    const qint64 begin = std::max({from, qint64(0), m_count - m_capacity});
    const qint64 end = std::min(m_count, begin + std::max<qint64>(0, max));
    std::vector<WebTick> out;
    out.reserve(std::size_t(std::max<qint64>(0, end - begin)));
    for (qint64 n = begin; n < end; ++n)
        out.push_back(m_ring[std::size_t(n % m_capacity)]);
    return out;
}

WebRecording WebFeed::recording(int channel) const
{
    std::lock_guard lock(m_lock);
    return m_recordings.at(std::size_t(channel));
}

QString WebFeed::unit(int channel) const
{
    std::lock_guard lock(m_lock);
    return m_units.at(std::size_t(channel));
}
