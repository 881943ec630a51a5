#include "core/CsvWriter.h"

#include "core/WorkbookWriter.h"
#include "core/WriteAll.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"

#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

namespace {

// Written while the next is filled: two buffers of this size stay in the cache, and a
// write this large costs the system little per byte.
constexpr std::size_t kFlushAt = std::size_t(1) << 20;

char *put(char *p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// formatGeneral's own steps on 8-bit text: the same to_chars form, 'E' for 'e', the
// separator for the point. At most 22 characters besides the separator's bytes.
char *generalText(char *p, double value, std::string_view separator)
{
    if (std::isnan(value))
        return put(p, "NaN");
    if (std::isinf(value))
        return put(p, value > 0 ? std::string_view("Infinity") : std::string_view("-Infinity"));
    if (value == 0.0) {
        *p++ = '0';
        return p;
    }
    char buffer[40];
    const char *end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15).ptr;
    for (const char *c = buffer; c != end; ++c) {
        if (*c == '.')
            p = put(p, separator);
        else
            *p++ = *c == 'e' ? 'E' : *c;
    }
    return p;
}

QByteArray generalBytes(double value, const QLocale &locale)
{
    return formatGeneral(value, locale).toLocal8Bit();
}

// Whether generalText gives formatGeneral's bytes in this locale: its separator and the
// 8-bit encoding of the whole text are the only things that could differ.
bool generalTextMatches(const QLocale &locale, std::string_view separator)
{
    const double samples[] = {0.5,
                              -0.25,
                              1234.5,
                              -98765.4321,
                              0.1 + 0.2,
                              1e15,
                              -1e15,
                              1.5e-05,
                              123456789012345.6,
                              1e-300,
                              -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min(),
                              -0.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (const double v : samples) {
        char text[64];
        const char *end = generalText(text, v, separator);
        if (generalBytes(v, locale) != QByteArrayView(text, end - text))
            return false;
    }
    return true;
}

} // namespace

CsvWriter::CsvWriter(const QLocale &locale, const CsvForm &form)
    : m_locale(locale), m_stamp(locale, form.stamps),
      m_numbers(static_cast<Number *>(std::calloc(std::size_t(2 * kCacheHalf), sizeof(Number))))
{
    if (!m_numbers)
        throw std::bad_alloc();
    const QByteArray separator = locale.decimalPoint().toLocal8Bit();
    m_separator.assign(separator.constData(), std::size_t(separator.size()));
    m_fastNumbers =
        m_separator.size() <= kSeparatorBytes && generalTextMatches(locale, m_separator);
    m_stampField.reserve(128);
    m_rest.reserve(128);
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

QByteArray CsvWriter::headerLine()
{
    return workbookColumns().join(QLatin1Char(';')).toLatin1() + "\r\n";
}

void CsvWriter::addHeaderLine()
{
    const QByteArray line = headerLine();
    char *p = reserve(std::size_t(line.size()));
    std::memcpy(p, line.constData(), std::size_t(line.size()));
    m_size += std::size_t(line.size());
}

void CsvWriter::swapBuffer(Buffer &other)
{
    std::swap(m_data, other.data);
    std::swap(m_size, other.size);
    std::swap(m_capacity, other.capacity);
    m_size = 0;
}

char *CsvWriter::reserve(std::size_t bytes)
{
    if (m_capacity - m_size < bytes)
        grow(bytes);
    return m_data.get() + m_size;
}

void CsvWriter::grow(std::size_t bytes)
{
    const std::size_t capacity =
        std::max({m_capacity * 2, m_size + bytes, kFlushAt + kFlushAt / 8});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (m_size)
        std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

std::string_view CsvWriter::number(double value)
{
    auto make = [this](double v, char *out) -> std::size_t {
        if (m_fastNumbers)
            return std::size_t(generalText(out, v, m_separator) - out);
        const QByteArray text = generalBytes(v, m_locale);
        if (text.size() > qsizetype(kNumberBytes))
            return 0;
        std::memcpy(out, text.constData(), std::size_t(text.size()));
        return std::size_t(text.size());
    };
    // The stored values are rounded to one decimal, so nearly all are k / 10 for a small k:
    // each such text is made once.
    const double tenfold = value * 10;
    const qint64 k = tenfold > -double(kCacheHalf) && tenfold < double(kCacheHalf)
                         ? qint64(tenfold + (tenfold < 0 ? -0.5 : 0.5))
                         : kCacheHalf;
    if (k > -kCacheHalf && k < kCacheHalf) {
        Number &c = m_numbers.get()[k + kCacheHalf];
        if (c.size == 0) {
            c.value = double(k) / 10;
            c.size = quint8(make(c.value, c.text));
        }
        if (c.size != 0 && c.value == value)
            return {c.text, c.size};
    }
    if (const std::size_t size = make(value, m_numberText))
        return {m_numberText, size};
    // Longer than any real locale writes a number: not kept.
    m_longNumber = generalBytes(value, m_locale).toStdString();
    return m_longNumber;
}

std::string_view CsvWriter::makeRest(qint16 value, double current, double realValue)
{
    m_rest.clear();
    char integer[8];
    m_rest.append(integer, std::size_t(std::to_chars(integer, integer + 8, value).ptr - integer));
    m_rest += ';';
    m_rest += number(current);
    m_rest += ';';
    m_rest += number(realValue);
    m_rest += m_unitField;
    const std::size_t size = m_rest.size();
    if (value >= 0 && value < 256 && size <= kRestBytes) {
        Rest &r = m_rests[std::size_t(value)];
        r.current = std::bit_cast<quint64>(current);
        r.realValue = std::bit_cast<quint64>(realValue);
        r.unitEpoch = m_unitEpoch;
        r.size = quint32(size);
        std::memcpy(r.text, m_rest.data(), size);
        return {r.text, size};
    }
    m_rest.resize(std::max(padded(size), 2 * kBlock));
    return {m_rest.data(), size};
}

void CsvWriter::setStamp(double timeStamp)
{
    const std::string_view stamp = m_stamp.text(timeStamp);
    m_stampField.clear();
    m_stampField += ";\"";
    m_stampField += stamp;
    m_stampField += "\";";
    m_stampFieldSize = m_stampField.size();
    m_stampField.resize(std::max(padded(m_stampFieldSize), 2 * kBlock));
}

void CsvWriter::setUnit(const QString &unit)
{
    const bool same = unit == m_unit;
    m_unit = unit;
    if (same)
        return;
    const QByteArray bytes = unitField(unit).toLocal8Bit();
    m_unitField.clear();
    m_unitField += ';';
    m_unitField.append(bytes.constData(), std::size_t(bytes.size()));
    m_unitField += "\r\n";
    // After four thousand million units, a text of the first could pass as new.
    if (++m_unitEpoch == 0) {
        for (Rest &r : m_rests)
            r.unitEpoch = 0;
        m_unitEpoch = 1;
    }
}

// From 100 on: the text of index / 100 and the last two digits.
void CsvWriter::setIndex(qint64 index)
{
    m_indexHeadSize =
        std::size_t(std::to_chars(m_indexHead, m_indexHead + sizeof m_indexHead, index / 100).ptr -
                    m_indexHead);
    m_indexLow = int(index % 100);
    m_nextIndex = index;
}

void CsvWriter::addLines(qint64 firstIndex, const Sample *samples, std::size_t count,
                         const QString &unit)
{
    // The log hands out one shared text per unit: its data pointer nearly always settles it.
    if (unit.constData() != m_unit.constData() || unit.size() != m_unit.size())
        setUnit(unit);
    // Indices from 100 on are counted on in their text; the first hundred, negative ones and
    // the largest are written whole.
    while (count > 0) {
        const bool counted = firstIndex >= 100 && firstIndex < kCountedEnd - qint64(count);
        const std::size_t run = firstIndex >= 0 && firstIndex < 100
                                    ? std::min(count, std::size_t(100 - firstIndex))
                                    : count;
        if (counted)
            addRun<true>(firstIndex, samples, run);
        else
            addRun<false>(firstIndex, samples, run);
        count -= run;
        if (count == 0)
            break; // the last line may have the largest index there is
        firstIndex += qint64(run);
        samples += run;
    }
}

// A line is its index, the text of its second and the text of its sample in its unit, each
// made once and copied in whole blocks. What changes from line to line lives in locals here:
// every store to the text might alias a member, and would have the members read again.
template <bool CountedIndex>
void CsvWriter::addRun(qint64 firstIndex, const Sample *samples, std::size_t count)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                                     "25262728293031323334353637383940414243444546474849"
                                     "50515253545556575859606162636465666768697071727374"
                                     "75767778798081828384858687888990919293949596979899";
    // The stamps of the text at hand as bits: a positive double's bits grow with it, so one
    // unsigned comparison settles a stamp (any negative one, NaN or infinity falls outside).
    auto bits = [](double v) { return std::bit_cast<quint64>(v); };
    quint64 heldFrom = bits(m_stamp.heldFrom());
    quint64 heldSpan = bits(m_stamp.heldTo()) - heldFrom;
    const quint32 unitEpoch = m_unitEpoch;
    const char *stampField = m_stampField.data();
    std::size_t stampSize = m_stampFieldSize;
    if (CountedIndex && firstIndex != m_nextIndex)
        setIndex(firstIndex);
    int low = m_indexLow;
    std::size_t headSize = m_indexHeadSize;
    // Room for a line of kept texts: the index, and each text up to its last block.
    std::size_t lineRoom = 24 + m_stampField.size() + kRestBytes;
    char *p = reserve(count * lineRoom);
    char *end = m_data.get() + m_capacity;

    for (std::size_t k = 0; k < count; ++k) {
        const Sample &s = samples[k];
        bool makeRoom = false;
        if (bits(s.timeStamp) - heldFrom >= heldSpan) [[unlikely]] {
            setStamp(s.timeStamp);
            heldFrom = bits(m_stamp.heldFrom());
            heldSpan = bits(m_stamp.heldTo()) - heldFrom;
            stampField = m_stampField.data();
            stampSize = m_stampFieldSize;
            lineRoom = 24 + m_stampField.size() + kRestBytes;
            makeRoom = true;
        }
        std::string_view rest;
        const Rest *kept = quint16(s.value) < 256 ? &m_rests[std::size_t(s.value)] : nullptr;
        if (kept && ((kept->current ^ bits(s.current)) | (kept->realValue ^ bits(s.realValue)) |
                     (kept->unitEpoch ^ unitEpoch)) == 0) [[likely]] {
            rest = {kept->text, kept->size};
        } else {
            rest = makeRest(s.value, s.current, s.realValue);
            makeRoom = makeRoom || rest.size() > kRestBytes;
        }
        if (makeRoom) [[unlikely]] {
            // Longer texts than the room was made for: room for them and the rest of the run.
            const std::size_t room =
                std::max(padded(rest.size()), 2 * kBlock) + lineRoom * (count - k);
            if (std::size_t(end - p) < room) {
                m_size = std::size_t(p - m_data.get());
                p = reserve(room);
                end = m_data.get() + m_capacity;
            }
        }

        if constexpr (CountedIndex) {
            std::memcpy(p, m_indexHead, sizeof m_indexHead);
            p += headSize;
            std::memcpy(p, kPairs + 2 * low, 2);
            p += 2;
            if (++low == 100) [[unlikely]] {
                setIndex(firstIndex + qint64(k) + 1);
                low = m_indexLow;
                headSize = m_indexHeadSize;
            }
        } else {
            p = std::to_chars(p, p + 24, firstIndex + qint64(k)).ptr;
        }
        // The usual stamp field is 17 to 32 bytes, the usual rest less than 32.
        std::memcpy(p, stampField, 2 * kBlock);
        for (std::size_t i = 2 * kBlock; i < stampSize; i += kBlock)
            std::memcpy(p + i, stampField + i, kBlock);
        p += stampSize;
        std::memcpy(p, rest.data(), 2 * kBlock);
        for (std::size_t i = 2 * kBlock; i < rest.size(); i += kBlock)
            std::memcpy(p + i, rest.data() + i, kBlock);
        p += rest.size();
    }
    m_size = std::size_t(p - m_data.get());
    if constexpr (CountedIndex) {
        m_nextIndex = firstIndex + qint64(count);
        m_indexLow = low;
        m_indexHeadSize = headSize;
    }
}

namespace {

constexpr std::size_t kBatch = 256;

// Every line of the log into the writer, a batch at a time, `linesDone(lines)` after each
// batch; false from it stops. A batch ends where `boundary(lines)` says, and where the unit
// changes. Reading the samples ahead of their lines keeps each read's atomic count on the
// unit's text away from the lines' stores, which it would wait for.
template <typename Boundary, typename LinesDone>
void writeLines(const Vantrel &log, CsvWriter &writer, const Boundary &boundary,
                const LinesDone &linesDone)
{
    std::array<CsvWriter::Sample, kBatch + 1> batch;
    QString unit;         // the last read's
    QString batchUnit;    // the batch's
    bool carried = false; // batch[kBatch], read last, starts the next batch
    const qint64 n = log.getUBound();
    Vantrel::Reader reader(log);
    qint64 read = 0;
    qint64 written = 0;
    while (written < n) {
        const std::size_t want = std::size_t(std::min<qint64>(
            {qint64(kBatch), n - written, std::max<qint64>(1, boundary(written))}));
        std::size_t count = 0;
        if (carried) {
            batch[0] = batch[kBatch];
            batchUnit = unit;
            count = 1;
            carried = false;
        }
        while (count < want) {
            CsvWriter::Sample &s = batch[count];
            reader.getLogLine(read, s.timeStamp, s.value, s.current, s.realValue, unit);
            ++read;
            if (count == 0) {
                batchUnit = unit;
            } else if (unit.constData() != batchUnit.constData() ||
                       unit.size() != batchUnit.size()) {
                batch[kBatch] = s;
                carried = true;
                break;
            }
            ++count;
        }
        writer.addLines(written, batch.data(), count, batchUnit);
        written += qint64(count);
        if (!linesDone(written))
            return;
    }
}

// Writes the writer's full buffers on a thread of its own, one at a time, while the lines
// of the next are made: the export then costs about what the slower of the two costs, not
// their sum. Only this thread touches the device until finish() returns. (The standard
// library's lock and condition, which the thread sanitizer follows through the wait.)
class BufferWriter
{
public:
    explicit BufferWriter(QIODevice &out) : m_out(out), m_thread(*this) { m_thread.start(); }
    ~BufferWriter() { finish(); }

    // Hands over what the writer holds, and gives it the buffer written last; false once a
    // write has failed.
    bool hand(CsvWriter &writer)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_full || m_failed; });
        if (m_failed)
            return false;
        writer.swapBuffer(m_buffer);
        m_full = true;
        m_changed.notify_all();
        return true;
    }
    // Waits for the last buffer; the device's error when a write failed.
    std::optional<QString> finish()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_full || m_failed; });
            m_stop = true;
            m_changed.notify_all();
        }
        m_thread.wait();
        return m_failed ? std::optional<QString>(m_error) : std::nullopt;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_full || m_stop; });
            if (!m_full)
                return;
            lock.unlock();
            const bool written = writeAll(m_out, m_buffer.data.get(), qint64(m_buffer.size));
            lock.lock();
            if (!written) {
                m_failed = true;
                m_error = m_out.errorString();
            }
            m_full = false;
            m_changed.notify_all();
            if (m_failed)
                return;
        }
    }

    QIODevice &m_out;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CsvWriter::Buffer m_buffer;
    bool m_full = false;
    bool m_stop = false;
    bool m_failed = false;
    QString m_error;
    // A thread of its own class: QThread::create needs std::future, which not every
    // toolchain for Windows has.
    class Thread : public QThread
    {
    public:
        explicit Thread(BufferWriter &writer) : m_writer(writer) {}
        void run() override { m_writer.run(); }

    private:
        BufferWriter &m_writer;
    } m_thread;
};

} // namespace

