#pragma once

#include "core/JournalFormat.h"
#include "core/LogSummary.h"
#include "core/Services.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

struct FileStamp;
class JournalWriter;
class RecordingJournal;
class Vantrel;
class channel;

// One sample as a recording keeps it.
struct Sample
{
    double timeStamp; // OLE date
    qint16 value;     // A/D value
    double current;   // mA
    double realValue; // engineering value
    QString unit;
};

// A log a recording handed over (ChannelRecording::handOver), with its journal finished.
// Whoever takes it writes its file and then lets both go: nothing else holds them.
struct HandedOverLog
{
    HandedOverLog();
    ~HandedOverLog();
    HandedOverLog(const HandedOverLog &) = delete;
    HandedOverLog &operator=(const HandedOverLog &) = delete;

    qint16 channel = 0;
    QDateTime started;     // when the log began
    QDateTime nextStarted; // when the next one began; invalid when the recording stopped
    std::shared_ptr<const Vantrel> log;
    // Its journal, finished, its files still on disk (and locked) until removed: they keep
    // the samples should the program end before the log's file is written. Null where there
    // was no journal; failed() where it could not be written to the end (the log has all).
    std::unique_ptr<RecordingJournal> journal;
    qint64 missedTicks = 0;
};

// The recording of one channel, running or stopped: the sample log, its summary (kept level
// with the log as it grows), the journal that secures it on disk, and its state.
//
// Threads: the sampling appends (append) on its own thread; the commands (start, stop,
// clear, forget, discardJournal) come from the windows' thread; the journal is written on a
// thread of its own when the engine runs threads. Whoever reads the log or the summary
// while a recording may grow holds mutex(); append takes it only for the append itself, so
// a reader never waits long and the sampling never waits for the disk.
class ChannelRecording : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ChannelRecording)

public:
    // `journalThread`: where the journal is written; null: on the caller's thread, at once.
    ChannelRecording(qint16 channelIndex, const Services &services,
                     QThread *journalThread = nullptr, QObject *parent = nullptr);
    ~ChannelRecording() override;

    // The sample a channel gives at `timeStamp`. Throws ConversionError when the channel
    // cannot compute it.
    static Sample sampleOf(const channel &ch, double timeStamp);

    qint16 channelIndex() const { return m_channelIndex; }
    quint64 epoch() const { return m_epoch.load(); }
    QMutex &mutex() const { return m_mutex; }
    const Vantrel &log() const { return *m_log; }
    const LogSummary &summary() const { return m_summary; }
    bool isRecording() const { return m_recording.load(); }
    qint64 samples() const { return m_samples.load(); }
    // When the running log began: read on the sampling thread, or while not recording.
    const QDateTime &started() const { return m_started; }
    // Ticks that were due while recording but could not be taken.
    qint64 missedTicks() const { return m_missed.load(); }
    // The journal of the recording; null when there is none. For the journal's own thread,
    // and for tests of an engine without threads.
    const RecordingJournal *journal() const;
    // The journal's data file, when it holds exactly the export of the log in `locale`: the
    // recording is stopped, its journal finished without a failure and level with the log.
    // Waits for the journal's thread to get there. Nullopt otherwise.
    std::optional<FileStamp> completeJournal(const QLocale &locale) const;
    // Where the journal is written; null when on the commanding thread.
    QThread *journalThread() const { return m_journalThread; }

    // A new recording of `ch` (its unit goes into the journal's header), started at
    // `started`: the old log and its journal are given up, a new journal starts.
    void start(const channel &ch, const QDateTime &started);
    // The recording stops; its journal is finished and stays until it is saved or given up.
    void stop();
    // Empties the log; its journal goes with it.
    void clear();
    // The log is put aside for a new, empty one. Its journal's files stay on disk for the
    // next start (a window unloaded with a recording in it) unless `keepJournal` is false.
    void forget(bool keepJournal = true);
    // Deletes the journal's files: the samples were saved or deliberately given up. Done
    // when it returns.
    void discardJournal();

    // On the sampling thread, between two appends, while recording: the log (with its
    // journal, once finished on the journal's thread) goes to whoever is told handedOver,
    // and in the same step a new log of `next` begins at `started`, with a journal of its
    // own, so that every sample lands in exactly one of the two. Without `next` the
    // recording stops there. Nothing when not recording.
    void handOver(const channel *next, const QDateTime &started);

    // One sample, on the sampling thread; `missedBefore` ticks were due before it and
    // could not be taken. Nothing when not recording.
    void append(const Sample &sample, qint64 missedBefore = 0);
    // The next append is told again: whoever was told has looked.
    void seen() { m_told = false; }

signals:
    // A log was handed over: from the journal's thread where it has one, else from the
    // thread of the hand-over.
    void handedOver(std::shared_ptr<HandedOverLog> log);
    // The log is about to be replaced or emptied (on the commanding thread, before it is):
    // whoever reads it finishes with it now.
    void logReplacing();
    // Samples were appended (on the sampling thread): said once until seen() is called,
    // so a window that is told from another thread is told once per refresh, not per sample.
    void appended();
    // The journal could not be written (started: when the recording started); the
    // recording goes on in memory.
    void journalFailed(const QString &reason, bool started);
    // Its syncs fall behind (a stalled disk): said once for each recording.
    void journalLate(qint64 milliseconds);

private:
    // Made with the channel's conversion where it has one: a byte and a half a sample.
    void newLog(const channel *ch = nullptr);
    template <typename F> void onJournal(F &&work);

    qint16 m_channelIndex;
    const Services &m_services;
    mutable QMutex m_mutex;
    std::unique_ptr<Vantrel> m_log;
    LogSummary m_summary;
    std::atomic<bool> m_recording = false;
    std::atomic<qint64> m_samples = 0;
    std::atomic<qint64> m_missed = 0;
    std::atomic<bool> m_told = false;
    // Which recording the journal follows: a command for an older one is void. Changed
    // under the mutex when the log is handed over, so a reader of the log knows whose it is.
    std::atomic<quint64> m_epoch = 0;
    QDateTime m_started;
    std::unique_ptr<JournalWriter> m_journal;
    QThread *m_journalThread;
};
