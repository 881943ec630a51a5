#pragma once

#include "core/AlarmEvent.h"
#include "core/AlarmState.h"
#include "core/StampText.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class FileLock;

// The alarm log of a journal folder, kept across runs of the program:
//   alarms.csv    every event one line, appended; a header line starts a new file
//   alarms.state  the alarms that must outlive the program (AlarmState), replaced whole
//   alarms.lock   held while this program writes the other two
// Each batch of events is written at once and synced to the disk before the call returns, so
// an event is on the disk within the time one sync takes. A write that fails keeps its lines
// (up to kMaxWaiting bytes; lines past that are lost, and counted) for the next event's write,
// and tells once (writeFailed) until a write succeeds again. Nothing is written before the
// first event or state.
//
// It works on the thread it lives on, so a slow disk holds up only that thread.
class AlarmLog : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AlarmLog)

public:
    static const QString kLogName;
    static const QString kStateName;
    static const QString kLockName;
    static constexpr qsizetype kMaxWaiting = 1 << 20;

    // `folder` empty: nothing is written, nowhere.
    AlarmLog(const QString &folder, const QLocale &locale, QObject *parent = nullptr);
    ~AlarmLog() override;

    // The state a run left in `folder`: nullopt when there is none, or none that reads
    // (`problem`, when given, then says why; empty when there was no file).
    static std::optional<AlarmState> readState(const QString &folder, QString *problem = nullptr);

    void append(const QList<AlarmEvent> &events);
    void saveState(const AlarmState &state);

    const QString &error() const { return m_error; }
    QString logPath() const;

signals:
    void writeFailed(const QString &reason);
    // Written again after a failure; `lost` lines of events did not fit the wait and are not
    // in the log.
    void writeResumed(qint64 lost);
    // While the writes fail, after each batch of events: the lines not in the log.
    void linesNotWritten(qint64 lines);

private:
    bool ensureLocked();
    bool ensureOpen();
    void fail(const QString &reason);
    void succeeded();

    QString m_folder;
    QLocale m_locale;
    StampText m_stamp;
    std::unique_ptr<FileLock> m_lock;
    QFile m_file;
    QByteArray m_start;   // what the file needs before the lines: the header, or an end of line
    QByteArray m_waiting; // lines not yet written
    qint64 m_waitingLines = 0;
    qint64 m_lostLines = 0; // since the writes began to fail
    QString m_error;
    bool m_toldFailure = false;
};

// The log's first line.
QByteArray alarmLogHeader();
// One event's line, in the 8-bit encoding of the system as the recordings' CSV files:
//   "general date";ISO 8601 UTC;event;channel;alarm;value;unit;current;peak;id;note CR LF
// The general date is the recordings' own form in `locale` (StampText); the numbers are in
// the locale's general form; the channel counts from 1 (empty for the card); value, current
// (mA) and peak are empty where the event has none; texts holding ';', '"', CR or LF are
// quoted as the recordings' units are.
QByteArray alarmLogLine(const AlarmEvent &event, const QLocale &locale, StampText &stamp);