CsvResult writeCsv(const Vantrel &log, const QLocale &locale, const CsvForm &form, QIODevice &out,
                   const CsvProgress &progress, qint64 progressStep)
{
    CsvResult result;
    CsvWriter writer(locale, form);
    if (form.header)
        writer.addHeaderLine();
    const bool reports = progress && progressStep > 0;
    // Batches end at the lines progress is told about.
    auto boundary = [&](qint64 written) {
        return reports ? progressStep - written % progressStep : qint64(kBatch);
    };
    BufferWriter disk(out);
    writeLines(log, writer, boundary, [&](qint64 written) {
        if (writer.text().size() >= kFlushAt && !disk.hand(writer))
            return false;
        if (reports && written % progressStep == 0 && !progress(written)) {
            result.status = CsvStatus::Cancelled;
            return false;
        }
        return true;
    });
    if (result.status == CsvStatus::Written && !writer.text().empty())
        disk.hand(writer);
    if (const std::optional<QString> error = disk.finish()) {
        result.status = CsvStatus::Failed;
        result.error = *error;
    }
    return result;
}

QByteArray csvBytes(const Vantrel &log, const QLocale &locale, const CsvForm &form)
{
    CsvWriter writer(locale, form);
    if (form.header)
        writer.addHeaderLine();
    writeLines(
        log, writer, [](qint64) { return qint64(kBatch); }, [](qint64) { return true; });
    const std::string_view text = writer.text();
    return QByteArray(text.data(), qsizetype(text.size()));
}
