#include "core/CsvWriter.h"

#include "core/WriteAll.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kFlushAt = std::size_t(1) << 20;

char *put(char *p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

bool flush(QIODevice &out, CsvWriter &writer, CsvResult &result)
{
    const std::string_view text = writer.text();
    if (!writeAll(out, text.data(), qint64(text.size()))) {
        result.status = CsvStatus::Failed;
        result.error = out.errorString();
        return false;
    }
    writer.clear();
    return true;
}

void readLine(const Vantrel &log, qint64 i, double &timeStamp, qint16 &value, double &current,
              double &realValue, QString &unit)
{
    log.getLogLine(i, timeStamp, value, current, realValue, unit);
}

} // namespace

CsvWriter::CsvWriter(const QLocale &locale)
    : m_locale(locale), m_stamp(locale), m_numbers(std::size_t(2 * kCacheHalf))
{
    for (int v = 0; v < 256; ++v)
        m_smallIntegers.push_back(std::to_string(v));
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

char *CsvWriter::reserve(std::size_t bytes)
{
    if (m_size + bytes > m_capacity) {
        const std::size_t capacity = std::max({m_capacity * 2, m_size + bytes, kFlushAt + 4096});
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_size)
            std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }
    return m_data.get() + m_size;
}

// Needs kNumberBytes of room at p.
char *CsvWriter::writeNumber(char *p, double value)
{
    // The stored values are rounded to one decimal, so nearly all are k / 10 for a small k:
    // each such text is made once, by formatGeneral itself.
    const double tenfold = value * 10;
    const qint64 k = tenfold > -double(kCacheHalf) && tenfold < double(kCacheHalf)
                         ? qint64(tenfold + (tenfold < 0 ? -0.5 : 0.5))
                         : kCacheHalf;
    if (k > -kCacheHalf && k < kCacheHalf) {
        Cached &c = m_numbers[std::size_t(k + kCacheHalf)];
        if (c.size == 0) {
            c.value = double(k) / 10;
            const QByteArray text = formatGeneral(c.value, m_locale).toLocal8Bit();
            if (text.size() < qsizetype(kNumberBytes)) {
                std::memcpy(c.text, text.constData(), std::size_t(text.size()));
                c.size = quint8(text.size());
            }
        }
        if (c.size != 0 && c.value == value) {
            std::memcpy(p, c.text, kNumberBytes);
            return p + c.size;
        }
    }
    const QByteArray text = formatGeneral(value, m_locale).toLocal8Bit();
    const std::size_t size = std::min(std::size_t(text.size()), kNumberBytes);
    std::memcpy(p, text.constData(), size);
    return p + size;
}

void CsvWriter::addLine(qint64 index, double timeStamp, qint16 value, double current,
                        double realValue, const QString &unit)
{
    // The log hands out one shared text per unit, so the same data pointer nearly always
    // settles it.
    const bool sameUnit =
        m_haveUnit && ((unit.constData() == m_unit.constData() && unit.size() == m_unit.size()) ||
                       unit == m_unit);
    if (!sameUnit) {
        const QByteArray bytes = unitField(unit).toLocal8Bit();
        m_unitBytes.assign(bytes.constData(), std::size_t(bytes.size()));
        m_unit = unit;
        m_haveUnit = true;
    }
    const std::string_view stamp = m_stamp.text(timeStamp);
    // Room for everything, whole blocks of the number and index texts included.
    char *p = reserve(24 + stamp.size() + 3 * kNumberBytes + m_unitBytes.size() + 16);
    char *const start = p;
    p = std::to_chars(p, p + 24, index).ptr;
    p = put(p, ";\"");
    p = put(p, stamp);
    p = put(p, "\";");
    if (value >= 0 && value < 256) {
        p = put(p, m_smallIntegers[std::size_t(value)]);
    } else {
        p = std::to_chars(p, p + kNumberBytes, value).ptr;
    }
    *p++ = ';';
    p = writeNumber(p, current);
    *p++ = ';';
    p = writeNumber(p, realValue);
    *p++ = ';';
    p = put(p, m_unitBytes);
    p = put(p, "\r\n");
    m_size += std::size_t(p - start);
}

CsvResult writeCsv(const Vantrel &log, const QLocale &locale, QIODevice &out,
                   const CsvProgress &progress, qint64 progressStep)
{
    CsvResult result;
    CsvWriter writer(locale);
    double timeStamp = 0, current = 0, realValue = 0;
    qint16 value = 0;
    QString unit;
    const qint64 n = log.getUBound();
    for (qint64 i = 0; i < n; ++i) {
        readLine(log, i, timeStamp, value, current, realValue, unit);
        writer.addLine(i, timeStamp, value, current, realValue, unit);
        if (writer.text().size() >= kFlushAt && !flush(out, writer, result))
            return result;
        if (progress && (i + 1) % progressStep == 0 && !progress(i + 1)) {
            result.status = CsvStatus::Cancelled;
            return result;
        }
    }
    flush(out, writer, result);
    return result;
}

QByteArray csvBytes(const Vantrel &log, const QLocale &locale)
{
    CsvWriter writer(locale);
    double timeStamp = 0, current = 0, realValue = 0;
    qint16 value = 0;
    QString unit;
    for (qint64 i = 0, n = log.getUBound(); i < n; ++i) {
        readLine(log, i, timeStamp, value, current, realValue, unit);
        writer.addLine(i, timeStamp, value, current, realValue, unit);
    }
    const std::string_view text = writer.text();
    return QByteArray(text.data(), qsizetype(text.size()));
}
