/*
 * Builds topics and JSON payloads as bytes by plain concatenation. The two payload functions fix
 * the order of the keys and leave the values to small helpers: free text is escaped, a
 * floating-point number is printed without the locale, an enum becomes a fixed word. No state is
 * kept between calls, so the sequence number has to come from the caller.
 */
#include "core/PublishPayload.h"

#include <charconv>
#include <cmath>

namespace {

// Works byte by byte over the UTF-8: the bytes of a multi-byte character are all 0x80 or above, so
// none can be mistaken for a quote, a backslash or a control character, and they go out as they
// are.
QByteArray jsonString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        // Where char is signed, a byte from 0x80 up is negative and would pass for a control
        // character below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray topic(const QString &station, const char *leaf)
{
    return QByteArrayLiteral("vantrel/") + station.toUtf8() + '/' + leaf;
}

} // namespace

QByteArray sampleTopic(const QString &station, int channel)
{
    return topic(station, "ch") + QByteArray::number(channel + 1) + "/sample";
}

QByteArray batchTopicOf(const QByteArray &sampleTopic)
{
    // A station name has no '/', so only a channel's topic ends so.
    if (!sampleTopic.endsWith("/sample"))
        return {};
    return sampleTopic + 's';
}

QByteArray alarmTopic(const QString &station)
{
    return topic(station, "alarm");
}

QByteArray statusTopic(const QString &station)
{
    return topic(station, "status");
}

QByteArray utcStamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

QByteArray jsonNumber(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    // The longest such text has 24 characters (-1.7976931348623157e+308), so it fits. to_chars
    // writes no terminating zero, hence the length taken from result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

QByteArray loopClassSlug(LoopClass loopClass)
{
    // There is no default, so that a compiler can warn of an enumerator without a case; a value
    // outside the enum ends at the empty result below.
    switch (loopClass) {
    case LoopClass::Measuring:
        return QByteArrayLiteral("measuring");
    case LoopClass::SaturatedLow:
        return QByteArrayLiteral("saturated-low");
    case LoopClass::SaturatedHigh:
        return QByteArrayLiteral("saturated-high");
    case LoopClass::FailureLow:
        return QByteArrayLiteral("failure-low");
    case LoopClass::FailureHigh:
        return QByteArrayLiteral("failure-high");
    }
    return {};
}

QByteArray channelAlarmSlug(ChannelAlarm alarm)
{
    switch (alarm) {
    case ChannelAlarm::None:
        return QByteArrayLiteral("none");
    case ChannelAlarm::Active:
        return QByteArrayLiteral("active");
    case ChannelAlarm::Unacknowledged:
        return QByteArrayLiteral("unacknowledged");
    }
    return {};
}

QByteArray alarmKindSlug(AlarmEvent::Type type)
{
    switch (type) {
    case AlarmEvent::Type::Raised:
        return QByteArrayLiteral("raised");
    case AlarmEvent::Type::Cleared:
        return QByteArrayLiteral("cleared");
    case AlarmEvent::Type::Acknowledged:
        return QByteArrayLiteral("acknowledged");
    case AlarmEvent::Type::Silenced:
        return QByteArrayLiteral("silenced");
    case AlarmEvent::Type::CardLost:
        return QByteArrayLiteral("card-lost");
    case AlarmEvent::Type::CardFound:
        return QByteArrayLiteral("card-found");
    case AlarmEvent::Type::ClassEntered:
        return QByteArrayLiteral("class-entered");
    case AlarmEvent::Type::ClassLeft:
        return QByteArrayLiteral("class-left");
    }
    return {};
}

QByteArray samplePayload(const PublishedSample &sample, quint64 seq)
{
    QByteArray out;
    out.reserve(160);
    // Time, class and alarm need no escaping and get their quotes here; the unit is free text and
    // brings its own from jsonString.
    out += "{\"time\":\"" + utcStamp(sample.time) + "\",\"seq\":" + QByteArray::number(seq) +
           ",\"ad\":" + QByteArray::number(sample.ad) +
           ",\"current\":" + jsonNumber(sample.current) + ",\"value\":" + jsonNumber(sample.value) +
           ",\"unit\":" + jsonString(sample.unit) + ",\"class\":\"" +
           loopClassSlug(sample.loopClass) + "\",\"alarm\":\"" + channelAlarmSlug(sample.alarm) +
           "\"}";
    return out;
}

QByteArray alarmPayload(const AlarmEvent &event, quint64 seq)
{
    QByteArray out;
    out.reserve(200);
    // Channel index 0 is written as 1, a negative one as null; an alarmId of 0 means none.
    out +=
        "{\"time\":\"" + utcStamp(event.time) + "\",\"seq\":" + QByteArray::number(seq) +
        ",\"channel\":" +
        (event.channel >= 0 ? QByteArray::number(event.channel + 1) : QByteArray("null")) +
        ",\"alarm\":" + jsonString(event.what) + ",\"kind\":\"" + alarmKindSlug(event.type) +
        "\",\"value\":" + jsonNumber(event.value) + ",\"unit\":" + jsonString(event.unit) +
        ",\"current\":" + jsonNumber(event.current) + ",\"peak\":" + jsonNumber(event.peak) +
        ",\"id\":" + (event.alarmId != 0 ? QByteArray::number(event.alarmId) : QByteArray("null"));
    // Without a note the key is left out, not set to null, so the closing brace waits until here.
    if (!event.note.isEmpty())
        out += ",\"note\":" + jsonString(event.note);
    out += '}';
    return out;
}
