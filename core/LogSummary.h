#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class Vantrel;

// Lowest and highest A/D value over aligned blocks of a sample log, kept
// level by level (blocks of 16, 256, 4096, ... samples) as the log grows, so the range of
// any stretch of the log costs a few dozen reads however long the stretch is.
//
// The summary follows one log: sync() takes in the samples appended since the last call.
// It starts over by itself when it is handed another log object or a shorter log; a log
// that was replaced or cleared and has grown again must be announced with clear().
class LogSummary
{
public:
    struct Range
    {
        qint16 minValue;
        qint16 maxValue;
    };

    // The range of no samples: merging it into another range changes nothing.
    static Range none();
    static void merge(Range &into, const Range &r);

    void clear();
    void sync(const Vantrel &log);
    qint64 count() const { return m_count; }

    // The range over samples [first, last), 0 <= first < last <= count().
    Range query(const Vantrel &log, qint64 first, qint64 last) const;

    // The last sample of [first, last) whose A/D value is above (below) `threshold`, or -1
    // when there is none; 0 <= first <= last <= count(). A descent through the blocks: a
    // few hundred reads however long the stretch is.
    qint64 lastAbove(const Vantrel &log, qint64 first, qint64 last, qint16 threshold) const;
    qint64 lastBelow(const Vantrel &log, qint64 first, qint64 last, qint16 threshold) const;

private:
    static constexpr int kFanBits = 4;
    static constexpr qint64 kFan = qint64(1) << kFanBits;

    void append(qint16 value);
    template <typename BlockHit, typename ValueHit>
    qint64 lastWhere(const Vantrel &log, qint64 first, qint64 last, BlockHit blockHit,
                     ValueHit valueHit) const;

    // A level's ranges in chunks that are never moved: growing costs no copy and leaves no
    // spare capacity behind, so the summary stays a quarter byte a sample.
    class Level
    {
    public:
        qint64 size() const { return m_size; }
        Range &operator[](qint64 i)
        {
            return m_chunks[std::size_t(i >> kChunkBits)][std::size_t(i & (kChunk - 1))];
        }
        const Range &operator[](qint64 i) const
        {
            return m_chunks[std::size_t(i >> kChunkBits)][std::size_t(i & (kChunk - 1))];
        }
        void push_back(const Range &r);

    private:
        static constexpr int kChunkBits = 12;
        static constexpr qint64 kChunk = qint64(1) << kChunkBits;
        std::vector<std::unique_ptr<Range[]>> m_chunks;
        qint64 m_size = 0;
    };
    // m_levels[k] holds blocks of kFan^(k+1) samples. A block is complete once all of its
    // samples are in; only complete blocks are ever read.
    std::vector<Level> m_levels;
    const Vantrel *m_log = nullptr;
    qint64 m_count = 0;
};
