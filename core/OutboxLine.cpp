/*
 * Turns an outbox message into one checksummed text line and back. outboxLine builds the body and
 * puts the checksum of exactly that body before it; the parsers compute it again before they split
 * the body into fields, so a line whose checksum does not match gives nullopt and no half-read
 * message. numberedLinesIn applies the same test from mark to mark in a damaged text to bring out
 * the lines that are still whole.
 */
#include "core/OutboxLine.h"

#include <utility>

namespace {

// Begins each line of the numbered form; the earlier form begins with its checksum's digits.
constexpr char kMark = '~';

quint32 checksum(QByteArrayView data)
{
    // FNV-1a: enough to tell a torn or damaged line from a whole one.
    quint32 hash = 2166136261u;
    for (const char c : data) {
        // Through unsigned char: where char is signed, a byte above 127 would be sign-extended
        // into the upper bits and the checksum would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

QByteArray checksumText(QByteArrayView body)
{
    // Padded, as the parsers cut the checksum out by position: 0x1a2b becomes "00001a2b".
    return QByteArray::number(checksum(body), 16).rightJustified(8, '0');
}

// `numbers` leading numbers, then the topic and the payload (all the rest).
bool splitBody(QByteArrayView body, int numbers, quint64 *out, OutboxLine &line)
{
    qsizetype at = 0;
    for (int i = 0; i <= numbers; ++i) {
        const qsizetype space = body.indexOf(' ', at);
        // Catches both no space left (-1) and an empty field.
        if (space <= at)
            return false;
        const QByteArrayView field = body.sliced(at, space - at);
        if (i < numbers) {
            bool ok = false;
            out[i] = field.toULongLong(&ok);
            if (!ok)
                return false;
        } else {
            line.topic = field.toByteArray();
        }
        at = space + 1;
    }
    // The payload may be empty or hold spaces. The topic ends at its first space, so it must hold
    // none.
    line.payload = body.sliced(at).toByteArray();
    return true;
}

} // namespace

QByteArray outboxLine(quint64 number, int stream, quint64 seq, const QByteArray &topic,
                      const QByteArray &payload)
{
    const QByteArray body = QByteArray::number(number) + ' ' + QByteArray::number(stream) + ' ' +
                            QByteArray::number(seq) + ' ' + topic + ' ' + payload;
    return kMark + checksumText(body) + ' ' + body + '\n';
}

std::optional<OutboxLine> parseNumberedLine(QByteArrayView text, int streams)
{
    // Mark, 8 digits, a space and at least one byte of body; the size comes first, so that the
    // fixed positions can be read.
    if (text.size() < 11 || text[0] != kMark || text[9] != ' ')
        return std::nullopt;
    bool ok = false;
    const quint32 sum = text.sliced(1, 8).toUInt(&ok, 16);
    const QByteArrayView body = text.sliced(10);
    if (!ok || sum != checksum(body))
        return std::nullopt;
    OutboxLine line;
    quint64 n[3] = {};
    if (!splitBody(body, 3, n, line) || n[1] >= quint64(streams))
        return std::nullopt;
    line.number = n[0];
    line.stream = int(n[1]);
    line.seq = n[2];
    return line;
}

std::optional<OutboxLine> parseEarlierLine(QByteArrayView text, int streams)
{
    if (text.size() < 10 || text[8] != ' ')
        return std::nullopt;
    bool ok = false;
    const quint32 sum = text.first(8).toUInt(&ok, 16);
    const QByteArrayView body = text.sliced(9);
    if (!ok || sum != checksum(body))
        return std::nullopt;
    OutboxLine line;
    quint64 n[2] = {};
    if (!splitBody(body, 2, n, line) || n[0] >= quint64(streams))
        return std::nullopt;
    line.stream = int(n[0]);
    line.seq = n[1];
    return line;
}

std::vector<OutboxLine> numberedLinesIn(QByteArrayView text, int streams)
{
    std::vector<OutboxLine> lines;
    std::vector<qsizetype> marks;
    for (qsizetype at = text.indexOf(kMark); at >= 0; at = text.indexOf(kMark, at + 1))
        marks.push_back(at);
    std::size_t from = 0;
    while (from < marks.size()) {
        const qsizetype start = marks[from];
        // A single whole line ends the search at the first try. Shorter pieces are tried when the
        // rest as a whole fails: with two lines glued at marks 0 and 60, the bytes 0 to 59 pass,
        // then the rest from 60.
        if (auto line = parseNumberedLine(text.sliced(start), streams)) {
            lines.push_back(std::move(*line));
            break;
        }
        // Ends where a later line begins: right before it, or one byte before, where its
        // line feed was (a byte that replaced it).
        std::size_t next = from + 1;
        for (; next < marks.size(); ++next) {
            const qsizetype end = marks[next];
            std::optional<OutboxLine> line =
                parseNumberedLine(text.sliced(start, end - start), streams);
            if (!line && end - start > 1)
                line = parseNumberedLine(text.sliced(start, end - start - 1), streams);
            if (line) {
                lines.push_back(std::move(*line));
                break;
            }
        }
        // With no whole line from this mark, the next mark is tried, since a mark may also be a
        // byte of a payload.
        from = next < marks.size() ? next : from + 1;
    }
    return lines;
}

QByteArrayView withoutLineFeed(const QByteArray &raw)
{
    // The view points into `raw`, which must outlive it.
    QByteArrayView text(raw);
    return text.endsWith('\n') ? text.chopped(1) : text;
}
