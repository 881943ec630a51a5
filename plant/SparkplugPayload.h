#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>
#include <vector>

// The datatype numbers of the Sparkplug B wire format that this node uses.
enum class SparkplugType : quint32
{
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    Double = 10,
    Boolean = 11,
    String = 12,
};

// A metric's or a property's value: Int16/Int32 go as int_value (two's complement in 32
// bits), Int64 as long_value, Double, Boolean and String each as their own.
using SparkplugValue = std::variant<std::monostate, qint64, double, bool, QString>;

struct SparkplugProperty
{
    QString key;
    SparkplugType type = SparkplugType::Double;
    SparkplugValue value;

    bool operator==(const SparkplugProperty &) const = default;
};

struct SparkplugMetric
{
    QString name;
    SparkplugType type = SparkplugType::Double;
    SparkplugValue value;    // monostate: is_null
    qint64 timestampMs = -1; // -1: none
    bool historical = false;
    std::vector<SparkplugProperty> properties;

    bool operator==(const SparkplugMetric &) const = default;
};

struct SparkplugMessage
{
    qint64 timestampMs = 0;
    std::optional<quint64> seq; // NDEATH carries none
    std::vector<SparkplugMetric> metrics;

    bool operator==(const SparkplugMessage &) const = default;
};

// The protobuf bytes of a message.
QByteArray encodeSparkplug(const SparkplugMessage &message);
// Nullopt where the bytes are no payload, or a metric's value does not fit its datatype
// among those above (the others are read as null).
std::optional<SparkplugMessage> decodeSparkplug(const QByteArray &bytes);
