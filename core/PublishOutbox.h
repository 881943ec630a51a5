#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class FileLock;

// One message waiting in the outbox: its place (counted from the outbox's first message
// ever), topic and payload.
struct OutboxEntry
{
    quint64 number = 0;
    QByteArray topic;
    QByteArray payload;
};

// The messages taken and not yet acknowledged by the broker, on disk, oldest first, so that
// neither an outage nor a restart loses one. A folder of append-only segment files
// (<first number>.segment, one line per message), a small `position` file (the first
// message not acknowledged, and how far each stream's sequence numbers are given out) and
// a `lock` that the system holds for the process using the folder (FileLock). Each run
// appends to a segment of its own; a segment is deleted once nothing in it waits.
//
// A line carries its own number and a checksum, so a damaged line never shifts the numbers
// of the good ones, and a good line glued to a damaged one (a lost line feed) is still
// found. Segments of the earlier form (no number on the line: the line's place gives it)
// are read as before and never written.
//
// Durability: each append is written to its file at once (no buffer of the program's own
// holds it: a kill loses nothing appended), and reaches the disk at sync(), as often as the
// recordings' journals sync theirs; the sequence numbers are reserved in blocks written at
// once, so a number once handed out is never handed out again, even after a power cut (a
// gap is possible, a repeat is not). An append that cannot be written (a full disk) leaves
// no part of its line behind and is counted, and so is a message found damaged at open().
// Each of these is told once through takeNotes().
//
// Its files are opened without following a symbolic link: a link (or anything but a
// regular file) in the folder is refused and named, never read or written through.
//
// Not thread-safe: one thread owns it.
class PublishOutbox
{
public:
    // Streams of sequence numbers: one per channel, one for the alarm events.
    static constexpr int kStreams = 3;
    static constexpr qint64 kSegmentMessages = 20000;
    static constexpr quint64 kSeqBlock = 10000;

    // Nothing is read or made until open().
    explicit PublishOutbox(const QString &folder);
    // Synced, and the position written with exactly the sequence numbers handed out.
    ~PublishOutbox();
    PublishOutbox(const PublishOutbox &) = delete;
    PublishOutbox &operator=(const PublishOutbox &) = delete;

    // Reads what an earlier run left (the folder need not exist; it is made, mode 0700, at
    // the first append), and removes the segments where nothing waits. Empty on success,
    // else why not; the outbox takes nothing when the position cannot be trusted (a link
    // in its place) or another process keeps the folder.
    QString open();
    bool isOpen() const { return m_open; }
    const QString &folder() const { return m_folder; }

    // The next number of a stream (0, 1: the channels; 2: the alarm events).
    quint64 takeSeq(int stream);
    // False when it could not be written (problem() says why); it is then not kept.
    bool append(int stream, quint64 seq, const QByteArray &topic, const QByteArray &payload);

    // The next message after those already read, oldest first; nullopt when there is none
    // now. Damaged lines on the way are skipped.
    std::optional<OutboxEntry> next();
    // Every message before `number` (at most readUpTo()) is acknowledged.
    void acknowledgeUpTo(quint64 number);
    // The messages read (by next) up to now, from the first not acknowledged.
    quint64 readUpTo() const { return m_readNumber; }

    // Messages kept on disk (whole, not damaged) and not acknowledged.
    qint64 backlog() const { return m_waiting; }
    quint64 acknowledged() const { return m_acked; }
    // Messages found damaged by open(), not acknowledged before: they are left out.
    qint64 damaged() const { return m_damaged; }
    // Appends that could not be written since open(), and while the writes fail now.
    qint64 notWritten() const { return m_notWritten; }
    qint64 notWrittenNow() const { return m_failing ? m_lostInFailure : 0; }
    QString problem() const { return m_problem; }

    // What the operator should hear once, in the order it happened since the last call:
    // damaged messages found, a file refused, appends beginning to fail and how many were
    // lost once they are written again.
    QStringList takeNotes();

    // Appends to the disk, the position beside them, the segments where nothing waits
    // deleted. Empty on success, else why not.
    QString sync();

private:
    struct Segment
    {
        quint64 first = 0; // from its name
        bool numbered = true;
        quint64 end = 0; // the number after its last message
        qint64 lines = 0;
        bool empty = true; // no byte in it
    };

    QString segmentPath(quint64 first) const;
    QString positionPath() const;
    bool ensureLocked(QString &why, bool *elsewhere = nullptr);
    QString readPosition(quint64 &acked, std::array<quint64, kStreams> &seqs);
    QString writePosition();
    bool openWriter(QString &why);
    void closeWriter();
    void removeDone();
    bool openReader();
    QString syncWriter();
    void writeFailed(const QString &why);

    QString m_folder;
    bool m_open = false;
    std::unique_ptr<FileLock> m_lock;
    std::vector<Segment> m_segments; // oldest first
    quint64 m_nextNumber = 0;
    quint64 m_acked = 0;
    quint64 m_ackedWritten = 0;
    std::array<quint64, kStreams> m_seqs{};     // the next of each stream
    std::array<quint64, kStreams> m_reserved{}; // numbers below are given out or reserved
    QFile m_writer;                             // the last segment, while this run writes it
    qint64 m_writerBytes = 0;
    bool m_unsynced = false;
    bool m_folderUnsynced = false;
    QFile m_reader;
    std::size_t m_readSegment = 0;
    qint64 m_readLine = 0;             // of the segment being read, for the earlier form
    quint64 m_readNumber = 0;          // the first number next() may still give
    std::deque<quint64> m_readAll;     // the good ones given, not yet acknowledged
    std::deque<OutboxEntry> m_pending; // read, not yet given
    qint64 m_waiting = 0;
    qint64 m_damaged = 0;
    qint64 m_notWritten = 0;
    bool m_failing = false;
    qint64 m_lostInFailure = 0;
    QStringList m_notes;
    QString m_problem;
};
