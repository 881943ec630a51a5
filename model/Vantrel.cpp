#include "model/Vantrel.h"

#include <stdexcept>

Vantrel::Vantrel() = default;
Vantrel::~Vantrel() = default;

void Vantrel::clearLog()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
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

void Vantrel::getLogLine(qint64 Index, double &aTimeStamp, qint16 &aBinaryValue,
                         double &aAnalogvalue, double &aRealValue, QString &aUnit) const
{
    const Entry *e = entryAt(Index);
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
    if (block == m_blocks.size())
        m_blocks.push_back(std::make_unique_for_overwrite<Entry[]>(std::size_t(kBlockSize)));
    Entry &e = m_blocks[block][std::size_t(m_count & (kBlockSize - 1))];
    e = Entry{aTimeStamp, aAnalogvalue, aRealValue, aBinaryValue, unitIndex(aUnit)};
    if (m_count == 0 || aBinaryValue > m_max)
        m_max = aBinaryValue;
    ++m_count;
}
