#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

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
// (<first number>.segment, one line per message with a checksum) and a small `position`
// file: the first message not acknowledged and how far each stream's sequence numbers are
// given out. Each run appends to a segment of its own; a segment is deleted once every
// message in it is acknowledged and the position says so.
//
// Durability: each append is written to its file at once (no buffer of the program's own
// holds it: a kill loses nothing appended), and reaches the disk at sync(), as often as the
// recordings' journals sync theirs; the sequence numbers are reserved in blocks written at once, so
// a number once handed out is never handed out again, even after a power cut (a gap is possible, a
// repeat is not). A line that does not read back (torn by a crash, damaged on disk) is skipped and
// counted.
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

    // Reads what an earlier run left (the folder need not exist; it is made at the first
    // append). Empty on success, else why not (the outbox then takes nothing).
    QString open();
    bool isOpen() const { return m_open; }
    const QString &folder() const { return m_folder; }

    // The next number of a stream (0, 1: the channels; 2: the alarm events).
    quint64 takeSeq(int stream);
    // False when it could not be written (problem() says why); it is then not kept.
    bool append(int stream, quint64 seq, const QByteArray &topic, const QByteArray &payload);

    // The next message after those already read, oldest first; nullopt when there is none
    // now. Damaged lines on the way are skipped and counted.
    std::optional<OutboxEntry> next();
    // Every message before `number` is acknowledged.
    void acknowledgeUpTo(quint64 number);
    // The messages read (by next) up to now, from the first not acknowledged.
    quint64 readUpTo() const { return m_readNumber; }

    // Messages taken and not acknowledged.
    qint64 backlog() const { return qint64(m_nextNumber - m_acked); }
    quint64 acknowledged() const { return m_acked; }
    qint64 damaged() const { return m_damaged; }
    QString problem() const { return m_problem; }

    // Appends to the disk, the position beside them, acknowledged segments deleted. Empty
    // on success, else why not.
    QString sync();

private:
    struct Segment
    {
        quint64 first = 0;
        qint64 count = 0;
    };

    QString segmentPath(quint64 first) const;
    QString positionPath() const;
    bool readPosition(quint64 &acked, std::array<quint64, kStreams> &seqs);
    QString writePosition();
    bool openReader();
    QString syncWriter();

    QString m_folder;
    bool m_open = false;
    std::vector<Segment> m_segments; // oldest first
    quint64 m_nextNumber = 0;
    quint64 m_acked = 0;
    quint64 m_ackedWritten = 0;
    std::array<quint64, kStreams> m_seqs{};     // the next of each stream
    std::array<quint64, kStreams> m_reserved{}; // numbers below are given out or reserved
    QFile m_writer;                             // the last segment, while this run writes it
    bool m_unsynced = false;
    bool m_folderUnsynced = false;
    QFile m_reader;
    std::size_t m_readSegment = 0;
    quint64 m_readNumber = 0;
    qint64 m_damaged = 0;
    QString m_problem;
};
