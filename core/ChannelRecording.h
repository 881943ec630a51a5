#pragma once

#include "core/JournalFormat.h"
#include "core/LogSummary.h"
#include "core/Services.h"
#include "core/TickSink.h"
#include "model/SampleConversion.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

struct FileStamp;
class JournalWriter;
class LogRotation;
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
    CsvForm form; // the recording's, for its file
};

// The recording of one channel, running or stopped: the sample log, its summary (kept level
// with the log as it grows), the journal that secures it on disk, and its state. A sink of
// the ticks on the sampling thread: each tick's sample of its channel goes into the log
// while it records.
//
// Threads: the sampling appends (take) on its own thread; the commands (start, stop,
// clear, forget, discardJournal) come from the windows' thread; the journal is written on a
// thread of its own when the engine runs threads. Whoever reads the log or the summary
// while a recording may grow holds mutex(); append takes it only for the append itself, so
// a reader never waits long and the sampling never waits for the disk.
//
// Begin and end fall between two ticks: a recording started takes its first sample at the
// first tick after begin() ran on the sampling thread; one stopped takes none after stop()
// returns (the stop takes the log's lock, as each append does).
class ChannelRecording : public QObject, public TickSink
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
    std::optional<FileStamp> completeJournal(const QLocale &locale, const CsvForm &form = {}) const;
    // The CSV form of the recording, kept from its start to its end (across hand-overs).
    CsvForm csvForm() const { return m_form; }
    // The form of the recordings started from now on; the services' until set. From the
    // commanding thread, as start().
    void setNextCsvForm(const CsvForm &form) { m_nextForm = form; }
    // Where the journal is written; null when on the commanding thread.
    QThread *journalThread() const { return m_journalThread; }

    // A new recording of `ch` (its unit goes into the journal's header), started at
    // `started`: the old log and its journal are given up, a new journal starts. It is
    // recording from now on as the windows see it, and takes samples once begin() has run
    // on the sampling thread.
    void start(const channel &ch, const QDateTime &started);
    // Which start the sampling is to begin (begin); counted by start().
    quint64 starts() const { return m_starts.load(); }
    // On the sampling thread, between two ticks: the recording of `start` takes every tick
    // from the next one on. Nothing when it was stopped or started anew meanwhile.
    void begin(quint64 start);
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
    // and with `next`, in the same step, a new log of the same channel begins at `started`,
    // with a journal of its own, so that every sample lands in exactly one of the two.
    // Without `next` the recording stops there. Nothing when not recording.
    void handOver(bool next, const QDateTime &started);

    // One sample, on the sampling thread; `missedBefore` ticks were due before it and
    // could not be taken. Nothing when not recording.
    void append(const Sample &sample, qint64 missedBefore = 0);

    // Each log is handed over and begun anew as `rotation` says, right before the sample
    // that begins the next log; null: never. On the sampling thread.
    void setRotation(std::shared_ptr<LogRotation> rotation);

    // TickSink, on the sampling thread: the tick's sample of this channel, while it
    // records. A tick without it (the channel cannot convert) is counted as missed.
    QString sinkName() const override;
    void take(const Tick &tick) override;
    // The next append is told again: whoever was told has looked.
    void seen() { m_told = false; }

signals:
    // A log was handed over (told on this object's thread, once the journal is finished).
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
    std::unique_ptr<Vantrel> emptyLog() const;
    // Under the lock: the log and its missed ticks go to the caller; an empty log of the
    // same conversion takes their place.
    std::unique_ptr<Vantrel> takeLog(qint64 &missed);
    template <typename F> void onJournal(F &&work);
    template <typename F> void toHere(F &&work);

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
    std::atomic<quint64> m_starts = 0;
    quint64 m_begun = 0;        // the start the sampling takes samples for; its thread's alone
    qint64 m_carriedMissed = 0; // ticks without this channel's sample, told with the next
    std::shared_ptr<LogRotation> m_rotation; // the sampling thread's
    // The recording's conversion and unit, for the logs that follow a hand-over.
    std::optional<SampleConversion> m_conversion;
    QString m_unit;
    QDateTime m_started;
    CsvForm m_form;
    CsvForm m_nextForm;
    std::unique_ptr<JournalWriter> m_journal;
    QThread *m_journalThread;
};
