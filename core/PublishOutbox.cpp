#include "core/PublishOutbox.h"

#include "core/DiskSync.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace {

const QString kSuffix = QStringLiteral(".segment");
const QString kPosition = QStringLiteral("position");

quint32 checksum(const char *data, qsizetype size)
{
    // FNV-1a: enough to tell a torn or damaged line from a whole one.
    quint32 hash = 2166136261u;
    for (qsizetype i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 16777619u;
    }
    return hash;
}

struct Line
{
    int stream = 0;
    quint64 seq = 0;
    QByteArray topic;
    QByteArray payload;
};

// "<checksum> <stream> <seq> <topic> <payload>\n"
QByteArray lineOf(int stream, quint64 seq, const QByteArray &topic, const QByteArray &payload)
{
    const QByteArray body =
        QByteArray::number(stream) + ' ' + QByteArray::number(seq) + ' ' + topic + ' ' + payload;
    return QByteArray::number(checksum(body.constData(), body.size()), 16).rightJustified(8, '0') +
           ' ' + body + '\n';
}

std::optional<Line> parseLine(QByteArray line)
{
    if (!line.endsWith('\n'))
        return std::nullopt;
    line.chop(1);
    if (line.size() < 10 || line[8] != ' ')
        return std::nullopt;
    bool ok = false;
    const quint32 sum = line.left(8).toUInt(&ok, 16);
    if (!ok || sum != checksum(line.constData() + 9, line.size() - 9))
        return std::nullopt;
    const QList<QByteArray> parts = line.mid(9).split(' ');
    if (parts.size() < 4)
        return std::nullopt;
    Line out;
    out.stream = parts[0].toInt(&ok);
    if (!ok || out.stream < 0 || out.stream >= PublishOutbox::kStreams)
        return std::nullopt;
    out.seq = parts[1].toULongLong(&ok);
    if (!ok || parts[2].isEmpty())
        return std::nullopt;
    out.topic = parts[2];
    const qsizetype payloadAt = 9 + parts[0].size() + parts[1].size() + parts[2].size() + 3;
    out.payload = line.mid(payloadAt);
    return out;
}

} // namespace

PublishOutbox::PublishOutbox(const QString &folder) : m_folder(folder) {}

PublishOutbox::~PublishOutbox()
{
    if (!m_open)
        return;
    syncWriter();
    m_writer.close();
    // A clean end: the next run goes on with the very next numbers.
    if (m_seqs != m_reserved || m_acked != m_ackedWritten) {
        m_reserved = m_seqs;
        writePosition();
    }
}

QString PublishOutbox::segmentPath(quint64 first) const
{
    return m_folder + u'/' + QString::number(first).rightJustified(20, u'0') + kSuffix;
}

QString PublishOutbox::positionPath() const
{
    return m_folder + u'/' + kPosition;
}

QString PublishOutbox::open()
{
    m_open = false;
    m_segments.clear();
    m_reader.close();
    m_writer.close();
    m_damaged = 0;
    m_problem.clear();

    quint64 acked = 0;
    std::array<quint64, kStreams> seqs{};
    readPosition(acked, seqs);

    const QDir dir(m_folder);
    const QStringList names =
        dir.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    std::array<quint64, kStreams> seen = seqs;
    for (const QString &name : names) {
        bool ok = false;
        const quint64 first = name.chopped(kSuffix.size()).toULongLong(&ok);
        if (!ok || (!m_segments.empty() &&
                    first < m_segments.back().first + quint64(m_segments.back().count)))
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            m_problem = QStringLiteral("The outbox segment %1 cannot be read: %2")
                            .arg(file.fileName(), file.errorString());
            continue;
        }
        Segment segment{first, 0};
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.isEmpty())
                break;
            ++segment.count;
            if (const auto parsed = parseLine(line))
                seen[std::size_t(parsed->stream)] =
                    std::max(seen[std::size_t(parsed->stream)], parsed->seq + 1);
        }
        m_segments.push_back(segment);
    }

    m_nextNumber = acked;
    if (!m_segments.empty()) {
        const Segment &last = m_segments.back();
        m_nextNumber = std::max(acked, last.first + quint64(last.count));
        acked = std::max(acked, m_segments.front().first);
    }
    m_acked = m_ackedWritten = acked;
    m_seqs = m_reserved = seen;
    m_readNumber = acked;
    m_readSegment = 0;
    while (m_readSegment < m_segments.size() &&
           m_segments[m_readSegment].first + quint64(m_segments[m_readSegment].count) <= acked)
        ++m_readSegment;
    m_open = true;
    return m_problem;
}

