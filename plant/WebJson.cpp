#include "plant/WebJson.h"

#include "core/PublishPayload.h"

#include <QDateTime>

#include <cstdio>

QByteArray webJsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray webAlarmState(const Alarm &alarm)
{
    if (!alarm.isActive())
        return QByteArrayLiteral("cleared");
    if (alarm.acknowledged)
        return QByteArrayLiteral("active");
    return alarm.returned ? QByteArrayLiteral("returned") : QByteArrayLiteral("unacknowledged");
}

QByteArray webAlarmsJson(const QList<Alarm> &alarms)
{
    QByteArray out = "[";
    for (const Alarm &a : alarms) {
        if (out.size() > 1)
            out += ',';
        out += "{\"id\":" + QByteArray::number(a.id) + ",\"channel\":" +
               (a.channel >= 0 ? QByteArray::number(a.channel + 1) : QByteArray("null")) +
               ",\"name\":" + webJsonString(a.name()) + ",\"state\":\"" + webAlarmState(a) +
               "\",\"since\":\"" + utcStamp(a.raised) + "\",\"value\":" + jsonNumber(a.peak) +
               ",\"unit\":" + webJsonString(a.unit);
        if (!a.isActive())
            out += ",\"cleared\":\"" + utcStamp(a.cleared) + '"';
        out += '}';
    }
    out += ']';
    return out;
}

QByteArray webTickJson(const WebTick &tick)
{
    QByteArray out = "{\"tick\":" + QByteArray::number(tick.number) + ",\"time\":\"" +
                     utcStamp(QDateTime::fromMSecsSinceEpoch(tick.utcMicros / 1000, Qt::UTC)) +
                     "\",\"ch\":[";
    for (std::size_t k = 0; k < tick.channels.size(); ++k) {
        const WebTick::Channel &c = tick.channels[k];
        if (k > 0)
            out += ',';
        if (!c.present) {
            out += "null";
            continue;
        }
        out += "{\"ad\":" + QByteArray::number(c.ad) + ",\"current\":" + jsonNumber(c.current) +
               ",\"value\":" + jsonNumber(c.value) + ",\"class\":\"" + loopClassSlug(c.loopClass) +
               "\",\"alarm\":\"" + channelAlarmSlug(c.alarm) +
               "\",\"i\":" + QByteArray::number(c.index) + '}';
    }
    out += "]}";
    return out;
}

QByteArray webRecordingFields(const WebRecording &recording)
{
    return "\"count\":" + QByteArray::number(recording.count) + ",\"startUtc\":" +
           (recording.started.isValid() ? '"' + utcStamp(recording.started) + '"'
                                        : QByteArray("null"));
}

QByteArray webRecordingJson(int channelNumber, const WebRecording &recording)
{
    return "{\"channel\":" + QByteArray::number(channelNumber) + ',' +
           webRecordingFields(recording) + '}';
}
