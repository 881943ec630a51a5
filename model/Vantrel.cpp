#include "model/Vantrel.h"

#include <cstring>
#include <stdexcept>

namespace {

// The caller's text already shares the unit's nearly always: the copy would only count the
// reference up and down, two atomic operations a read.
void shareUnit(QString &into, const QString &unit)
{
    if (into.constData() != unit.constData() || into.size() != unit.size())
        into = unit;
}

} // namespace

Vantrel::Vantrel() = default;
Vantrel::Vantrel(const SampleConversion &conversion) : m_conversion(conversion) {}
Vantrel::~Vantrel() = default;

void Vantrel::clearLog()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_stamps.clear();
    m_whole.clear();
    m_count = 0;
    m_max = 0;
    m_units.clear();
    m_unitIndex.clear();
    m_lastUnit = 0;
}

void Vantrel::outOfRange()
{
    throw std::out_of_range("Subscript out of range");
}

const Vantrel::Entry *Vantrel::wholeAt(qint64 index) const
{
    const auto found = m_whole.find(index);
    return found == m_whole.end() ? nullptr : &found->second;
}

template <typename TimeAt>
void Vantrel::readLine(qint64 Index, TimeAt timeAt, double &aTimeStamp, qint16 &aBinaryValue,
                       double &aAnalogvalue, double &aRealValue, QString &aUnit) const
{
    if (m_conversion) {
        check(Index);
        if (Index < m_count) {
            if (const Entry *e = m_whole.empty() ? nullptr : wholeAt(Index)) {
                aTimeStamp = e->timeStamp;
                aBinaryValue = e->value;
                aAnalogvalue = e->analog;
                aRealValue = e->real;
                shareUnit(aUnit, m_units[e->unit]);
                return;
            }
            const quint8 v = byteAt(Index);
            aTimeStamp = timeAt(Index);
            aBinaryValue = v;
            aAnalogvalue = m_conversion->current(v);
            aRealValue = m_conversion->realValue(v);
            shareUnit(aUnit, m_conversion->unit());
            return;
        }
    }
    const Entry *e = m_conversion ? nullptr : entryAt(Index);
    if (!e) {
        aTimeStamp = 0;
        aBinaryValue = 0;
        aAnalogvalue = 0;
        aRealValue = 0;
        aUnit.clear();
        return;
    }
    aTimeStamp = e->timeStamp;
    aBinaryValue = e->value;
    aAnalogvalue = e->analog;
    aRealValue = e->real;
    shareUnit(aUnit, m_units[e->unit]);
}

void Vantrel::getLogLine(qint64 Index, double &aTimeStamp, qint16 &aBinaryValue,
                         double &aAnalogvalue, double &aRealValue, QString &aUnit) const
{
    readLine(
        Index, [this](qint64 i) { return m_stamps.at(i); }, aTimeStamp, aBinaryValue, aAnalogvalue,
        aRealValue, aUnit);
}

void Vantrel::Reader::getLogLine(qint64 Index, double &aTimeStamp, qint16 &aBinaryValue,
                                 double &aAnalogvalue, double &aRealValue, QString &aUnit)
{
    // Every entry passes the time reader, so that it keeps step with the index.
    m_log.readLine(
        Index, [this](qint64 i) { return m_times.at(i); }, aTimeStamp, aBinaryValue, aAnalogvalue,
        aRealValue, aUnit);
}

LogLine Vantrel::getLogLine(qint64 Index) const
{
    LogLine line;
    getLogLine(Index, line.aTimeStamp, line.aBinaryValue, line.aAnalogvalue, line.aRealValue,
               line.aUnit);
    return line;
}

quint32 Vantrel::unitIndex(const QString &unit)
{
    if (!m_units.empty() && m_units[m_lastUnit] == unit)
        return m_lastUnit;
    const auto found = m_unitIndex.constFind(unit);
    if (found != m_unitIndex.cend())
        return m_lastUnit = *found;
    m_lastUnit = quint32(m_units.size());
    m_units.push_back(unit);
    m_unitIndex.insert(unit, m_lastUnit);
    return m_lastUnit;
}

void Vantrel::addLogLine(double aTimeStamp, qint16 aBinaryValue, double aAnalogvalue,
                         double aRealValue, const QString &aUnit)
{
    const std::size_t block = std::size_t(m_count >> kBlockBits);
    const std::size_t at = std::size_t(m_count & (kBlockSize - 1));
    if (m_conversion) {
        if (block == m_bytes.size())
            m_bytes.push_back(std::make_unique_for_overwrite<quint8[]>(std::size_t(kBlockSize)));
        if (m_conversion->gives(aBinaryValue, aAnalogvalue, aRealValue, aUnit)) {
            m_bytes[block][at] = quint8(aBinaryValue);
        } else {
            m_bytes[block][at] = 0;
            m_whole[m_count] =
                Entry{aTimeStamp, aAnalogvalue, aRealValue, aBinaryValue, unitIndex(aUnit)};
        }
        m_stamps.append(aTimeStamp);
    } else {
        if (block == m_blocks.size())
            m_blocks.push_back(std::make_unique_for_overwrite<Entry[]>(std::size_t(kBlockSize)));
        m_blocks[block][at] =
            Entry{aTimeStamp, aAnalogvalue, aRealValue, aBinaryValue, unitIndex(aUnit)};
    }
    if (m_count == 0 || aBinaryValue > m_max)
        m_max = aBinaryValue;
    ++m_count;
}

qint64 Vantrel::memoryBytes() const
{
    qint64 bytes = qint64(m_blocks.size()) * kBlockSize * qint64(sizeof(Entry)) +
                   qint64(m_bytes.size()) * kBlockSize;
    bytes += m_stamps.memoryBytes();
    bytes += qint64(m_whole.size()) * qint64(sizeof(Entry) + 32);
    return bytes;
}
