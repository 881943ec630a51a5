/*
 * Keeps messages in numbered segment files until they are acknowledged. append() writes to the
 * newest segment, next() reads from the oldest on, acknowledgeUpTo() moves the acknowledged mark
 * in memory, and sync() brings all of it to disk and then removes the segments below the mark.
 * open() must come first: it rebuilds the numbers from the position file and the segments' own
 * lines. Throughout, m_ackedWritten <= m_acked <= m_readNumber <= m_nextNumber, and each of these
 * is one past the last message it covers.
 */
#include "core/PublishOutbox.h"

#include "core/DiskSync.h"
#include "core/FileLock.h"
#include "core/OutboxLine.h"
#include "core/OwnFile.h"
#include "core/SafeOpen.h"
#include "core/WriteAll.h"

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kSuffix = QStringLiteral(".segment");
const QString kPosition = QStringLiteral("position");
const QString kLock = QStringLiteral("lock");
QString refusedText(const QString &path, const QString &why)
{
    return QStringLiteral("The outbox file %1 is %2; it is neither read nor written.")
        .arg(QDir::toNativeSeparators(path), why);
}

} // namespace

PublishOutbox::PublishOutbox(const QString &folder) : m_folder(folder) {}

PublishOutbox::~PublishOutbox()
{
    if (!m_open)
        return;
    // First the writer, whose closing may remove segments; then the position, with the numbers
    // really used in place of the reserved ones.
    closeWriter();
    // A clean end: the next run goes on with the very next numbers.
    if (m_seqs != m_reserved || m_acked != m_ackedWritten) {
        m_reserved = m_seqs;
        writePosition();
    }
}

QString PublishOutbox::segmentPath(quint64 first) const
{
    // 20 digits hold the largest quint64, so the names sort as the numbers do: 42 gives
    // "00000000000000000042.segment".
    return m_folder + u'/' + QString::number(first).rightJustified(20, u'0') + kSuffix;
}

QString PublishOutbox::positionPath() const
{
    return m_folder + u'/' + kPosition;
}

QStringList PublishOutbox::takeNotes()
{
    return std::exchange(m_notes, {});
}

// Returns at once when the lock is held, so callers ask before each change to the folder.
// `elsewhere` tells a lock held by another copy from one that could not be tried: open() refuses
// the outbox for the first, but still reads it for the second.
bool PublishOutbox::ensureLocked(QString &why, bool *elsewhere)
{
    if (m_lock && m_lock->isLocked())
        return true;
    if (!QFileInfo(m_folder).isDir()) {
        // Made for this program alone: the messages may say more than the station shows.
        if (const QString reason = makePrivateFolder(m_folder); !reason.isEmpty()) {
            why = QStringLiteral("The outbox folder %1 cannot be made: %2")
                      .arg(QDir::toNativeSeparators(m_folder), reason);
            return false;
        }
        // The new folder still has to be synced; sync() does it.
        m_folderUnsynced = true;
    }
    // A second copy of the program on the same folder leaves the outbox to the first.
    auto lock = std::make_unique<FileLock>(m_folder + u'/' + kLock);
    switch (lock->tryLock()) {
    case FileLock::Result::Locked:
        m_lock = std::move(lock);
        return true;
    case FileLock::Result::HeldElsewhere:
        if (elsewhere)
            *elsewhere = true;
        why = QStringLiteral("Another copy of the program keeps the outbox in %1.")
                  .arg(QDir::toNativeSeparators(m_folder));
        return false;
    case FileLock::Result::Failed:
        why = QStringLiteral("The outbox folder %1 cannot be locked: %2")
                  .arg(QDir::toNativeSeparators(m_folder), lock->error());
        return false;
    }
    return false;
}

