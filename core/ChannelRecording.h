#pragma once

#include "core/LogSummary.h"
#include "core/Services.h"

#include <QObject>
#include <QString>

#include <memory>

class Module1;
class RecordingJournal;
class Vantrel;
class channel;

// The recording of one channel, running or stopped: the sample log, its summary (kept level
// with the log as it grows), the journal that secures it on disk, and its state. While it
// records, every tick (take) appends the channel's reading to the log, the summary and the
// journal. It asks the operator nothing: what the window asks before a step is the window's.
class ChannelRecording : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ChannelRecording)

public:
    ChannelRecording(qint16 channelIndex, Module1 &model, const Services &services,
                     QObject *parent = nullptr);
    ~ChannelRecording() override;

    qint16 channelIndex() const { return m_channelIndex; }
    const Vantrel &log() const { return *m_log; }
    const LogSummary &summary() const { return m_summary; }
    bool isRecording() const { return m_recording; }
    qint64 samples() const;
    // The journal of the recording; null when there is none.
    const RecordingJournal *journal() const { return m_journal.get(); }

    // A new recording: the old log and its journal are given up, a new journal starts.
    void start();
    // The recording stops; its journal is finished and stays until it is saved or given up.
    void stop();
    // Empties the log; its journal goes with it.
    void clear();
    // The log is put aside for a new, empty one; its journal stays on disk for the next
    // start (a window unloaded with a recording in it).
    void forget();
    // Deletes the journal's files: the samples were saved or deliberately given up.
    void discardJournal();
    // Gives the journal's files to the caller's care: they outlive this recording's next
    // step (start, clear, forget). For a window that closes only if its close is accepted.
    std::unique_ptr<RecordingJournal> takeJournal();
    void restoreJournal(std::unique_ptr<RecordingJournal> journal);

    // One sampling tick: while recording, appends one sample of the channel taken at
    // `timeStamp` (an OLE date) and returns true. A conversion the channel cannot compute
    // throws ConversionError before anything is appended.
    bool take(double timeStamp);

signals:
    // The log is about to be replaced or emptied: whoever reads it finishes with it now.
    void logReplacing();
    // One sample was appended.
    void appended();
    // The journal could not be written (started: when the recording started); the recording
    // goes on in memory.
    void journalFailed(const QString &reason, bool started);

private:
    channel *currentChannel() const;
    void newLog();
    void startJournal();

    qint16 m_channelIndex;
    Module1 &m_model;
    const Services &m_services;
    std::unique_ptr<Vantrel> m_log;
    LogSummary m_summary;
    std::unique_ptr<RecordingJournal> m_journal;
    bool m_recording = false;
};
