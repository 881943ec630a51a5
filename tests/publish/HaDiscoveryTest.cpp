// Home Assistant's discovery against a real broker: the config messages checked against
// the documented schema, their templates rendered by Jinja2 on the samples the broker
// carried, and the entities taken down again, also by the next run.
#include "PublishRig.h"

#include "core/HaDiscovery.h"
#include "core/PublishPayload.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <set>

namespace {

const QByteArray kSensor1 = "homeassistant/sensor/site-7/ch1/config";
const QByteArray kAlarm1 = "homeassistant/binary_sensor/site-7/ch1_alarm/config";
const QByteArray kSensor2 = "homeassistant/sensor/site-7/ch2/config";
const QByteArray kAlarm2 = "homeassistant/binary_sensor/site-7/ch2_alarm/config";

// The configuration variables of Home Assistant's MQTT sensor and binary sensor, and of the
// device mapping they share, as its documentation lists them.
const std::set<QString> kCommonKeys{
    "availability",
    "availability_mode",
    "availability_template",
    "availability_topic",
    "device",
    "device_class",
    "enabled_by_default",
    "encoding",
    "entity_category",
    "entity_picture",
    "expire_after",
    "force_update",
    "icon",
    "json_attributes_template",
    "json_attributes_topic",
    "name",
    "object_id",
    "payload_available",
    "payload_not_available",
    "platform",
    "qos",
    "state_topic",
    "unique_id",
    "value_template",
};
const std::set<QString> kSensorOnlyKeys{"last_reset_value_template", "options", "state_class",
                                        "suggested_display_precision", "unit_of_measurement"};
const std::set<QString> kBinaryOnlyKeys{"off_delay", "payload_off", "payload_on"};
const std::set<QString> kDeviceKeys{"configuration_url", "connections",  "hw_version",
                                    "identifiers",       "manufacturer", "model",
                                    "model_id",          "name",         "serial_number",
                                    "suggested_area",    "sw_version",   "via_device"};
const std::set<QString> kBinaryDeviceClasses{"battery",
                                             "battery_charging",
                                             "carbon_monoxide",
                                             "cold",
                                             "connectivity",
                                             "door",
                                             "garage_door",
                                             "gas",
                                             "heat",
                                             "light",
                                             "lock",
                                             "moisture",
                                             "motion",
                                             "moving",
                                             "occupancy",
                                             "opening",
                                             "plug",
                                             "power",
                                             "presence",
                                             "problem",
                                             "running",
                                             "safety",
                                             "smoke",
                                             "sound",
                                             "tamper",
                                             "update",
                                             "vibration",
                                             "window"};

// Every key known for the entity and of the type the documentation gives; the ones this
// station relies on present.
void expectSchema(const QJsonObject &config, bool binary)
{
    for (const QString &key : config.keys()) {
        const bool known = kCommonKeys.count(key) ||
                           (binary ? kBinaryOnlyKeys.count(key) : kSensorOnlyKeys.count(key));
        EXPECT_TRUE(known) << "unknown key " << key.toStdString();
        const QJsonValue v = config.value(key);
        if (key == u"device")
            EXPECT_TRUE(v.isObject());
        else if (key == u"qos")
            EXPECT_TRUE(v.isDouble() && v.toInt() >= 0 && v.toInt() <= 2);
        else
            EXPECT_TRUE(v.isString()) << key.toStdString() << " is not a string";
    }
    for (const char *key :
         {"name", "unique_id", "state_topic", "value_template", "availability_topic",
          "payload_available", "payload_not_available", "device"})
        EXPECT_TRUE(config.contains(QLatin1String(key))) << "no " << key;
    EXPECT_EQ(config.value("availability_topic").toString(), "vantrel/site-7/status");
    EXPECT_EQ(config.value("payload_available").toString(), "online");
    EXPECT_EQ(config.value("payload_not_available").toString(), "offline");
    if (binary) {
        EXPECT_TRUE(kBinaryDeviceClasses.count(config.value("device_class").toString()));
    } else {
        EXPECT_EQ(config.value("state_class").toString(), "measurement");
        EXPECT_TRUE(config.contains("unit_of_measurement"));
    }
    const QJsonObject device = config.value("device").toObject();
    for (const QString &key : device.keys()) {
        EXPECT_TRUE(kDeviceKeys.count(key)) << "unknown device key " << key.toStdString();
        if (key == u"identifiers") {
            EXPECT_TRUE(device.value(key).isArray());
            for (const QJsonValue &id : device.value(key).toArray())
                EXPECT_TRUE(id.isString());
        } else {
            EXPECT_TRUE(device.value(key).isString()) << key.toStdString();
        }
    }
    EXPECT_FALSE(device.value("identifiers").toArray().isEmpty());
    EXPECT_EQ(device.value("manufacturer").toString(), "Quorvane");
}

// The last message on `topic` (a config is sent again where it changed).
QJsonObject lastConfig(const std::vector<Received> &messages, const QByteArray &topic)
{
    QJsonObject last;
    for (const Received &m : messages) {
        if (m.topic == topic)
            last = QJsonDocument::fromJson(m.payload).object();
    }
    return last;
}

std::set<QByteArray> topicsOf(const std::vector<Received> &messages, bool empty)
{
    std::set<QByteArray> topics;
    for (const Received &m : messages) {
        if (m.payload.isEmpty() == empty)
            topics.insert(m.topic);
    }
    return topics;
}

// Each template rendered as Home Assistant renders it: `value` the payload's text,
// `value_json` the payload parsed. Empty where Jinja2 is not there to do it.
std::optional<QStringList> render(const std::vector<std::pair<QString, QByteArray>> &cases,
                                  const QString &folder)
{
    QJsonArray input;
    for (const auto &[text, payload] : cases)
        input.append(QJsonObject{{"template", text}, {"payload", QString::fromUtf8(payload)}});
    const QString path = folder + QStringLiteral("/templates.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(QJsonDocument(input).toJson());
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys, jinja2
env = jinja2.Environment()
out = [env.from_string(c['template']).render(value=c['payload'],
                                             value_json=json.loads(c['payload']))
       for c in json.load(open(sys.argv[1], encoding='utf-8'))]
sys.stdout.write(json.dumps(out))
)"),
                                                      path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return std::nullopt;
    }
    QStringList rendered;
    for (const QJsonValue &v : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        rendered << v.toString();
    return rendered;
}

bool haveJinja()
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import jinja2")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

class HaDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
        ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    }

    PublishingSetup discovering() const
    {
        PublishingSetup setup = rig.setupFor(broker.port());
        setup.haDiscovery = true;
        return setup;
    }

    QString memoryFile() const
    {
        return rig.dir.filePath(QStringLiteral("journals/publish-outbox/ha-discovery"));
    }

    QByteArray remembered() const
    {
        QFile file(memoryFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    PublishRig rig;
    Broker broker{rig.dir.filePath(QStringLiteral("broker"))};
};

TEST_F(HaDiscovery, ConfigsFollowTheSchemaAndTheirTemplatesGiveTheRecordedValuesAndAlarms)
{
    if (!haveJinja())
        GTEST_SKIP() << "no jinja2 for /usr/bin/python3 (package python3-jinja2)";
    Subscriber configs(broker.port(), {}, {}, "homeassistant/#");
    Subscriber samples(broker.port());
    ASSERT_TRUE(configs.waitSubscribed());
    ASSERT_TRUE(samples.waitSubscribed());

    rig.startEngine();
    const QString wetFlow = QStringLiteral("m³/h \"wet\"");
    rig.engine->model().channels[0]->setUnit(wetFlow);
    rig.engine->model().channels[1]->setUnit(QStringLiteral("°C"));
    rig.engine->model().channels[1]->setMinRange(-50);
    rig.engine->model().channels[1]->setMaxRange(50);
    rig.engine->channelsChanged();
    ChannelAlarmSetup watched;
    watched.health = LoopHealth::ne43();
    ASSERT_TRUE(rig.engine->setAlarmSetup(0, watched).isEmpty());
    rig.engine->setPublishing(discovering());
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected));
    rig.engine->startRecording(0);
    rig.engine->startRecording(1);

    // Channel 1 goes into a transmitter failure (A/D 0, 0 mA) and out again; channel 2 reads
    // below and above the middle of its range.
    struct Step
    {
        qint16 ad1;
        qint16 ad2;
        bool acknowledgeBefore;
        const char *alarmState;
    };
    const Step steps[] = {
        {128, 128, false, "OFF"},
        {0, 60, false, "ON"}, // unacknowledged
        {0, 200, true, "ON"}, // acknowledged, still there
        {128, 255, false, "OFF"},
    };
    for (const Step &step : steps) {
        if (step.acknowledgeBefore) {
            rig.engine->alarms().acknowledgeAll();
            rig.engine->settle();
        }
        rig.engine->simulate(0, step.ad1);
        rig.engine->simulate(1, step.ad2);
        rig.step();
        rig.engine->sampleTimer_Timer();
    }
    const QByteArray ch1 = sampleTopic("site-7", 0);
    const QByteArray ch2 = sampleTopic("site-7", 1);
    ASSERT_TRUE(configs.waitFor(
        [](const std::vector<Received> &m) { return topicsOf(m, false).size() == 4; }, 10000));
    ASSERT_TRUE(samples.waitFor(
        [&](const std::vector<Received> &m) {
            return countOf(m, ch1) >= 4 && countOf(m, ch2) >= 4;
        },
        10000));
    const std::vector<Received> got = configs.messages();
    EXPECT_EQ(topicsOf(got, false), (std::set<QByteArray>{kSensor1, kAlarm1, kSensor2, kAlarm2}));

    const QJsonObject sensors[] = {lastConfig(got, kSensor1), lastConfig(got, kSensor2)};
    const QJsonObject alarms[] = {lastConfig(got, kAlarm1), lastConfig(got, kAlarm2)};
    std::set<QString> uniqueIds;
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch + 1);
        expectSchema(sensors[ch], false);
        expectSchema(alarms[ch], true);
        for (const QJsonObject *c : {&sensors[ch], &alarms[ch]}) {
            EXPECT_EQ(c->value("state_topic").toString().toUtf8(), ch == 0 ? ch1 : ch2);
            uniqueIds.insert(c->value("unique_id").toString());
        }
    }
    EXPECT_EQ(uniqueIds.size(), 4u);
    EXPECT_EQ(sensors[0].value("unit_of_measurement").toString(), wetFlow);
    EXPECT_EQ(sensors[1].value("unit_of_measurement").toString(), "°C");

    // The templates on the payloads the broker carried, in seq order.
    std::vector<std::pair<QString, QByteArray>> cases;
    std::vector<std::vector<Received>> byChannel(2);
    for (const Received &m : samples.messages()) {
        if (m.topic == ch1 || m.topic == ch2)
            byChannel[m.topic == ch1 ? 0 : 1].push_back(m);
    }
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(byChannel[std::size_t(ch)].size(), 4u);
        for (const Received &m : byChannel[std::size_t(ch)]) {
            cases.emplace_back(sensors[ch].value("value_template").toString(), m.payload);
            cases.emplace_back(alarms[ch].value("value_template").toString(), m.payload);
        }
    }
    const std::optional<QStringList> rendered = render(cases, rig.dir.path());
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->size(), 16);
    bool negative = false;
    for (int ch = 0; ch < 2; ++ch) {
        const Vantrel &log = rig.engine->recording(ch).log();
        ASSERT_EQ(log.getUBound(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(QStringLiteral("channel %1, tick %2").arg(ch + 1).arg(i).toStdString());
            const QString value = rendered->at(ch * 8 + i * 2);
            const QString alarm = rendered->at(ch * 8 + i * 2 + 1);
            bool ok = false;
            EXPECT_EQ(value.toDouble(&ok), log.getLogLine(i).aRealValue) << value.toStdString();
            EXPECT_TRUE(ok) << value.toStdString();
            negative = negative || value.startsWith(u'-');
            EXPECT_EQ(alarm, ch == 0 ? steps[i].alarmState : "OFF");
        }
    }
    EXPECT_TRUE(negative) << "channel 2 was to read below zero";
}

