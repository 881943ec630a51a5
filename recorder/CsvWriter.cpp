/*
 * Turns the samples of a log into semicolon-separated CSV lines, either streamed to a device or
 * gathered in one byte array. Both ways read a sample with getLogLine and hand it to one
 * CsvWriter, which appends to a plain std::string. The writer keeps formatted numbers and the last
 * unit from line to line, so one instance should serve a whole run.
 */
#include "recorder/CsvWriter.h"

#include "model/NumberFormat.h"
#include "model/Vantrel.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kFlushAt = std::size_t(1) << 20;

// The longest qint64 text has 20 characters with its sign, so 24 always suffice and the conversion
// cannot run out of room.
void appendInteger(std::string &out, qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, std::size_t(result.ptr - buffer));
}

// Empties the buffer only after the device took all of it. After a failure it still holds the part
// already written, so the caller must stop instead of flushing again.
bool flush(QIODevice &out, std::string &buffer, CsvResult &result)
{
    if (buffer.empty())
        return true;
    // A full disk first shows as a short write without an error; only writing the rest
    // brings out the system's reason.
    const char *data = buffer.data();
    qint64 left = qint64(buffer.size());
    while (left > 0) {
        const qint64 written = out.write(data, left);
        // 0 counts as a failure too: a device that takes nothing would keep this loop running
        // forever.
        if (written <= 0) {
            result.status = CsvStatus::Failed;
            result.error = out.errorString();
            return false;
        }
        data += written;
        left -= written;
    }
    buffer.clear();
    return true;
}

} // namespace

CsvWriter::CsvWriter(const QLocale &locale)
    : m_locale(locale), m_stamp(locale), m_numbers(std::size_t(2 * kCacheHalf))
{
}

QString CsvWriter::unitField(const QString &unit)
{
    const bool needsQuotes = unit.contains(QLatin1Char(';')) || unit.contains(QLatin1Char('"')) ||
                             unit.contains(QLatin1Char('\r')) || unit.contains(QLatin1Char('\n'));
    if (!needsQuotes)
        return unit;
    QString quoted = unit;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void CsvWriter::appendNumber(std::string &out, double value)
{
    // The stored values are rounded to one decimal, so nearly all are k / 10 for a small k:
    // each such text is made once by formatGeneral itself.
    const double tenfold = value * 10;
    if (std::fabs(tenfold) < double(kCacheHalf)) {
        const qint64 k = std::llround(tenfold);
        // Only an exact match may use the table: 11.2 gives k = 112 and slot 16496, while 11.25
        // rounds to k = 113, and 11.3 is not 11.25, so it is formatted below.
        if (double(k) / 10 == value) {
            Cached &c = m_numbers[std::size_t(k + kCacheHalf)];
            if (c.size == 0) {
                const QByteArray text = formatGeneral(value, m_locale).toLocal8Bit();
                if (text.size() <= qsizetype(sizeof c.text)) {
                    std::memcpy(c.text, text.constData(), std::size_t(text.size()));
                    c.size = quint8(text.size());
                } else {
                    // A text too long for the slot leaves its size at 0, so it is formatted anew
                    // each time.
                    out.append(text.constData(), std::size_t(text.size()));
                    return;
                }
            }
            out.append(c.text, c.size);
            return;
        }
    }
    const QByteArray text = formatGeneral(value, m_locale).toLocal8Bit();
    out.append(text.constData(), std::size_t(text.size()));
}

void CsvWriter::appendLine(std::string &out, qint64 index, double timeStamp, qint16 value,
                           double current, double realValue, const QString &unit)
{
    appendInteger(out, index);
    out += ";\"";
    m_stamp.append(out, timeStamp);
    out += "\";";
    appendInteger(out, value);
    out += ';';
    appendNumber(out, current);
    out += ';';
    appendNumber(out, realValue);
    out += ';';
    // The unit is quoted and encoded again only when it differs from the previous line's.
    if (!m_haveUnit || unit != m_unit) {
        const QByteArray bytes = unitField(unit).toLocal8Bit();
        m_unitBytes.assign(bytes.constData(), std::size_t(bytes.size()));
        m_unit = unit;
        m_haveUnit = true;
    }
    out += m_unitBytes;
    out += "\r\n";
}

CsvResult writeCsv(const Vantrel &log, const QLocale &locale, QIODevice &out,
                   const CsvProgress &progress, qint64 progressStep)
{
    CsvResult result;
    CsvWriter writer(locale);
    std::string buffer;
    // The extra 4096 bytes take the line that crosses the threshold without the buffer growing.
    buffer.reserve(kFlushAt + 4096);
    double timeStamp = 0, current = 0, realValue = 0;
    qint16 value = 0;
    QString unit;
    const qint64 n = log.getUBound();
    for (qint64 i = 0; i < n; ++i) {
        log.getLogLine(i, timeStamp, value, current, realValue, unit);
        writer.appendLine(buffer, i, timeStamp, value, current, realValue, unit);
        if (buffer.size() >= kFlushAt && !flush(out, buffer, result))
            return result;
        // The count includes lines still in the buffer. A cancel drops those, so the output is
        // then incomplete. With a callback set, progressStep must not be 0.
        if (progress && (i + 1) % progressStep == 0 && !progress(i + 1)) {
            result.status = CsvStatus::Cancelled;
            return result;
        }
    }
    // The outcome is already in `result`. An empty log writes nothing and counts as Written.
    flush(out, buffer, result);
    return result;
}

QByteArray csvBytes(const Vantrel &log, const QLocale &locale)
{
    CsvWriter writer(locale);
    std::string text;
    double timeStamp = 0, current = 0, realValue = 0;
    qint16 value = 0;
    QString unit;
    for (qint64 i = 0, n = log.getUBound(); i < n; ++i) {
        log.getLogLine(i, timeStamp, value, current, realValue, unit);
        writer.appendLine(text, i, timeStamp, value, current, realValue, unit);
    }
    return QByteArray(text.data(), qsizetype(text.size()));
}
