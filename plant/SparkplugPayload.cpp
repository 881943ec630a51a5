#include "plant/SparkplugPayload.h"

#include "sparkplug_b.pb-c.h"

#include <memory>

namespace {

using Payload = Vantrel__Sparkplug__Payload;
using Metric = Vantrel__Sparkplug__Payload__Metric;
using PropertySet = Vantrel__Sparkplug__Payload__PropertySet;
using PropertyValue = Vantrel__Sparkplug__Payload__PropertyValue;

// Everything the C structures point into lives here until the message is packed.
struct Arena
{
    std::vector<std::unique_ptr<QByteArray>> strings;
    std::vector<std::unique_ptr<Metric>> metrics;
    std::vector<std::unique_ptr<PropertySet>> sets;
    std::vector<std::unique_ptr<PropertyValue>> values;
    std::vector<std::unique_ptr<std::vector<char *>>> keyLists;
    std::vector<std::unique_ptr<std::vector<PropertyValue *>>> valueLists;

    char *text(const QString &s)
    {
        strings.push_back(std::make_unique<QByteArray>(s.toUtf8()));
        return strings.back()->data();
    }
};

// The signed integers of 32 bits and fewer are carried in an unsigned field of 32.
quint32 asInt32Field(qint64 v)
{
    return quint32(qint32(v));
}

template <typename Target, typename Case>
void setValue(Arena &arena, Target &target, SparkplugType type, const SparkplugValue &value,
              Case intCase, Case longCase, Case doubleCase, Case boolCase, Case stringCase,
              bool &isNull, protobuf_c_boolean &hasNull)
{
    if (std::holds_alternative<std::monostate>(value)) {
        hasNull = true;
        isNull = true;
        return;
    }
    switch (type) {
    case SparkplugType::Int16:
    case SparkplugType::Int32:
        target.value_case = intCase;
        target.int_value = asInt32Field(std::get<qint64>(value));
        break;
    case SparkplugType::Int64:
        target.value_case = longCase;
        target.long_value = quint64(std::get<qint64>(value));
        break;
    case SparkplugType::Double:
        target.value_case = doubleCase;
        target.double_value = std::get<double>(value);
        break;
    case SparkplugType::Boolean:
        target.value_case = boolCase;
        target.boolean_value = std::get<bool>(value);
        break;
    case SparkplugType::String:
        target.value_case = stringCase;
        target.string_value = arena.text(std::get<QString>(value));
        break;
    }
}

template <typename Source>
SparkplugValue readValue(const Source &source, quint32 type, int intCase, int longCase,
                         int doubleCase, int boolCase, int stringCase, bool &ok)
{
    const int set = int(source.value_case);
    switch (SparkplugType(type)) {
    case SparkplugType::Int16:
        if (set == intCase)
            return qint64(qint16(source.int_value));
        break;
    case SparkplugType::Int32:
        if (set == intCase)
            return qint64(qint32(source.int_value));
        break;
    case SparkplugType::Int64:
        if (set == longCase)
            return qint64(source.long_value);
        break;
    case SparkplugType::Double:
        if (set == doubleCase)
            return source.double_value;
        break;
    case SparkplugType::Boolean:
        if (set == boolCase)
            return bool(source.boolean_value);
        break;
    case SparkplugType::String:
        if (set == stringCase)
            return QString::fromUtf8(source.string_value);
        break;
    default:
        return {};
    }
    if (set != 0)
        ok = false;
    return {};
}

} // namespace

