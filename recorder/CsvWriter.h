#pragma once

#include "recorder/StampText.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

class QIODevice;
class Vantrel;

// The lines of a recorder's CSV file, one per sample:
//   index;"general date";A/D value;current;engineering value;unit CR LF
// numbers in the locale's general form, 8-bit text in the locale's encoding, no header.
// A unit holding ';', '"', CR or LF is written as one quoted field with doubled quotes so
// the line keeps its six fields; every other unit is written as it is.
class CsvWriter
{
public:
    explicit CsvWriter(const QLocale &locale);

    void appendLine(std::string &out, qint64 index, double timeStamp, qint16 value,
                    double current, double realValue, const QString &unit);

    static QString unitField(const QString &unit);

private:
    struct Cached
    {
        quint8 size = 0; // 0: not formatted yet
        char text[23];
    };
    void appendNumber(std::string &out, double value);

    QLocale m_locale;
    StampText m_stamp;
    // The general form of k / 10 for |k| < kCacheHalf: the values the recorder stores.
    static constexpr qint64 kCacheHalf = 16384;
    std::vector<Cached> m_numbers;
    QString m_unit;
    std::string m_unitBytes;
    bool m_haveUnit = false;
};

enum class CsvStatus { Written, Failed, Cancelled };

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