QString PublishOutbox::open()
{
    m_open = false;
    m_segments.clear();
    m_reader.close();
    m_writer.close();
    m_readAll.clear();
    m_pending.clear();
    m_waiting = 0;
    m_damaged = 0;
    m_notWritten = 0;
    m_failing = false;
    m_lostInFailure = 0;
    m_problem.clear();

    quint64 acked = 0;
    std::array<quint64, kStreams> seqs{};
    bool locked = false;
    // A folder that does not exist is not made here but at the first write, so opening an unused
    // outbox leaves nothing on disk.
    if (QFileInfo(m_folder).isDir()) {
        QString why;
        bool elsewhere = false;
        locked = ensureLocked(why, &elsewhere);
        QString refused = elsewhere ? why : QString();
        if (!locked)
            m_problem = why; // read as it is, and changed by nothing until the lock is had
        if (refused.isEmpty())
            refused = readPosition(acked, seqs);
        if (!refused.isEmpty()) {
            // Nothing it holds can be trusted: it takes nothing, and says so once.
            m_problem = refused;
            m_notes << refused;
            // Already failing, so the appends that follow are counted as lost without a second
            // note from writeFailed().
            m_failing = true;
            return m_problem;
        }
    }

    const QDir dir(m_folder);
    // System also lists fifos and broken links, so that they reach openOwnFile() and are refused
    // aloud, not passed over.
    const QStringList names =
        dir.exists() ? dir.entryList({QStringLiteral("*") + kSuffix},
                                     QDir::Files | QDir::System | QDir::Hidden, QDir::Name)
                     : QStringList();
    std::vector<std::pair<quint64, QString>> listed;
    for (const QString &name : names) {
        bool ok = false;
        const quint64 first = name.chopped(kSuffix.size()).toULongLong(&ok);
        if (ok)
            listed.emplace_back(first, dir.filePath(name));
    }
    std::sort(listed.begin(), listed.end());

    // The messages from here on wait; a line lost in between shows as a number missing.
    quint64 expected = listed.empty() ? acked : std::max(acked, listed.front().first);
    const quint64 start = expected;
    std::array<quint64, kStreams> seen = seqs;
    bool tornAtEnd = false;
    // Takes the whole lines in file order. `expected` is the lowest number not yet accounted for:
    // at 121, a line numbered 123 adds 2 to m_damaged (121 and 122) and moves it to 124.
    // Acknowledged lines still raise `seen`, so that a lost position file does not bring their
    // sequence numbers back into use.
    const auto found = [&](Segment &segment, quint64 number, const OutboxLine &line) {
        auto &s = seen[std::size_t(line.stream)];
        s = std::max(s, line.seq + 1);
        segment.end = std::max(segment.end, number + 1);
        if (number < expected)
            return; // acknowledged (or a repeat)
        m_damaged += qint64(number - expected);
        expected = number + 1;
        ++m_waiting;
    };
    for (const auto &[first, path] : listed) {
        QFile file;
        QString why;
        const OwnFileOpen opened = openOwnFile(file, path, false, why);
        if (opened == OwnFileOpen::Refused) {
            m_problem = refusedText(path, why);
            m_notes << m_problem;
            // Left out of m_segments, the file is neither read by next() nor deleted by
            // removeDone().
            continue;
        }
        if (opened != OwnFileOpen::Opened) {
            m_problem = QStringLiteral("The outbox segment %1 cannot be read: %2")
                            .arg(QDir::toNativeSeparators(path), why);
            continue;
        }
        Segment segment{first, true, 0, 0, file.size() == 0};
        // Empty until the first whole line settles the segment's form. Until then both comparisons
        // below hold and each line is tried in both forms; afterwards in the settled one.
        std::optional<bool> numbered;
        bool damagedLast = false;
        while (!file.atEnd()) {
            const QByteArray raw = file.readLine();
            if (raw.isEmpty())
                break;
            const QByteArrayView text = withoutLineFeed(raw);
            const quint64 place = first + quint64(segment.lines++);
            // Holds until a parser below accepts the line, so after the loop it tells of the last
            // line read.
            damagedLast = true;
            if (numbered != false) {
                const std::vector<OutboxLine> lines = numberedLinesIn(text, kStreams);
                for (const OutboxLine &line : lines)
                    found(segment, line.number, line);
                if (!lines.empty()) {
                    numbered = true;
                    damagedLast = false;
                    continue;
                }
            }
            if (numbered != true) {
                if (const auto line = parseEarlierLine(text, kStreams)) {
                    numbered = false;
                    damagedLast = false;
                    found(segment, place, *line);
                }
            }
        }
        segment.numbered = numbered.value_or(true);
        // A damaged last line of the earlier form leaves no gap to notice, so the line count shows
        // it: from 50 with 4 lines the end is 54, and if the last whole one was 52, 1 is added to
        // m_damaged.
        if (!segment.numbered) {
            // Every line has its number by its place, the damaged ones too.
            segment.end = first + quint64(segment.lines);
            if (segment.end > expected) {
                m_damaged += qint64(segment.end - expected);
                expected = segment.end;
            }
        }
        // Set again for each segment, so the last one read decides. The comparison leaves out a
        // torn line behind messages that are all acknowledged; a segment without a whole line has
        // end 0 and is judged by its first number.
        tornAtEnd = segment.numbered && damagedLast && std::max(segment.end, first) >= expected;
        m_segments.push_back(segment);
    }
    // A line torn at the very end has no number to miss: it counts once.
    if (tornAtEnd)
        ++m_damaged;

    m_nextNumber = expected;
    m_acked = m_ackedWritten = start;
    // Nothing is reserved yet: the first takeSeq() of each stream writes the position with a new
    // block.
    m_seqs = m_reserved = seen;
    m_readNumber = start;
    m_readSegment = 0;
    m_readLine = 0;
    m_open = true;
    if (m_damaged > 0)
        m_notes << QStringLiteral("%1 messages of the outbox were damaged and are left out")
                       .arg(m_damaged);
    if (locked)
        removeDone();
    return m_problem;
}

