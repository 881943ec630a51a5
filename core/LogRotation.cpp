/*
 * Decides, sample by sample, when a recording moves on to a new log. due() renders the sample as
 * the CSV line it would become, adds its length to a running byte count and compares day and size
 * with the rule. The count and the day carry over between calls, so each sample must pass through
 * once, in order.
 */
#include "core/LogRotation.h"

#include "core/ChannelRecording.h"
#include "core/CsvWriter.h"

LogRotation::LogRotation(const RotationRule &rule, const QLocale &locale, const CsvForm &form)
    : m_rule(rule), m_writer(std::make_unique<CsvWriter>(locale, form)),
      m_headerBytes(form.header ? CsvWriter::headerLine().size() : 0)
{
}

LogRotation::~LogRotation() = default;

qint64 LogRotation::lineBytes(qint64 index, const Sample &sample)
{
    m_writer->clear();
    m_writer->addLine(index, sample.timeStamp, sample.value, sample.current, sample.realValue,
                      sample.unit);
    return qint64(m_writer->text().size());
}

bool LogRotation::due(const ChannelRecording &recording, const Sample &sample,
                      const QDateTime &time)
{
    const qint64 index = recording.samples();
    qint64 bytes = m_bytes.load(std::memory_order_relaxed);
    if (index == 0) {
        // A log just started (by a command or a hand-over): its day is its start's.
        m_day = recording.started().date();
        bytes = m_headerBytes;
    }
    const qint64 line = lineBytes(index, sample);
    const bool newDay = m_rule.atMidnight && time.date() != m_day;
    const bool full = m_rule.maxBytes > 0 && bytes + line > m_rule.maxBytes;
    // An empty log takes its first line whatever its size. With maxBytes 1000 and 960 counted, a
    // 40-byte line still fits; 41 bytes start a new log.
    const bool rotate = index > 0 && (newDay || full);
    if (rotate) {
        m_day = time.date();
        bytes = m_headerBytes + lineBytes(0, sample); // the index in the line starts again
    } else {
        bytes += line;
    }
    m_bytes.store(bytes, std::memory_order_relaxed);
    return rotate;
}