TEST_F(HaDiscovery, ANewUnitIsToldAgainAndAChannelMadeInactiveIsTakenDown)
{
    Subscriber configs(broker.port(), {}, {}, "homeassistant/#");
    ASSERT_TRUE(configs.waitSubscribed());
    rig.startEngine();
    rig.engine->setPublishing(discovering());
    ASSERT_TRUE(configs.waitFor(
        [](const std::vector<Received> &m) { return topicsOf(m, false).size() == 4; }, 10000));

    rig.engine->model().channels[0]->setUnit(QStringLiteral("bar"));
    rig.engine->model().settings.deActivateChannel(1);
    rig.engine->channelsChanged();
    ASSERT_TRUE(configs.waitFor(
        [](const std::vector<Received> &m) {
            return lastConfig(m, kSensor1).value("unit_of_measurement").toString() == "bar" &&
                   topicsOf(m, true) == std::set<QByteArray>{kSensor2, kAlarm2};
        },
        10000));
    // Once the broker has the removals, only channel 1's topics are remembered.
    ASSERT_TRUE(
        rig.waitUntil([&] { return remembered() == kAlarm1 + '\n' + kSensor1 + '\n'; }, 10000))
        << remembered().toStdString();

    // What a subscriber that comes now is given: channel 1's entities, with the new unit.
    Subscriber later(broker.port(), {}, {}, "homeassistant/#");
    ASSERT_TRUE(later.waitFor(
        [](const std::vector<Received> &m) { return topicsOf(m, false).size() >= 2; }, 10000));
    const std::vector<Received> retained = later.messages();
    EXPECT_EQ(topicsOf(retained, false), (std::set<QByteArray>{kSensor1, kAlarm1}));
    EXPECT_EQ(lastConfig(retained, kSensor1).value("unit_of_measurement").toString(), "bar");
    EXPECT_TRUE(std::all_of(retained.begin(), retained.end(),
                            [](const Received &m) { return m.retained; }));
}