// A returned text makes open() refuse the whole outbox; a problem that still lets it go on is left
// in m_problem with an empty return. Lines that do not read as a name and a number are skipped,
// and their values keep what the caller passed in.
QString PublishOutbox::readPosition(quint64 &acked, std::array<quint64, kStreams> &seqs)
{
    QFile file;
    QString why;
    switch (openOwnFile(file, positionPath(), false, why)) {
    case OwnFileOpen::Opened:
        break;
    case OwnFileOpen::Missing:
        return {};
    case OwnFileOpen::Refused:
        return refusedText(positionPath(), why);
    case OwnFileOpen::Failed:
        // Read as none: what waits is sent again from the first, and none is lost.
        m_problem = QStringLiteral("The outbox position %1 cannot be read: %2")
                        .arg(QDir::toNativeSeparators(positionPath()), why);
        return {};
    }
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const quint64 value = parts[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (parts[0] == "acked")
            acked = value;
        for (int s = 0; s < kStreams; ++s) {
            if (parts[0] == "seq" + QByteArray::number(s))
                seqs[std::size_t(s)] = value;
        }
    }
    return {};
}

// Writes m_acked and the reserved sequence numbers, not the used ones, so that after a crash the
// numbering goes on beyond what may have been sent. m_ackedWritten follows only on success, as
// removeDone() deletes by it.
QString PublishOutbox::writePosition()
{
    QString why;
    if (!ensureLocked(why))
        return m_problem = why;
    QByteArray text = "acked " + QByteArray::number(m_acked) + '\n';
    for (int s = 0; s < kStreams; ++s)
        text += "seq" + QByteArray::number(s) + ' ' +
                QByteArray::number(m_reserved[std::size_t(s)]) + '\n';
    const QString path = positionPath();
#ifdef Q_OS_WIN
    if (QFileInfo(path).isSymLink())
        return m_problem = refusedText(path, QStringLiteral("a symbolic link"));
    QSaveFile file(path);
    // QSaveFile syncs the new file before it takes the old one's name.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return m_problem = QStringLiteral("The outbox position cannot be written: %1")
                               .arg(file.errorString());
#else
    // Written beside it and renamed over it: a power cut leaves the old one or the new. The
    // new one is made afresh, so nothing planted under its name is written through.
    const QString temporary = path + QStringLiteral(".new");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    ::unlink(temporaryName.constData());
    QFile file;
    if (openOwnFile(file, temporary, true, why) != OwnFileOpen::Opened)
        return m_problem = QStringLiteral("The outbox position cannot be written: %1").arg(why);
    if (!writeAll(file, text.constData(), text.size())) {
        why = file.errorString();
    } else {
        // Before the rename: otherwise a power cut could leave the final name on a file whose
        // content never reached the disk.
        why = syncToDisk(file.handle());
    }
    file.close();
    if (why.isEmpty()) {
        struct stat st;
        // lstat looks at the link itself. The rename would silently replace a link or fifo, where
        // the outbox refuses it.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            ::unlink(temporaryName.constData());
            const QString refused =
                refusedText(path, S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link")
                                                      : QStringLiteral("not a regular file"));
            // Noted once, not at each later attempt that meets the same file.
            if (refused != m_problem)
                m_notes << refused;
            return m_problem = refused;
        }
        if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
            why = qt_error_string(errno);
    }
    if (!why.isEmpty()) {
        ::unlink(temporaryName.constData());
        return m_problem = QStringLiteral("The outbox position cannot be written: %1").arg(why);
    }
#endif
    // The rename itself lasts through a power cut only once the folder is synced.
    syncFolder(m_folder);
    m_ackedWritten = m_acked;
    return {};
}

