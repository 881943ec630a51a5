#pragma once

#include "model/CompactTimes.h"
#include "model/SampleConversion.h"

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
// for its value as one byte and its time in about half a byte (CompactTimes), and works its
// current, engineering value and unit out again when read: a recording of weeks costs less
// than two bytes a sample. Any other sample is kept whole, as in a log made without.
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

    // Reads entries in order at less cost than getLogLine, which finds each time stamp
    // anew; any order still reads right. Valid while the log is neither cleared nor
    // destroyed.
    class Reader
    {
    public:
        explicit Reader(const Vantrel &log) : m_log(log), m_times(log.m_stamps) {}
        void getLogLine(qint64 Index, double &aTimeStamp, qint16 &aBinaryValue,
                        double &aAnalogvalue, double &aRealValue, QString &aUnit);

    private:
        const Vantrel &m_log;
        CompactTimes::Reader m_times;
    };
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
    template <typename TimeAt>
    void readLine(qint64 Index, TimeAt timeAt, double &aTimeStamp, qint16 &aBinaryValue,
                  double &aAnalogvalue, double &aRealValue, QString &aUnit) const;
    [[noreturn]] static void outOfRange();
    quint32 unitIndex(const QString &unit);

    // Without a conversion: every entry whole.
    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    // With one: a byte and a time a sample; the samples it does not give, whole.
    std::optional<SampleConversion> m_conversion;
    std::vector<std::unique_ptr<quint8[]>> m_bytes;
    CompactTimes m_stamps;
    std::unordered_map<qint64, Entry> m_whole;

    qint64 m_count = 0;
    qint16 m_max = 0;
    std::vector<QString> m_units;
    QHash<QString, quint32> m_unitIndex;
    quint32 m_lastUnit = 0;
};
