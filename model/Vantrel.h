#pragma once

#include "model/SampleConversion.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <unordered_map>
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
// entry. Any other index throws std::out_of_range and leaves the log as it was. An entry
// reads back exactly as it was appended.
//
// Entries are kept in fixed blocks, so appending never moves what is stored and costs the
// same at ten million samples as at ten; a unit text is held once per distinct unit.
//
// A log made with a channel's SampleConversion keeps each sample that the conversion gives
// for its value as one byte and its time, and works its current, engineering value and unit
// out again when read: a recording of days costs a few bytes a sample. Its times can go to
// a file as well (timesKeptIn), which leaves one byte a sample in memory. Any other sample
// is kept whole, as in a log made without.
class Vantrel
{
public:
    Vantrel();
    explicit Vantrel(const SampleConversion &conversion);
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
        if (m_conversion) {
            check(Index);
            if (Index == m_count)
                return 0;
            if (!m_whole.empty())
                if (const Entry *e = wholeAt(Index))
                    return e->value;
            return byteAt(Index);
        }
        const Entry *e = entryAt(Index);
        return e ? e->value : 0;
    }
    double getAnalogValue(qint64 Index) const
    {
        if (m_conversion) {
            check(Index);
            if (Index == m_count)
                return 0;
            if (!m_whole.empty())
                if (const Entry *e = wholeAt(Index))
                    return e->analog;
            return m_conversion->current(byteAt(Index));
        }
        const Entry *e = entryAt(Index);
        return e ? e->analog : 0;
    }
    // The largest A/D value of the samples, kept as they arrive; 0 for an empty log.
    qint16 maxWaarde() const { return m_count ? m_max : 0; }

    // The conversion the log was made with, if any.
    const SampleConversion *conversion() const { return m_conversion ? &*m_conversion : nullptr; }

    // The times of samples [0, count) are in `file` now, 8 bytes each in the order appended
    // (as the journal writes them): their memory is given back, and they are read from the
    // file when asked for. For a log made with a conversion; `count` only grows.
    void timesKeptIn(const QString &file, qint64 count);
    // Bytes of memory the samples take (for the benchmarks of memory).
    qint64 memoryBytes() const;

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
        check(index);
        if (index == m_count)
            return nullptr;
        return &m_blocks[std::size_t(index >> kBlockBits)][std::size_t(index & (kBlockSize - 1))];
    }
    void check(qint64 index) const
    {
        if (index < 0 || index > m_count)
            outOfRange();
    }
    quint8 byteAt(qint64 index) const
    {
        return m_bytes[std::size_t(index >> kBlockBits)][std::size_t(index & (kBlockSize - 1))];
    }
    const Entry *wholeAt(qint64 index) const;
    double timeAt(qint64 index) const;
    [[noreturn]] static void outOfRange();
    quint32 unitIndex(const QString &unit);

    // Without a conversion: every entry whole.
    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    // With one: a byte and a time a sample; the samples it does not give, whole.
    std::optional<SampleConversion> m_conversion;
    std::vector<std::unique_ptr<quint8[]>> m_bytes;
    std::vector<std::unique_ptr<double[]>> m_times; // null where the file holds them
    std::unordered_map<qint64, Entry> m_whole;
    mutable QFile m_timeFile;
    qint64 m_timesInFile = 0;

    qint64 m_count = 0;
    qint16 m_max = 0;
    std::vector<QString> m_units;
    QHash<QString, quint32> m_unitIndex;
    quint32 m_lastUnit = 0;
};
