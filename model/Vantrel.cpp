#include "model/Vantrel.h"

#include <cstring>
#include <stdexcept>

Vantrel::Vantrel() = default;
Vantrel::Vantrel(const SampleConversion &conversion) : m_conversion(conversion) {}
Vantrel::~Vantrel() = default;

void Vantrel::clearLog()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_times.clear();
    m_times.shrink_to_fit();
    m_whole.clear();
    m_timeFile.close();
    m_timesInFile = 0;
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

double Vantrel::timeAt(qint64 index) const
{
    const std::size_t block = std::size_t(index >> kBlockBits);
    if (block < m_times.size() && m_times[block])
        return m_times[block][std::size_t(index & (kBlockSize - 1))];
    double t = 0;
    if (m_timeFile.seek(index * qint64(sizeof t)) &&
        m_timeFile.read(reinterpret_cast<char *>(&t), sizeof t) == qint64(sizeof t))
        return t;
    return 0; // the file was taken away: no time to give
}

void Vantrel::getLogLine(qint64 Index, double &aTimeStamp, qint16 &aBinaryValue,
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
                aUnit = m_units[e->unit];
                return;
            }
            const quint8 v = byteAt(Index);
            aTimeStamp = timeAt(Index);
            aBinaryValue = v;
            aAnalogvalue = m_conversion->current(v);
            aRealValue = m_conversion->realValue(v);
            aUnit = m_conversion->unit();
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
    aUnit = m_units[e->unit];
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
        if (block == m_bytes.size()) {
            m_bytes.push_back(std::make_unique_for_overwrite<quint8[]>(std::size_t(kBlockSize)));
            m_times.push_back(std::make_unique_for_overwrite<double[]>(std::size_t(kBlockSize)));
        }
        if (m_conversion->gives(aBinaryValue, aAnalogvalue, aRealValue, aUnit)) {
            m_bytes[block][at] = quint8(aBinaryValue);
        } else {
            m_bytes[block][at] = 0;
            m_whole[m_count] =
                Entry{aTimeStamp, aAnalogvalue, aRealValue, aBinaryValue, unitIndex(aUnit)};
        }
        m_times[block][at] = aTimeStamp;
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

void Vantrel::timesKeptIn(const QString &file, qint64 count)
{
    if (!m_conversion || count <= m_timesInFile)
        return;
    if (m_timeFile.fileName() != file) {
        m_timeFile.close();
        m_timeFile.setFileName(file);
    }
    if (!m_timeFile.isOpen() && !m_timeFile.open(QIODevice::ReadOnly))
        return; // without the file they stay in memory
    m_timesInFile = std::min(count, m_count);
    // Whole blocks only, and never the one still growing.
    const std::size_t done = std::size_t(m_timesInFile >> kBlockBits);
    for (std::size_t b = 0; b < done && b < m_times.size(); ++b)
        m_times[b].reset();
}

qint64 Vantrel::memoryBytes() const
{
    qint64 bytes = qint64(m_blocks.size()) * kBlockSize * qint64(sizeof(Entry)) +
                   qint64(m_bytes.size()) * kBlockSize;
    for (const auto &t : m_times)
        bytes += t ? kBlockSize * qint64(sizeof(double)) : 0;
    bytes += qint64(m_whole.size()) * qint64(sizeof(Entry) + 32);
    return bytes;
}
