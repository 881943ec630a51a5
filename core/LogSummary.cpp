#include "core/LogSummary.h"

#include "model/Vantrel.h"

#include <algorithm>
#include <limits>

LogSummary::Range LogSummary::none()
{
    return {std::numeric_limits<qint16>::max(), std::numeric_limits<qint16>::min()};
}

void LogSummary::merge(Range &into, const Range &r)
{
    into.minValue = std::min(into.minValue, r.minValue);
    into.maxValue = std::max(into.maxValue, r.maxValue);
}

void LogSummary::clear()
{
    m_levels.clear();
    m_log = nullptr;
    m_count = 0;
}

void LogSummary::sync(const Vantrel &log)
{
    if (&log != m_log || log.getUBound() < m_count) {
        clear();
        m_log = &log;
    }
    for (qint64 i = m_count, n = log.getUBound(); i < n; ++i)
        append(log.getWaarde(i));
}

void LogSummary::Level::push_back(const Range &r)
{
    if ((m_size >> kChunkBits) == qint64(m_chunks.size()))
        m_chunks.push_back(std::make_unique_for_overwrite<Range[]>(std::size_t(kChunk)));
    (*this)[m_size++] = r;
}

void LogSummary::append(qint16 value)
{
    Range r{value, value};
    qint64 child = m_count;
    for (std::size_t level = 0;; ++level) {
        if (level == m_levels.size())
            m_levels.emplace_back();
        Level &blocks = m_levels[level];
        const qint64 block = child >> kFanBits;
        if (block == blocks.size())
            blocks.push_back(r);
        else
            merge(blocks[block], r);
        // A block passes itself up only once complete, so every block above holds complete
        // children and is complete with its last one.
        if ((child & (kFan - 1)) != kFan - 1)
            break;
        r = blocks[block];
        child = block;
    }
    ++m_count;
}

LogSummary::Range LogSummary::query(const Vantrel &log, qint64 first, qint64 last) const
{
    Range r = none();

    // Walk up from single samples: at each level take the units that stick out of the next
    // level's alignment at both ends, then go on with the aligned middle one level higher.
    int level = -1; // -1: single samples; k: m_levels[k]
    int shift = 0;  // log2 of the unit at this level
    qint64 lo = first;
    qint64 hi = last;
    auto take = [&](qint64 at) {
        if (level < 0) {
            const qint16 v = log.getWaarde(at);
            merge(r, Range{v, v});
        } else {
            merge(r, m_levels[std::size_t(level)][at >> shift]);
        }
    };
    while (lo < hi) {
        const qint64 unit = qint64(1) << shift;
        if (std::size_t(level + 1) >= m_levels.size()) {
            for (; lo < hi; lo += unit)
                take(lo);
            break;
        }
        const qint64 alignMask = (qint64(1) << (shift + kFanBits)) - 1;
        for (; lo < hi && (lo & alignMask) != 0; lo += unit)
            take(lo);
        while (lo < hi && (hi & alignMask) != 0) {
            hi -= unit;
            take(hi);
        }
        ++level;
        shift += kFanBits;
    }
    return r;
}

// From the right, each time the largest block that ends where the search stands and lies
// within the stretch: one without a hit is passed over, one with a hit is searched through
// its own parts, so the search never leaves it again.
template <typename BlockHit, typename ValueHit>
qint64 LogSummary::lastWhere(const Vantrel &log, qint64 first, qint64 last, BlockHit blockHit,
                             ValueHit valueHit) const
{
    int ceiling = int(m_levels.size()) - 1; // the highest level a block may come from
    qint64 at = last;
    while (at > first) {
        int level = -1; // -1: a single sample
        while (level < ceiling) {
            const qint64 size = qint64(1) << ((level + 2) * kFanBits);
            if ((at & (size - 1)) != 0 || at - size < first)
                break;
            ++level;
        }
        if (level < 0) {
            if (valueHit(log.getWaarde(at - 1)))
                return at - 1;
            --at;
            continue;
        }
        // Complete, as it ends at or before count().
        const int shift = (level + 1) * kFanBits;
        if (blockHit(m_levels[std::size_t(level)][(at - 1) >> shift]))
            ceiling = level - 1;
        else
            at -= qint64(1) << shift;
    }
    return -1;
}

qint64 LogSummary::lastAbove(const Vantrel &log, qint64 first, qint64 last, qint16 threshold) const
{
    return lastWhere(
        log, first, last, [&](const Range &r) { return r.maxValue > threshold; },
        [&](qint16 v) { return v > threshold; });
}

qint64 LogSummary::lastBelow(const Vantrel &log, qint64 first, qint64 last, qint16 threshold) const
{
    return lastWhere(
        log, first, last, [&](const Range &r) { return r.minValue < threshold; },
        [&](qint16 v) { return v < threshold; });
}
