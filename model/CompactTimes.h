#pragma once

#include <QtGlobal>

#include <memory>
#include <unordered_map>
#include <vector>

// The time stamps of a sample log in about five bits a sample, each read back to the bit.
//
// A stamp that the clock made (an OLE date of whole milliseconds, as toOleDate gives) is
// kept as its millisecond count; within a group of 128 samples each is the one before plus
// the group's step plus a nibble in -7..7, so a steady interval with a few milliseconds of
// jitter costs half a byte. Anything else (a jump of the clock, an hour of daylight saving,
// a stamp that is no whole millisecond) is kept whole beside them.
class CompactTimes
{
public:
    CompactTimes();
    ~CompactTimes();
    CompactTimes(const CompactTimes &) = delete;
    CompactTimes &operator=(const CompactTimes &) = delete;

    void append(double timeStamp);
    // The stamp of sample `index`, 0 <= index < count(). Walks at most 127 nibbles.
    double at(qint64 index) const;
    qint64 count() const { return m_count; }
    void clear();
    qint64 memoryBytes() const;

    // Reads stamps in order one step each, where at() walks its group every time.
    class Reader
    {
    public:
        explicit Reader(const CompactTimes &times) : m_times(times) {}
        double at(qint64 index);

    private:
        const CompactTimes &m_times;
        qint64 m_index = -1;
        qint64 m_key = 0;
        bool m_keyed = false;
    };

private:
    static constexpr int kGroupBits = 7;
    static constexpr qint64 kGroup = qint64(1) << kGroupBits;
    static constexpr int kBlockBits = 16; // samples per block of nibbles
    static constexpr quint8 kEscape = 15;

    struct Whole
    {
        double timeStamp;
        qint64 key; // its millisecond count, when it has one
        bool keyed;
    };

    quint8 nibble(qint64 index) const
    {
        const quint8 byte = m_nibbles[std::size_t(index >> kBlockBits)]
                                     [std::size_t((index & ((qint64(1) << kBlockBits) - 1)) >> 1)];
        return index & 1 ? byte >> 4 : byte & 0x0f;
    }
    void setNibble(qint64 index, quint8 value);
    // The key of `index` from the one before it; false when the stamp has none.
    bool step(qint64 index, qint64 &key, bool &keyed) const;
    void startOfGroup(qint64 index, qint64 &key, bool &keyed) const;

    std::vector<std::unique_ptr<quint8[]>> m_nibbles;
    std::vector<qint64> m_groupKeys;  // the first sample's key; escaped when it has none
    std::vector<qint16> m_groupSteps; // ms from one sample to the next in the group
    std::unordered_map<qint64, Whole> m_whole;
    qint64 m_count = 0;
    qint64 m_lastKey = 0;
    bool m_lastKeyed = false;
};
