#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// One sample of a recording.
struct LogLine
{
    double aTimeStamp = 0;   // OLE Automation date, local time
    qint16 aBinaryValue = 0; // raw A/D value
    double aAnalogvalue = 0; // loop current in mA
    double aRealValue = 0;   // engineering value
    QString aUnit;
};

// The sample log of one recording. With n samples appended since the last reset,
// getUBound() is n, entries 0..n-1 hold the samples in order and entry n reads as an empty
// entry. Any other index throws std::out_of_range and leaves the log as it was.
//
// Entries are kept in fixed blocks, so appending never moves what is stored and costs the
// same at ten million samples as at ten; a unit text is held once per distinct unit.
class Vantrel
{
public:
    Vantrel();
    ~Vantrel();
    Vantrel(const Vantrel &) = delete;
    Vantrel &operator=(const Vantrel &) = delete;

    void clearLog();

    void getLogLine(qint64 Index, double &aTimeStamp, qint16 &aBinaryValue, double &aAnalogvalue,
                    double &aRealValue, QString &aUnit) const;
    LogLine getLogLine(qint64 Index) const;
    void addLogLine(double aTimeStamp, qint16 aBinaryValue, double aAnalogvalue, double aRealValue,
                    const QString &aUnit);
    qint64 getUBound() const { return m_count; }
    qint16 getWaarde(qint64 Index) const
    {
        const Entry *e = entryAt(Index);
        return e ? e->value : 0;
    }
    double getAnalogValue(qint64 Index) const
    {
        const Entry *e = entryAt(Index);
        return e ? e->analog : 0;
    }

    // The largest A/D value of the samples, kept as they arrive; 0 for an empty log.
    qint16 maxWaarde() const { return m_count ? m_max : 0; }

private:
    struct Entry
    {
        double timeStamp;
        double analog;
        double real;
        qint16 value;
        quint32 unit;
    };
    static constexpr int kBlockBits = 16;
    static constexpr qint64 kBlockSize = qint64(1) << kBlockBits;

    // Null for the empty entry at index n; throws for an index outside 0..n. Inline: the
    // graph and the export read the log sample by sample.
    const Entry *entryAt(qint64 index) const
    {
        if (index < 0 || index > m_count)
            outOfRange();
        if (index == m_count)
            return nullptr;
        return &m_blocks[std::size_t(index >> kBlockBits)][std::size_t(index & (kBlockSize - 1))];
    }
    [[noreturn]] static void outOfRange();
    quint32 unitIndex(const QString &unit);

    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    qint64 m_count = 0;
    qint16 m_max = 0;
    std::vector<QString> m_units;
    QHash<QString, quint32> m_unitIndex;
    quint32 m_lastUnit = 0;
};
