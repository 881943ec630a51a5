#pragma once

#include "core/Alarm.h"
#include "core/AlarmEvent.h"
#include "core/LoopHealth.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One channel's sample of one tick, as the sampling hands it to the publisher.
struct PublishedSample
{
    int channel = 0; // index
    QDateTime time;
    qint16 ad = 0;
    double current = 0; // mA
    double value = 0;   // in `unit`
    QString unit;
    LoopClass loopClass = LoopClass::Measuring;
    ChannelAlarm alarm = ChannelAlarm::None;
};

// The topics under a station: vantrel/<station>/ch<N>/sample (N = index + 1),
// vantrel/<station>/alarm and vantrel/<station>/status (retained).
QByteArray sampleTopic(const QString &station, int channel);
QByteArray alarmTopic(const QString &station);
QByteArray statusTopic(const QString &station);
// With a batch window, a channel's samples go together to vantrel/<station>/ch<N>/samples:
// the topic of the batches of a sample topic; empty for any other topic.
QByteArray batchTopicOf(const QByteArray &sampleTopic);

// Compact JSON, the same bytes in every locale:
// {"time":"2026-12-24T10:15:30.123Z","seq":7,"ad":128,"current":11.2,"value":45,
//  "unit":"%LEL","class":"measuring","alarm":"none"}
QByteArray samplePayload(const PublishedSample &sample, quint64 seq);
// {"time":...,"seq":3,"channel":1,"alarm":"Level 2","kind":"cleared","value":30,"unit":"%LEL",
//  "current":8.8,"peak":45,"id":12}; channel, value and current are null where the event has
// none (the card), peak but on a cleared alarm, id on a class change. Peak and id are the
// alarm log's for the same event.
QByteArray alarmPayload(const AlarmEvent &event, quint64 seq);

// ISO 8601 in UTC with milliseconds: 2026-12-24T10:15:30.123Z.
QByteArray utcStamp(const QDateTime &time);
// The shortest text that reads back as the same double; null for inf and NaN.
QByteArray jsonNumber(double value);
// "measuring", "saturated-low", "saturated-high", "failure-low", "failure-high".
QByteArray loopClassSlug(LoopClass loopClass);
// "none", "active", "unacknowledged".
QByteArray channelAlarmSlug(ChannelAlarm alarm);
// "raised", "cleared", "acknowledged", "silenced", "card-lost", "card-found",
// "class-entered", "class-left".
QByteArray alarmKindSlug(AlarmEvent::Type type);
