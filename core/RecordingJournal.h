#pragma once

#include "core/CsvWriter.h"
#include "core/FileCopy.h"
#include "core/JournalFormat.h"

#include <QFile>
#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

class FileLock;

// The journal of one recording (files as in JournalFormat.h): every sample the recorder
// appends to its log is appended here as the export's line, handed to the system at once
// and synced to the disk so that no line waits much more than a second to get there. What
// a crash, a kill or a power cut leaves behind is offered again at the next start.
//
// A journal that cannot be written ends: isWriting() turns false, error() gives the
// system's reason, the lines written so far stay, and nothing more is tried.
class RecordingJournal
{
public:
    // Milliseconds of a clock that never goes back; the default is the system's.
    using Clock = std::function<qint64()>;

    explicit RecordingJournal(const QLocale &locale, Clock clock = {});
    // Syncs and closes; the files stay.
    ~RecordingJournal();
    RecordingJournal(const RecordingJournal &) = delete;
    RecordingJournal &operator=(const RecordingJournal &) = delete;

    // Starts the journal of a new recording in `folder`, which is made when missing, its
    // lines in the header's form (the header row written at once where it has one). False,
    // with the reason in error(), when it cannot.
    bool open(const QString &folder, const JournalHeader &header);

    // The next sample's line, numbered from 0.
    void append(double timeStamp, qint16 value, double current, double realValue,
                const QString &unit);
    // The next `count` lines, already in the export's form.
    void writeLines(std::string_view text, qint64 count);
    // The ticks the recording missed so far, kept with the header.
    void noteMissed(qint64 missed);

    // False once the file on disk is no longer what was written to it: cut short (checked
    // at every call), or replaced by another file of the same name or gone (checked once a
    // sync is due, as a look-up of its name costs more than the write).
    bool intact() const;
    // Starts the data file afresh at its place, empty but for the header row (lines() is 0),
    // for the caller to write every line again. False, with the reason in error(), when it cannot.
    bool restart();
    // How far the last sync came after the promised second, in ms; 0 while syncs keep time.
    qint64 lateBy() const { return m_lateBy; }
    // Lateness worth telling the operator about; less is the disk's ordinary hiccup.
    static constexpr qint64 kLateTold = 500;
    // The longest time between two syncs' ends (or the start and the first), in ms.
    qint64 worstSyncGap() const { return m_worstSyncGap; }

    // The recording stopped: the last lines go to the disk and the file is closed. The
    // files stay (and stay locked) until remove() or the end of this object.
    void finish();

    // Deletes the files: the samples were saved or deliberately given up.
    void remove();

    bool isWriting() const { return m_file.isOpen() && m_error.isEmpty(); }
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    QString dataPath() const { return m_base.isEmpty() ? QString() : m_base + journalfile::kData; }
    qint64 lines() const { return m_lines; }
    int syncs() const { return m_syncs; }
    // The data file as this journal wrote it: which file and the bytes written to it. A file
    // on disk that differs from it was changed under the journal. The file stays open (and
    // its identity its own) until remove() or the end of this object. Nullopt when none is
    // kept.
    std::optional<FileStamp> writtenFile() const;

    // The longest a written line waits for its sync while ticks keep coming.
    static constexpr qint64 kSyncWithin = 1000;

private:
    void fail(const QString &reason);
    bool syncData();
    void release();
    void noteIdentity();
    bool writeHeaderRow();

    QLocale m_locale;
    Clock m_clock;
    CsvForm m_form;
    std::unique_ptr<CsvWriter> m_writer;
    QFile m_file;
    std::unique_ptr<FileLock> m_lock;
    QString m_base; // folder and base name, without a suffix
    QString m_error;
    qint64 m_lines = 0;
    qint64 m_bytes = 0; // written to the data file since it was made
    quint64 m_device = 0;
    quint64 m_inode = 0;
    int m_pinned = -1; // the finished data file, held open until the journal is let go
    qint64 m_lateBy = 0;
    qint64 m_missedNoted = 0;
    qint64 m_worstSyncGap = 0;
    mutable qint64 m_lastNameCheck = 0;
    qint64 m_lastSync = 0;
    qint64 m_lastAppend = 0;
    int m_syncs = 0;
};
