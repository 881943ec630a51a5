#pragma once

#include "support/Broker.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <vector>

// The sample messages of one channel, by seq, checked as they came: every seq in order,
// a repeat only as a copy of the same message. `problem` says what was wrong, else empty.
struct ChannelStream
{
    std::map<qint64, QJsonObject> bySeq;
    qint64 duplicates = 0;
    QString problem;
};
ChannelStream streamOf(const std::vector<Received> &messages, const QByteArray &topic);
qint64 countOf(const std::vector<Received> &messages, const QByteArray &topic);
// The messages with each batch (a JSON array on a .../chN/samples topic) replaced by its
// objects, as single messages on .../chN/sample with each object's bytes as the batch has
// them; every other message as it is. A batch that is not an array of objects comes out as
// one message "not a batch: <payload>", which streamOf refuses.
std::vector<Received> unbatched(const std::vector<Received> &messages);