// Hands out the stream's next number; `stream` must be below kStreams. With 7 both next and
// reserved, taking 7 writes 7 + kSeqBlock to disk, and the position is not written for this stream
// again until that number is taken. So a crash skips the rest of a block but repeats none.
quint64 PublishOutbox::takeSeq(int stream)
{
    const auto s = std::size_t(stream);
    const quint64 seq = m_seqs[s]++;
    if (m_seqs[s] > m_reserved[s]) {
        m_reserved[s] = seq + kSeqBlock;
        if (m_open)
            writePosition();
    }
    return seq;
}

bool PublishOutbox::openWriter(QString &why)
{
    if (!ensureLocked(why))
        return false;
    // Named after the first number it will hold. The file must be new, so a leftover of that name
    // has to be gone before.
    const QString path = segmentPath(m_nextNumber);
    QString reason;
    if (openOwnFile(m_writer, path, true, reason) != OwnFileOpen::Opened) {
        why = QStringLiteral("The outbox segment %1 cannot be written: %2")
                  .arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    m_writerBytes = 0;
    // The writer's segment stays the last in the list while it is open; append(), next() and
    // removeDone() rely on it.
    m_segments.push_back({m_nextNumber, true, m_nextNumber, 0, true});
    m_folderUnsynced = true;
    return true;
}

void PublishOutbox::closeWriter()
{
    if (!m_writer.isOpen())
        return;
    // Synced while the file still has a handle; removeDone() comes after the close, as it spares
    // the segment being written.
    syncWriter();
    m_writer.close();
    removeDone();
}

// Counts each lost message, but notes the first of a run alone; the append() that succeeds again
// ends the run and tells how many were lost in it.
void PublishOutbox::writeFailed(const QString &why)
{
    ++m_notWritten;
    ++m_lostInFailure;
    if (m_failing)
        return;
    m_failing = true;
    m_problem = why;
    m_notes << QStringLiteral("the outbox cannot be written (%1); what is taken until it can "
                              "is lost")
                   .arg(why);
}

bool PublishOutbox::append(int stream, quint64 seq, const QByteArray &topic,
                           const QByteArray &payload)
{
    if (!m_open) {
        writeFailed(m_problem.isEmpty() ? QStringLiteral("The outbox is not open.") : m_problem);
        return false;
    }
    // A full segment is closed here and the next one opened below, so that acknowledged messages
    // can be deleted a file at a time.
    if (m_writer.isOpen() && m_segments.back().lines >= kSegmentMessages)
        closeWriter();
    QString why;
    if (!m_writer.isOpen() && !openWriter(why)) {
        writeFailed(why);
        return false;
    }
    // m_nextNumber moves on only after the whole line is written, so a failed message leaves no
    // gap and the next one takes its number.
    const QByteArray line = outboxLine(m_nextNumber, stream, seq, topic, payload);
    if (!writeAll(m_writer, line.constData(), line.size())) {
        why = QStringLiteral("The outbox segment %1 cannot be written: %2")
                  .arg(QDir::toNativeSeparators(segmentPath(m_segments.back().first)),
                       m_writer.errorString());
        // No part of it stays behind for the next line to be glued to; where even that
        // fails, the next line begins a segment of its own.
        if (!m_writer.resize(m_writerBytes)) {
            m_writer.close();
            removeDone();
        }
        writeFailed(why);
        return false;
    }
    Segment &segment = m_segments.back();
    // The length up to the last whole line, to which a failed write is cut back.
    m_writerBytes += line.size();
    ++segment.lines;
    segment.empty = false;
    segment.end = ++m_nextNumber;
    ++m_waiting;
    m_unsynced = true;
    if (m_failing) {
        m_failing = false;
        m_problem.clear();
        m_notes << QStringLiteral("the outbox is written again; %1 messages were not kept and "
                                  "are not published")
                       .arg(std::exchange(m_lostInFailure, 0));
    }
    return true;
}

// m_readSegment must be a valid index. The line count starts over with the file, since it gives
// the earlier form its numbers.
bool PublishOutbox::openReader()
{
    QString why;
    m_readLine = 0;
    return openOwnFile(m_reader, segmentPath(m_segments[m_readSegment].first), false, why) ==
           OwnFileOpen::Opened;
}

// Gives each message once, in rising order, until it reaches what is written so far; nullopt means
// nothing for now, and a later append() makes it go on. A segment that cannot be opened reads as
// one at its end.
std::optional<OutboxEntry> PublishOutbox::next()
{
    for (;;) {
        while (!m_pending.empty()) {
            OutboxEntry entry = std::move(m_pending.front());
            m_pending.pop_front();
            // Acknowledged before the outbox was opened, or a repeat of one already given.
            if (entry.number < m_readNumber)
                continue;
            m_readNumber = entry.number + 1;
            m_readAll.push_back(entry.number);
            return entry;
        }
        if (m_readSegment >= m_segments.size())
            return std::nullopt;
        const Segment &segment = m_segments[m_readSegment];
        // At the end of the segment being written the reader stays open and in place, as more
        // lines may follow; at the end of any other it moves on.
        const bool writing = m_writer.isOpen() && m_readSegment + 1 == m_segments.size();
        if (writing && m_readNumber >= m_nextNumber)
            return std::nullopt;
        QByteArray raw;
        if (m_reader.isOpen() || openReader())
            raw = m_reader.readLine();
        // The end of the file, not a blank line, which would still hold its line feed.
        if (raw.isEmpty()) {
            if (writing)
                return std::nullopt;
            m_reader.close();
            ++m_readSegment;
            continue;
        }
        const QByteArrayView text = withoutLineFeed(raw);
        // A line read may hold more than one, where a line feed was lost.
        if (segment.numbered) {
            for (OutboxLine &line : numberedLinesIn(text, kStreams))
                m_pending.push_back({line.number, std::move(line.topic), std::move(line.payload)});
        } else if (auto line = parseEarlierLine(text, kStreams)) {
            m_pending.push_back({segment.first + quint64(m_readLine), std::move(line->topic),
                                 std::move(line->payload)});
        }
        // Damaged lines count too, or the ones after them in the earlier form would get numbers
        // too low.
        ++m_readLine;
    }
}

void PublishOutbox::acknowledgeUpTo(quint64 number)
{
    // `number` is one past the last message the broker has. It cannot pass what next() gave: with
    // m_readNumber 12, a call with 20 acknowledges up to 11.
    number = std::min(number, m_readNumber);
    if (number <= m_acked)
        return;
    m_acked = number;
    // Counted by the messages really given, not by the difference of numbers: with 8, 9 and 11
    // read and 10 damaged, 12 takes 3 off m_waiting.
    while (!m_readAll.empty() && m_readAll.front() < number) {
        m_readAll.pop_front();
        --m_waiting;
    }
}

QString PublishOutbox::syncWriter()
{
    if (!m_writer.isOpen() || !m_unsynced)
        return {};
    m_unsynced = false;
    if (const QString why = syncToDisk(m_writer.handle()); !why.isEmpty())
        return m_problem =
                   QStringLiteral("The outbox segment %1 cannot be synced: %2")
                       .arg(QDir::toNativeSeparators(segmentPath(m_segments.back().first)), why);
    return {};
}

// Deletes by the mark on disk, not the one in memory, so a crash cannot leave an older mark than
// the files that are gone.
void PublishOutbox::removeDone()
{
    if (!m_lock || !m_lock->isLocked())
        return; // whoever holds the folder may still need them
    for (std::size_t i = 0; i < m_segments.size();) {
        const Segment &segment = m_segments[i];
        const bool writing = m_writer.isOpen() && i + 1 == m_segments.size();
        // `end` is one past the last number, so a segment with end 30 may go once 30 is written.
        // An empty one goes whatever its end, for it holds the very name that the next
        // openWriter() needs.
        if (writing || (!segment.empty && segment.end > m_ackedWritten)) {
            ++i;
            continue;
        }
        // After the erase the same index is the following segment, which the reader opens afresh.
        // With an earlier segment gone, the index moves down to stay on its own.
        if (i == m_readSegment) {
            m_reader.close();
            m_pending.clear();
        } else if (i < m_readSegment)
            --m_readSegment;
        QFile::remove(segmentPath(segment.first));
        m_segments.erase(m_segments.begin() + qsizetype(i));
    }
}

// The order matters: the messages reach the disk, then the folder entry of their file, then the
// position, and only then are segments deleted. Were the last segment deleted before its position
// was written, a crash would let open() start again from the older number.
QString PublishOutbox::sync()
{
    if (!m_open)
        return {};
    QString problem = syncWriter();
    if (std::exchange(m_folderUnsynced, false))
        syncFolder(m_folder);
    if (m_acked != m_ackedWritten) {
        if (const QString why = writePosition(); !why.isEmpty())
            problem = why;
    }
    removeDone();
    return problem;
}
