#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Home Assistant's MQTT discovery for a station: for each active channel a sensor of its
// value and a binary sensor of its alarm, told as retained config messages under a prefix
// ("homeassistant" unless the operator chose another). The entities read the channel's
// sample topic; they are available while the station's status topic says "online".

inline constexpr char kDefaultDiscoveryPrefix[] = "homeassistant";

// A topic level path without wildcards: one or more levels of 1..64 characters each
// ('+', '#', NUL and control characters refused; no empty level, so no leading, trailing or
// doubled '/'), 200 characters at most, not beginning with '$' (the broker's own topics).
bool isDiscoveryPrefix(const QString &prefix);

// What the discovery tells of a channel.
struct DiscoveryChannel
{
    bool active = false;
    QString unit;

    bool operator==(const DiscoveryChannel &) const = default;
};

struct DiscoveryMessage
{
    QByteArray topic;
    QByteArray payload; // compact JSON; empty removes the entity
};

// The node id of the topics: the station's name with '.' as '_' (Home Assistant takes
// letters, digits, '_' and '-' there).
QByteArray discoveryNodeId(const QString &station);
// The sensor's and then the binary sensor's config of channel `channel` (index), with the
// channel's unit: <prefix>/sensor/<node>/ch<N>/config, <prefix>/binary_sensor/<node>/
// ch<N>_alarm/config.
std::vector<DiscoveryMessage> discoveryConfigs(const QString &prefix, const QString &station,
                                               int channel, const QString &unit);