QByteArray encodeSparkplug(const SparkplugMessage &message)
{
    Arena arena;
    Payload payload = VANTREL__SPARKPLUG__PAYLOAD__INIT;
    payload.has_timestamp = true;
    payload.timestamp = quint64(message.timestampMs);
    if (message.seq) {
        payload.has_seq = true;
        payload.seq = *message.seq;
    }
    std::vector<Metric *> metrics;
    for (const SparkplugMetric &m : message.metrics) {
        arena.metrics.push_back(std::make_unique<Metric>());
        Metric &out = *arena.metrics.back();
        vantrel__sparkplug__payload__metric__init(&out);
        out.name = arena.text(m.name);
        out.has_datatype = true;
        out.datatype = quint32(m.type);
        if (m.timestampMs >= 0) {
            out.has_timestamp = true;
            out.timestamp = quint64(m.timestampMs);
        }
        if (m.historical) {
            out.has_is_historical = true;
            out.is_historical = true;
        }
        bool isNull = false;
        setValue(arena, out, m.type, m.value, VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_INT_VALUE,
                 VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_LONG_VALUE,
                 VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE,
                 VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE,
                 VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_STRING_VALUE, isNull, out.has_is_null);
        out.is_null = isNull;
        if (!m.properties.empty()) {
            arena.sets.push_back(std::make_unique<PropertySet>());
            PropertySet &set = *arena.sets.back();
            vantrel__sparkplug__payload__property_set__init(&set);
            arena.keyLists.push_back(std::make_unique<std::vector<char *>>());
            arena.valueLists.push_back(std::make_unique<std::vector<PropertyValue *>>());
            for (const SparkplugProperty &p : m.properties) {
                arena.values.push_back(std::make_unique<PropertyValue>());
                PropertyValue &v = *arena.values.back();
                vantrel__sparkplug__payload__property_value__init(&v);
                v.has_type = true;
                v.type = quint32(p.type);
                bool pNull = false;
                setValue(arena, v, p.type, p.value,
                         VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_INT_VALUE,
                         VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_LONG_VALUE,
                         VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_DOUBLE_VALUE,
                         VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_BOOLEAN_VALUE,
                         VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_STRING_VALUE, pNull,
                         v.has_is_null);
                v.is_null = pNull;
                arena.keyLists.back()->push_back(arena.text(p.key));
                arena.valueLists.back()->push_back(&v);
            }
            set.n_keys = arena.keyLists.back()->size();
            set.keys = arena.keyLists.back()->data();
            set.n_values = arena.valueLists.back()->size();
            set.values = arena.valueLists.back()->data();
            out.properties = &set;
        }
        metrics.push_back(&out);
    }
    payload.n_metrics = metrics.size();
    payload.metrics = metrics.data();
    QByteArray bytes(qsizetype(vantrel__sparkplug__payload__get_packed_size(&payload)),
                     Qt::Uninitialized);
    vantrel__sparkplug__payload__pack(&payload, reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

std::optional<SparkplugMessage> decodeSparkplug(const QByteArray &bytes)
{
    std::unique_ptr<Payload, void (*)(Payload *)> payload(
        vantrel__sparkplug__payload__unpack(nullptr, std::size_t(bytes.size()),
                                            reinterpret_cast<const uint8_t *>(bytes.constData())),
        [](Payload *p) { vantrel__sparkplug__payload__free_unpacked(p, nullptr); });
    if (!payload)
        return std::nullopt;
    SparkplugMessage message;
    message.timestampMs = payload->has_timestamp ? qint64(payload->timestamp) : 0;
    if (payload->has_seq)
        message.seq = payload->seq;
    bool ok = true;
    for (std::size_t i = 0; i < payload->n_metrics; ++i) {
        const Metric &in = *payload->metrics[i];
        SparkplugMetric m;
        m.name = QString::fromUtf8(in.name ? in.name : "");
        m.type = SparkplugType(in.datatype);
        m.timestampMs = in.has_timestamp ? qint64(in.timestamp) : -1;
        m.historical = in.has_is_historical && in.is_historical;
        if (!(in.has_is_null && in.is_null))
            m.value =
                readValue(in, in.datatype, VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_INT_VALUE,
                          VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_LONG_VALUE,
                          VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE,
                          VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE,
                          VANTREL__SPARKPLUG__PAYLOAD__METRIC__VALUE_STRING_VALUE, ok);
        if (in.properties) {
            const PropertySet &set = *in.properties;
            for (std::size_t k = 0; k < set.n_keys && k < set.n_values; ++k) {
                const PropertyValue &v = *set.values[k];
                SparkplugProperty p;
                p.key = QString::fromUtf8(set.keys[k]);
                p.type = SparkplugType(v.type);
                if (!(v.has_is_null && v.is_null))
                    p.value = readValue(
                        v, v.type, VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_INT_VALUE,
                        VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_LONG_VALUE,
                        VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_DOUBLE_VALUE,
                        VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_BOOLEAN_VALUE,
                        VANTREL__SPARKPLUG__PAYLOAD__PROPERTY_VALUE__VALUE_STRING_VALUE, ok);
                m.properties.push_back(std::move(p));
            }
        }
        message.metrics.push_back(std::move(m));
    }
    if (!ok)
        return std::nullopt;
    return message;
}
