/*
 * Turns the flat list of received messages into something a test can check channel by channel.
 * Where samples come in batches, unbatched() has to run first, because streamOf() expects one JSON
 * object per message. streamOf() stops at the first break in the sequence and keeps what it had
 * gathered until then.
 */
#include "support/ChannelStream.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

qint64 countOf(const std::vector<Received> &messages, const QByteArray &topic)
{
    return std::count_if(messages.begin(), messages.end(),
                         [&](const Received &m) { return m.topic == topic; });
}

ChannelStream streamOf(const std::vector<Received> &messages, const QByteArray &topic)
{
    ChannelStream out;
    // -1 means nothing seen yet, so the first message may start at any seq.
    qint64 highest = -1;
    for (const Received &m : messages) {
        if (m.topic != topic)
            continue;
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        // Invalid JSON gives an empty object, so it ends up here as -1 as well.
        const qint64 seq = o.value(QLatin1String("seq")).toInteger(-1);
        if (seq < 0) {
            out.problem = QStringLiteral("no seq in ") + QString::fromUtf8(m.payload);
            return out;
        }
        if (seq <= highest) {
            // QoS 1 may repeat a message, never change one.
            if (out.bySeq.count(seq) && out.bySeq[seq] != o) {
                out.problem = QStringLiteral("seq %1 came again with other values").arg(seq);
                return out;
            }
            // `highest` stays put: 5, 6, 5, 7 gives one duplicate and no problem, while 5, 7 is a
            // gap.
            ++out.duplicates;
            continue;
        }
        if (highest >= 0 && seq != highest + 1) {
            out.problem = QStringLiteral("seq %1 came after %2").arg(seq).arg(highest);
            return out;
        }
        highest = seq;
        out.bySeq[seq] = o;
    }
    return out;
}

namespace {

// The bytes of each element of a JSON array of objects, as they stand in it.
std::vector<QByteArray> elementsOf(const QByteArray &array)
{
    // Slices the raw text, because writing parsed objects out again could change key order or
    // number format. Brackets inside strings are skipped.
    std::vector<QByteArray> out;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype begin = -1;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const char c = array[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Depth 1 is the outer array, 2 an element: [{"a":[1]},{"b":2}] gives two slices, and
            // the inner [1] at depth 3 is passed over.
            if (++depth == 2 && c == '{')
                begin = i;
        } else if (c == '}' || c == ']') {
            if (depth-- == 2 && c == '}')
                out.push_back(array.mid(begin, i + 1 - begin));
        }
    }
    return out;
}

} // namespace

std::vector<Received> unbatched(const std::vector<Received> &messages)
{
    std::vector<Received> out;
    for (const Received &m : messages) {
        if (!m.topic.endsWith("/samples")) {
            out.push_back(m);
            continue;
        }
        // Dropping the last letter turns ".../samples" into ".../sample".
        const QByteArray single = m.topic.chopped(1);
        const QJsonDocument doc = QJsonDocument::fromJson(m.payload);
        const std::vector<QByteArray> elements = elementsOf(m.payload);
        // The counts differ when an element is not an object: [{"seq":1},5] has two elements but
        // one slice.
        if (!doc.isArray() || doc.array().isEmpty() ||
            qsizetype(elements.size()) != doc.array().size()) {
            out.push_back({single, "not a batch: " + m.payload, m.retained});
            continue;
        }
        for (const QByteArray &e : elements)
            out.push_back({single, e, m.retained});
    }
    return out;
}
