/*
 * Builds the MQTT discovery messages that make a station's channel appear in Home Assistant, and
 * checks the topic prefix they go under. The node id feeds both the topics and the unique ids, so
 * the two stay in step. Nothing is sent or kept here: the results depend on the arguments and the
 * program's version alone.
 */
#include "core/HaDiscovery.h"

#include "core/PublishPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool isDiscoveryPrefix(const QString &prefix)
{
    if (prefix.isEmpty() || prefix.size() > 200 || prefix.startsWith(u'$'))
        return false;
    // The split keeps empty parts, so "ha//x" yields "ha", "" and "x" and is refused at the middle
    // one.
    for (const QString &level : prefix.split(u'/')) {
        if (level.isEmpty() || level.size() > 64)
            return false;
        for (QChar c : level) {
            if (c == u'+' || c == u'#' || c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
        }
    }
    return true;
}

QByteArray discoveryNodeId(const QString &station)
{
    // "hall.2" becomes "hall_2" here, while the state and status topics are built from the
    // unchanged name.
    return station.toUtf8().replace('.', '_');
}

// The prefix is used as given, so it must have passed isDiscoveryPrefix before.
std::vector<DiscoveryMessage> discoveryConfigs(const QString &prefix, const QString &station,
                                               int channel, const QString &unit)
{
    const QByteArray node = discoveryNodeId(station);
    const QByteArray object = "ch" + QByteArray::number(channel + 1);
    // Home Assistant knows an entity again by its unique id; another form of it would leave
    // existing users with new entities beside the old.
    const QString uniqueBase =
        QStringLiteral("vantrel_") + QString::fromUtf8(node) + u'_' + QString::fromLatin1(object);
    const QString name = QStringLiteral("Channel %1").arg(channel + 1);
    const QString state = QString::fromUtf8(sampleTopic(station, channel));

    // The same identifiers in every channel's configs group all entities under one device.
    const QJsonObject device{
        {QStringLiteral("identifiers"),
         QJsonArray{QStringLiteral("vantrel_") + QString::fromUtf8(node)}},
        {QStringLiteral("name"), station},
        {QStringLiteral("manufacturer"), QStringLiteral("Quorvane")},
        {QStringLiteral("model"), QStringLiteral("Vantrel")},
        {QStringLiteral("sw_version"), QStringLiteral(VANTREL_VERSION)},
    };
    // Both entities go unavailable with the station's last will, and come back with "online".
    QJsonObject common{
        {QStringLiteral("state_topic"), state},
        {QStringLiteral("availability_topic"), QString::fromUtf8(statusTopic(station))},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("qos"), 1},
        {QStringLiteral("device"), device},
    };

    // A copy: what is inserted here does not reach the alarm's config.
    QJsonObject sensor = common;
    sensor.insert(QStringLiteral("name"), name);
    sensor.insert(QStringLiteral("unique_id"), uniqueBase);
    sensor.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.value }}"));
    sensor.insert(QStringLiteral("unit_of_measurement"), unit);
    sensor.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));

    // An alarm not yet acknowledged is as much a problem as one acknowledged and still there.
    QJsonObject alarm = common;
    alarm.insert(QStringLiteral("name"), name + QStringLiteral(" alarm"));
    alarm.insert(QStringLiteral("unique_id"), uniqueBase + QStringLiteral("_alarm"));
    // The template's two results must match payload_on and payload_off exactly, or the state is
    // not recognised.
    alarm.insert(QStringLiteral("value_template"),
                 QStringLiteral("{{ 'ON' if value_json.alarm in ['active', 'unacknowledged'] "
                                "else 'OFF' }}"));
    alarm.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
    alarm.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    alarm.insert(QStringLiteral("device_class"), QStringLiteral("problem"));

    const QByteArray base = prefix.toUtf8();
    return {
        {base + "/sensor/" + node + '/' + object + "/config",
         QJsonDocument(sensor).toJson(QJsonDocument::Compact)},
        {base + "/binary_sensor/" + node + '/' + object + "_alarm/config",
         QJsonDocument(alarm).toJson(QJsonDocument::Compact)},
    };
}
