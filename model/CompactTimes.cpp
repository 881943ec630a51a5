/*
 * Packs a growing series of time stamps by storing how far each millisecond key strays from the
 * expected one. append() writes the nibbles in index order, and step() replays them, both for the
 * random access of at() and for the sequential Reader. Each group starts from an absolute key,
 * which bounds the walk, and stamps that cannot be rebuilt to the bit go into a map by index.
 */
#include "model/CompactTimes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr qint64 kMsPerDayWhole = 86400000;

// The stamp toOleDate gives for a millisecond count since the OLE epoch, the same way.
double stampOf(qint64 key)
{
    return double(key / kMsPerDayWhole) + double(key % kMsPerDayWhole) / kMsPerDay;
}

bool sameBits(double a, double b)
{
    // Comparing with == would take -0.0 for 0.0, and the sign would be lost on reading back.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool keyOf(double timeStamp, qint64 &key)
{
    // Written as a negation so that NaN is refused too.
    if (!(timeStamp >= 0 && timeStamp < 2958466.0))
        return false;
    const double days = std::floor(timeStamp);
    const qint64 ms = std::llround((timeStamp - days) * kMsPerDay);
    // A fraction just below midnight can round up to a full day, which is no valid time within
    // this day.
    if (ms >= kMsPerDayWhole)
        return false;
    key = qint64(days) * kMsPerDayWhole + ms;
    return sameBits(stampOf(key), timeStamp);
}

} // namespace

CompactTimes::CompactTimes() = default;
CompactTimes::~CompactTimes() = default;

void CompactTimes::clear()
{
    m_nibbles.clear();
    m_nibbles.shrink_to_fit();
    m_groupKeys.clear();
    m_groupKeys.shrink_to_fit();
    m_groupSteps.clear();
    m_groupSteps.shrink_to_fit();
    m_whole.clear();
    m_count = 0;
    m_lastKey = 0;
    m_lastKeyed = false;
}

void CompactTimes::setNibble(qint64 index, quint8 value)
{
    // Two samples share a byte, the even index in the low half: index 5 is the high half of byte
    // 2.
    quint8 &byte = m_nibbles[std::size_t(index >> kBlockBits)]
                            [std::size_t((index & ((qint64(1) << kBlockBits) - 1)) >> 1)];
    byte = index & 1 ? quint8((byte & 0x0f) | (value << 4)) : quint8((byte & 0xf0) | value);
}

void CompactTimes::append(double timeStamp)
{
    const qint64 index = m_count;
    // True at index 0, 65536 and so on, when the last block is full.
    if ((index >> kBlockBits) == qint64(m_nibbles.size()))
        m_nibbles.push_back(std::make_unique<quint8[]>(std::size_t(1) << (kBlockBits - 1)));
    qint64 key = 0;
    const bool keyed = keyOf(timeStamp, key);
    const qint64 inGroup = index & (kGroup - 1);
    bool escaped = true;
    if (inGroup == 0) {
        // Real keys are never negative, so the minimum can mark a group whose first stamp has
        // none.
        m_groupKeys.push_back(keyed ? key : std::numeric_limits<qint64>::min());
        m_groupSteps.push_back(0);
        escaped = !keyed;
    } else if (keyed && m_lastKeyed) {
        qint16 &groupStep = m_groupSteps.back();
        // The second sample alone sets the step. Keys 1000, 1100, 1203 give step 100, then offsets
        // 0 and 3, stored as 7 and 10.
        if (inGroup == 1 && key - m_lastKey >= 0 && key - m_lastKey <= 32767)
            groupStep = qint16(key - m_lastKey);
        const qint64 off = key - m_lastKey - groupStep;
        if (off >= -7 && off <= 7) {
            setNibble(index, quint8(off + 7));
            escaped = false;
        }
    }
    if (escaped) {
        setNibble(index, kEscape);
        // The key is kept with the stamp so that the next sample can count on from it after a
        // jump.
        m_whole.emplace(index, Whole{timeStamp, key, keyed});
    }
    m_lastKey = key;
    m_lastKeyed = keyed;
    ++m_count;
}

void CompactTimes::startOfGroup(qint64 index, qint64 &key, bool &keyed) const
{
    key = m_groupKeys[std::size_t(index >> kGroupBits)];
    keyed = key != std::numeric_limits<qint64>::min();
}

bool CompactTimes::step(qint64 index, qint64 &key, bool &keyed) const
{
    const quint8 n = nibble(index);
    if (n == kEscape) {
        const Whole &w = m_whole.at(index);
        key = w.key;
        keyed = w.keyed;
        return false;
    }
    // A nibble other than the escape is written only after a keyed sample, so `key` is valid here.
    key += m_groupSteps[std::size_t(index >> kGroupBits)] + qint64(n) - 7;
    keyed = true;
    return true;
}

double CompactTimes::at(qint64 index) const
{
    const qint64 first = index & ~(kGroup - 1);
    qint64 key = 0;
    bool keyed = false;
    startOfGroup(first, key, keyed);
    // The first key comes from the group table, so index 300 starts at 256 and takes 44 steps.
    for (qint64 i = first + 1; i <= index; ++i)
        step(i, key, keyed);
    if (nibble(index) == kEscape || (index == first && !keyed))
        return m_whole.at(index).timeStamp;
    return stampOf(key);
}

double CompactTimes::Reader::at(qint64 index)
{
    if (index != m_index + 1 || (index & (kGroup - 1)) == 0) {
        if (index != m_index + 1) {
            // Out of order: from the start of the group, then one step at a time again.
            m_index = index;
            const double t = m_times.at(index);
            // Recovers the key from the stamp, so that the next index in order can go on with a
            // single step.
            m_keyed = keyOf(t, m_key);
            return t;
        }
        m_index = index;
        m_times.startOfGroup(index, m_key, m_keyed);
        return m_keyed ? stampOf(m_key) : m_times.m_whole.at(index).timeStamp;
    }
    m_index = index;
    if (!m_times.step(index, m_key, m_keyed))
        return m_times.m_whole.at(index).timeStamp;
    return stampOf(m_key);
}

qint64 CompactTimes::memoryBytes() const
{
    // Blocks count in full even when partly filled: a single sample already accounts for 32768
    // bytes here.
    return qint64(m_nibbles.size()) * (qint64(1) << (kBlockBits - 1)) +
           qint64(m_groupKeys.capacity() * sizeof(qint64)) +
           qint64(m_groupSteps.capacity() * sizeof(qint16)) +
           qint64(m_whole.size()) * qint64(sizeof(Whole) + 32);
}