bool PublishOutbox::readPosition(quint64 &acked, std::array<quint64, kStreams> &seqs)
{
    QFile file(positionPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool any = false;
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const quint64 value = parts[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (parts[0] == "acked") {
            acked = value;
            any = true;
        }
        for (int s = 0; s < kStreams; ++s) {
            if (parts[0] == "seq" + QByteArray::number(s))
                seqs[std::size_t(s)] = value;
        }
    }
    return any;
}

QString PublishOutbox::writePosition()
{
    if (!QDir().mkpath(m_folder))
        return m_problem = QStringLiteral("The outbox folder %1 cannot be made.").arg(m_folder);
    QByteArray text = "acked " + QByteArray::number(m_acked) + '\n';
    for (int s = 0; s < kStreams; ++s)
        text += "seq" + QByteArray::number(s) + ' ' +
                QByteArray::number(m_reserved[std::size_t(s)]) + '\n';
    QSaveFile file(positionPath());
    // QSaveFile syncs the new file before it takes the old one's name.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return m_problem = QStringLiteral("The outbox position cannot be written: %1")
                               .arg(file.errorString());
    syncFolder(m_folder);
    m_ackedWritten = m_acked;
    return {};
}

quint64 PublishOutbox::takeSeq(int stream)
{
    const auto s = std::size_t(stream);
    const quint64 seq = m_seqs[s]++;
    if (m_seqs[s] > m_reserved[s]) {
        m_reserved[s] = seq + kSeqBlock;
        writePosition();
    }
    return seq;
}

bool PublishOutbox::append(int stream, quint64 seq, const QByteArray &topic,
                           const QByteArray &payload)
{
    if (!m_open)
        return false;
    if (!m_writer.isOpen() || m_segments.back().count >= kSegmentMessages) {
        if (m_writer.isOpen()) {
            syncWriter();
            m_writer.close();
        }
        if (!QDir().mkpath(m_folder)) {
            m_problem = QStringLiteral("The outbox folder %1 cannot be made.").arg(m_folder);
            return false;
        }
        m_writer.setFileName(segmentPath(m_nextNumber));
        // Each line goes to the file as it is appended, as a journal's does: a kill loses
        // none that was taken.
        if (!m_writer.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            m_problem = QStringLiteral("The outbox segment %1 cannot be written: %2")
                            .arg(m_writer.fileName(), m_writer.errorString());
            return false;
        }
        m_segments.push_back({m_nextNumber, 0});
        m_folderUnsynced = true;
    }
    const QByteArray line = lineOf(stream, seq, topic, payload);
    const bool written = m_writer.write(line) == line.size();
    // Counted even when short: whatever reached the file reads back as one damaged line.
    ++m_segments.back().count;
    ++m_nextNumber;
    m_unsynced = true;
    if (!written) {
        m_problem = QStringLiteral("The outbox segment %1 cannot be written: %2")
                        .arg(m_writer.fileName(), m_writer.errorString());
        m_writer.close();
        return false;
    }
    return true;
}

bool PublishOutbox::openReader()
{
    const Segment &segment = m_segments[m_readSegment];
    m_reader.setFileName(segmentPath(segment.first));
    if (!m_reader.open(QIODevice::ReadOnly))
        return false;
    for (quint64 n = segment.first; n < m_readNumber; ++n) {
        if (m_reader.readLine().isEmpty())
            return false;
    }
    return true;
}

std::optional<OutboxEntry> PublishOutbox::next()
{
    while (m_readSegment < m_segments.size()) {
        const Segment &segment = m_segments[m_readSegment];
        const quint64 end = segment.first + quint64(segment.count);
        const bool writing = m_writer.isOpen() && m_readSegment + 1 == m_segments.size();
        if (m_readNumber >= end) {
            if (writing)
                return std::nullopt;
            m_reader.close();
            ++m_readSegment;
            continue;
        }
        QByteArray line;
        if (m_reader.isOpen() || openReader())
            line = m_reader.readLine();
        if (line.isEmpty()) {
            // Shorter than it was: what is missing cannot be sent.
            m_damaged += qint64(end - m_readNumber);
            m_readNumber = end;
            m_reader.close();
            continue;
        }
        const quint64 number = m_readNumber++;
        if (auto parsed = parseLine(line))
            return OutboxEntry{number, std::move(parsed->topic), std::move(parsed->payload)};
        ++m_damaged;
    }
    return std::nullopt;
}

void PublishOutbox::acknowledgeUpTo(quint64 number)
{
    m_acked = std::max(m_acked, std::min(number, m_nextNumber));
}

QString PublishOutbox::syncWriter()
{
    if (!m_writer.isOpen() || !m_unsynced)
        return {};
    m_unsynced = false;
    if (!m_writer.flush())
        return m_problem = QStringLiteral("The outbox segment %1 cannot be written: %2")
                               .arg(m_writer.fileName(), m_writer.errorString());
    if (const QString why = syncToDisk(m_writer.handle()); !why.isEmpty())
        return m_problem = QStringLiteral("The outbox segment %1 cannot be synced: %2")
                               .arg(m_writer.fileName(), why);
    return {};
}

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
    while (!m_segments.empty()) {
        const Segment &front = m_segments.front();
        const bool writing = m_writer.isOpen() && m_segments.size() == 1;
        if (writing || front.first + quint64(front.count) > m_ackedWritten)
            break;
        if (m_readSegment == 0)
            m_reader.close();
        else
            --m_readSegment;
        QFile::remove(segmentPath(front.first));
        m_segments.erase(m_segments.begin());
    }
    return problem;
}