// A run with discovery on under a prefix of its own, then the next run with it off: the next
// run takes the entities down, forgets them once the broker has that, and a subscriber
// that comes later is given no config at all.
TEST_F(HaDiscovery, TurnedOffTheEntitiesAreTakenDownAlsoByTheNextRun)
{
    Subscriber all(broker.port(), {}, {}, "#");
    ASSERT_TRUE(all.waitSubscribed());
    auto underPrefix = [](const std::vector<Received> &m, bool empty) {
        std::set<QByteArray> topics;
        for (const QByteArray &t : topicsOf(m, empty)) {
            if (t.startsWith("plant/ha/"))
                topics.insert(t);
        }
        return topics;
    };
    rig.startEngine();
    PublishingSetup setup = discovering();
    setup.haPrefix = QStringLiteral("plant/ha");
    rig.engine->setPublishing(setup);
    ASSERT_TRUE(all.waitFor(
        [&](const std::vector<Received> &m) { return underPrefix(m, false).size() == 4; }, 10000));
    const std::set<QByteArray> sent = underPrefix(all.messages(), false);
    EXPECT_TRUE(sent.count("plant/ha/sensor/site-7/ch1/config"));
    EXPECT_EQ(remembered().count('\n'), 4);
    rig.engine.reset();

    rig.startEngine();
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(all.waitFor(
        [&](const std::vector<Received> &m) { return underPrefix(m, true) == sent; }, 10000));
    ASSERT_TRUE(rig.waitUntil([&] { return !QFileInfo::exists(memoryFile()); }, 10000))
        << remembered().toStdString();

    Subscriber later(broker.port(), {}, {}, "#");
    ASSERT_TRUE(later.waitFor(
        [](const std::vector<Received> &m) {
            return std::any_of(m.begin(), m.end(), [](const Received &r) {
                return r.topic == "vantrel/site-7/status" && r.retained;
            });
        },
        10000));
    for (const Received &m : later.messages())
        EXPECT_FALSE(m.topic.startsWith("plant/ha/")) << m.topic.toStdString();
}

} // namespace
