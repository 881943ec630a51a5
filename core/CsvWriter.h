#pragma once

#include "core/StampText.h"
#include "model/CsvForm.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QIODevice;
class Vantrel;

// The lines of a recorder's CSV file, one per sample:
//   index;"general date";A/D value;current;engineering value;unit CR LF
// numbers in the locale's general form, 8-bit text in the locale's encoding. The form says
// how the stamp is written and whether a header row (headerLine()) comes first.
// A unit holding ';', '"', CR or LF is written as one quoted field with doubled quotes so
// the line keeps its six fields; every other unit is written as it is.
//
// Lines gather in the writer's buffer until the caller takes them (text(), clear()).
class CsvWriter
{
public:
    explicit CsvWriter(const QLocale &locale, const CsvForm &form = {});

    // The header row: the workbook's column names, ';' between them, CR LF.
    static QByteArray headerLine();
    // Puts the header row into the buffer.
    void addHeaderLine();

    // One sample of a log, as addLines takes them.
    struct Sample
    {
        double timeStamp;
        double current;
        double realValue;
        qint16 value;
    };

    void addLine(qint64 index, double timeStamp, qint16 value, double current, double realValue,
                 const QString &unit)
    {
        const Sample sample{timeStamp, current, realValue, value};
        addLines(index, &sample, 1, unit);
    }
    // The lines of `count` samples of one unit, indices from `firstIndex` on.
    void addLines(qint64 firstIndex, const Sample *samples, std::size_t count, const QString &unit);

    std::string_view text() const { return {m_data.get(), m_size}; }
    void clear() { m_size = 0; }

    // The buffer's memory, to be written elsewhere while the next lines go into `other`'s
    // (which then holds the lines made so far, now taken away and empty).
    struct Buffer
    {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    void swapBuffer(Buffer &other);

    static QString unitField(const QString &unit);

    // True when numbers are written without QString: the locale's general form is plain
    // to_chars text with its separator's bytes, checked when the writer is made.
    bool hasFastNumbers() const { return m_fastNumbers; }

private:
    // Texts are copied in whole blocks, so each keeps room up to its next block.
    static constexpr std::size_t kBlock = 16;
    static constexpr std::size_t padded(std::size_t size)
    {
        return (size + kBlock - 1) / kBlock * kBlock;
    }
    // The text of a number on the fast path: at most 22 characters and a separator of up to
    // kSeparatorBytes in place of one of them.
    static constexpr std::size_t kSeparatorBytes = 8;
    static constexpr std::size_t kNumberBytes = 32;
    static_assert(kNumberBytes >= 22 + kSeparatorBytes);
    struct Number // all zero: not made yet
    {
        double value;
        quint8 size;
        char text[kNumberBytes];
    };
    struct FreeNumbers
    {
        void operator()(Number *numbers) const { std::free(numbers); }
    };
    // "A/D value;current;engineering value;unit CR LF" of one A/D value in the unit of
    // `unitEpoch`; longer ones are not kept.
    static constexpr std::size_t kRestBytes = 32;
    struct alignas(64) Rest
    {
        // The bits of the numbers: the same bits are the same text.
        quint64 current = 0;
        quint64 realValue = 0;
        quint32 unitEpoch = 0; // 0: none yet
        quint32 size = 0;
        char text[kRestBytes];
    };
    static_assert(sizeof(Rest) == 64 && kRestBytes == 2 * kBlock);

    char *reserve(std::size_t bytes);
    void grow(std::size_t bytes);
    std::string_view number(double value);
    std::string_view makeRest(qint16 value, double current, double realValue);
    void setStamp(double timeStamp);
    void setUnit(const QString &unit);
    void setIndex(qint64 index);
    template <bool CountedIndex>
    void addRun(qint64 firstIndex, const Sample *samples, std::size_t count);

    QLocale m_locale;
    bool m_fastNumbers = false;
    std::string m_separator; // the locale's decimal separator as 8-bit text
    StampText m_stamp;
    // The general form of k / 10 for |k| < kCacheHalf: the values the recorder stores.
    // Zeroed memory from calloc, so only the pages of the values met are ever touched.
    static constexpr qint64 kCacheHalf = 16384;
    std::unique_ptr<Number, FreeNumbers> m_numbers;
    char m_numberText[kNumberBytes];
    std::string m_longNumber;

    // The index from line to line from 100 up to kCountedEnd: the text of index / 100,
    // copied whole, then its last two digits, which count on.
    static constexpr qint64 kCountedEnd = 1'000'000'000'000'000'000; // a head of 16 digits
    char m_indexHead[16] = {};
    std::size_t m_indexHeadSize = 0;
    int m_indexLow = 0;
    qint64 m_nextIndex = -1;

    std::string m_stampField; // ';"stamp";', padded
    std::size_t m_stampFieldSize = 0;
    QString m_unit;
    std::string m_unitField = ";\r\n"; // ';unit CR LF'
    quint32 m_unitEpoch = 1;           // a new unit's texts start a new one
    std::array<Rest, 256> m_rests{};
    std::string m_rest; // a rest that is not kept, padded

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

enum class CsvStatus
{
    Written,
    Failed,
    Cancelled
};

struct CsvResult
{
    CsvStatus status = CsvStatus::Written;
    QString error; // the device's description of a failure
};

// Called after every `progressStep` lines with the number of lines written; false cancels.
using CsvProgress = std::function<bool(qint64 linesDone)>;

// Writes every sample of the log to `out` (already open), in `form` (the header row, where it
// asks for one, first). Stops at the first failed write.
CsvResult writeCsv(const Vantrel &log, const QLocale &locale, const CsvForm &form, QIODevice &out,
                   const CsvProgress &progress = {}, qint64 progressStep = 32768);
// The same in the default form.
inline CsvResult writeCsv(const Vantrel &log, const QLocale &locale, QIODevice &out,
                          const CsvProgress &progress = {}, qint64 progressStep = 32768)
{
    return writeCsv(log, locale, CsvForm{}, out, progress, progressStep);
}

// The whole file's bytes.
QByteArray csvBytes(const Vantrel &log, const QLocale &locale, const CsvForm &form = {});
