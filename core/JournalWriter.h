#pragma once

#include "model/Vantrel.h"

#include "core/JournalFormat.h"

#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ChannelRecording;
class CsvWriter;
class RecordingJournal;
struct FileStamp;
struct Services;

// Keeps the journal of a recording level with its log: after each append it writes the
// lines the log has and the file has not, from the log itself, so whatever the file lost
// (truncated or replaced under the program) is written again in full. It works on the thread
// it lives on; a slow disk stalls only that thread. Each command names the recording (its
// epoch) it is for; one for an older recording is void.
class JournalWriter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(JournalWriter)

public:
    JournalWriter(ChannelRecording &recording, const Services &services);
    ~JournalWriter() override;

    void open(quint64 epoch, const JournalHeader &header);
    void follow(quint64 epoch);
    void finish(quint64 epoch);
    // The recording of `epoch` handed its log over (`log`, no longer growing): the journal
    // takes the lines it still lacks from it, is finished and handed over too. Null when
    // there is no journal of that recording.
    std::unique_ptr<RecordingJournal> handOver(quint64 epoch, const Vantrel &log, qint64 missed);
    // Closes the journal; its files stay for the next start.
    void close();
    // The recording of `epoch` put its log aside (`log`, no longer growing): the journal
    // takes the lines it still lacks from it, is finished where the recording had been
    // stopped, and is closed; its files stay for the next start.
    void closeAfter(quint64 epoch, const Vantrel &log, qint64 missed, bool finished);
    void remove();

    const RecordingJournal *journal() const { return m_journal.get(); }
    // The data file as written, when it is finished, never failed and holds every line of
    // the recording's log in the form `locale` and `form` give them; nullopt otherwise.
    std::optional<FileStamp> completeFile(quint64 epoch, const QLocale &locale,
                                          const CsvForm &form) const;

signals:
    void failed(const QString &reason, bool started);
    void late(qint64 milliseconds);

private:
    void reportIfFailed();
    // The recording's log is no longer the one of this journal's recording.
    bool logPutAside() const;
    // Writes the lines of the log that the journal lacks: of `handed` when given, else of
    // the recording's own log while it is still the one of this journal's recording.
    void catchUp(const Vantrel *handed, qint64 handedMissed);

    ChannelRecording &m_recording;
    const Services &m_services;
    quint64 m_epoch = 0;
    std::unique_ptr<RecordingJournal> m_journal;
    std::unique_ptr<CsvWriter> m_writer;
    LogLine m_line;      // one line on its way, its unit's text shared with the log
    QLocale m_writtenIn; // the lines' locale
    CsvForm m_writtenForm;
    bool m_toldFailure = false;
    bool m_toldLate = false;
};
