#include "support/ChannelStream.h"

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
    qint64 highest = -1;
    for (const Received &m : messages) {
        if (m.topic != topic)
            continue;
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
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
