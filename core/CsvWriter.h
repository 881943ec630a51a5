#pragma once

#include "core/StampText.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class Vantrel;

// The lines of a recorder's CSV file, one per sample:
//   index;"general date";A/D value;current;engineering value;unit CR LF
// numbers in the locale's general form, 8-bit text in the locale's encoding, no header.
// A unit holding ';', '"', CR or LF is written as one quoted field with doubled quotes so
// the line keeps its six fields; every other unit is written as it is.
//
// Lines gather in the writer's buffer until the caller takes them (text(), clear()).
class CsvWriter
{
public:
    explicit CsvWriter(const QLocale &locale);

    void addLine(qint64 index, double timeStamp, qint16 value, double current, double realValue,
                 const QString &unit);

    std::string_view text() const { return {m_data.get(), m_size}; }
    void clear() { m_size = 0; }

    static QString unitField(const QString &unit);

private:
    // A number's text, at most kNumberBytes long; copied as a whole block.
    static constexpr std::size_t kNumberBytes = 31;
    struct Cached
    {
        double value;
        quint8 size = 0; // 0: not made yet
        char text[kNumberBytes];
    };
    char *reserve(std::size_t bytes);
    char *writeNumber(char *p, double value);

    QLocale m_locale;
    StampText m_stamp;
    // The general form of k / 10 for |k| < kCacheHalf: the values the recorder stores.
    static constexpr qint64 kCacheHalf = 16384;
    std::vector<Cached> m_numbers;
    std::vector<std::string> m_smallIntegers; // A/D values 0..255
    QString m_unit;
    std::string m_unitBytes;
    bool m_haveUnit = false;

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

// Writes every sample of the log to `out` (already open). Stops at the first failed write.
CsvResult writeCsv(const Vantrel &log, const QLocale &locale, QIODevice &out,
                   const CsvProgress &progress = {}, qint64 progressStep = 32768);

// The whole file's bytes.
QByteArray csvBytes(const Vantrel &log, const QLocale &locale);
