#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QtGlobal>

#include "model/CsvForm.h"

#include <atomic>
#include <memory>

class ChannelRecording;
class CsvWriter;
struct Sample;

// When a recording that runs for months starts a new log: at local midnight (the first
// sample of a new day begins the next log) and/or once the next line would take the log's
// file past a size. Either or both.
struct RotationRule
{
    bool atMidnight = true;
    qint64 maxBytes = 0; // bytes of a file's lines, as the CSV file holds them; 0: any size
    bool operator==(const RotationRule &) const = default;
};

// The rule applied to one recording, sample by sample, on the sampling thread. It counts
// the bytes the log's file takes (in the recording's locale and CSV form, its header row
// included) and knows the day the log began.
class LogRotation
{
public:
    LogRotation(const RotationRule &rule, const QLocale &locale, const CsvForm &form = {});
    ~LogRotation();
    LogRotation(const LogRotation &) = delete;
    LogRotation &operator=(const LogRotation &) = delete;

    // Whether `sample`, taken at `time`, begins a new log rather than going into the running
    // one of `recording`. Counted either way: call once per sample, right before it is
    // appended, and hand the log over when it says so.
    bool due(const ChannelRecording &recording, const Sample &sample, const QDateTime &time);

    // Bytes of the running log's lines (from any thread).
    qint64 bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    const RotationRule &rule() const { return m_rule; }

private:
    qint64 lineBytes(qint64 index, const Sample &sample);

    RotationRule m_rule;
    std::unique_ptr<CsvWriter> m_writer;
    QDate m_day;
    qint64 m_headerBytes = 0;
    std::atomic<qint64> m_bytes = 0;
};
