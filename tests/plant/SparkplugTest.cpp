// The Sparkplug B edge node as the engine drives it, against a real mosquitto, every message
// decoded by Google's protobuf runtime (the schema compiled for Python at test time): births,
// data sample for sample, seq round 256, rebirth, bdSeq across restarts and the will after a
// kill, historical samples after an outage.
#include "plant/Sparkplug.h"
#include "core/Engine.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"
#include "plant/SparkplugPayload.h"
#include "support/Broker.h"
#include "support/FakeCardDriver.h"
#include "support/QtPrinters.h"
#include "support/SparkplugDecoder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <mosquitto.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace {

constexpr qint64 kStartMicros = 1798107330123000; // 2026-12-24 10:15:30.123 UTC

bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Publishes one message at QoS 1 and waits until the broker has it.
bool publishOnce(int port, const QByteArray &topic, const QByteArray &payload, bool retain = false)
{
    mosquitto *m = mosquitto_new(nullptr, true, nullptr);
    bool done = false;
    mosquitto_user_data_set(m, &done);
    mosquitto_publish_callback_set(
        m, [](mosquitto *, void *d, int) { *static_cast<bool *>(d) = true; });
    bool ok = mosquitto_connect(m, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS &&
              mosquitto_publish(m, nullptr, topic.constData(), int(payload.size()),
                                payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
    QElapsedTimer waited;
    waited.start();
    while (ok && !done && waited.elapsed() < 10000)
        ok = mosquitto_loop(m, 50, 1) == MOSQ_ERR_SUCCESS;
    mosquitto_disconnect(m);
    mosquitto_destroy(m);
    return ok && done;
}

class SparkplugRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
        if (const QString why = sparkplugdecoder::missing(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        mosquitto_lib_init();
    }

    void startEngine(EngineOptions options = {})
    {
        sparkplug.reset();
        engine.reset();
        engine = std::make_unique<Engine>(services, options);
        engine->startUp();
        engine->programTimer(0);
        engine->setSimulating(true);
        startNode();
    }

    void startNode()
    {
        sparkplug.reset();
        MqttSession::Timing fast;
        fast.firstRetryMs = 100;
        fast.lastRetryMs = 400;
        sparkplug = std::make_unique<Sparkplug>(*engine, services.journalFolder, fast);
        QObject::connect(sparkplug.get(), &Sparkplug::trouble,
                         [this](const QString &what) { troubles << what; });
        sparkplug->setScale(0, {0, 100});
        sparkplug->setScale(1, {-50, 150});
    }

    SparkplugSetup setupFor(const Broker &broker, const QString &host = {})
    {
        SparkplugSetup s;
        s.enabled = true;
        s.group = QStringLiteral("plant-a");
        s.hostId = host;
        s.broker.enabled = true;
        s.broker.host = QStringLiteral("127.0.0.1");
        s.broker.port = broker.port();
        s.broker.station = QStringLiteral("site-7");
        s.broker.keepAliveSeconds = 5;
        return s;
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i, ++ticksTaken) {
            engine->simulate(0, qint16(ticksTaken * 7 % 256));
            engine->simulate(1, qint16((ticksTaken * 13 + 100) % 256));
            elapsedMs += 10;
            engine->sampleTimer_Timer();
        }
    }

    // Every message so far, decoded by the third-party runtime.
    QJsonArray decoded(const std::vector<Received> &messages)
    {
        return sparkplugdecoder::decode(dir.path(), messages);
    }

    QByteArray python(const QStringList &args) { return sparkplugdecoder::run(dir.path(), args); }

    static QString typeOf(const QJsonObject &m) { return sparkplugdecoder::typeOf(m); }
    static QJsonObject metricOf(const QJsonObject &m, const QString &name)
    {
        return sparkplugdecoder::metricOf(m, name);
    }
    static QString topicOf(const QString &type, int channel = -1)
    {
        QString t = QStringLiteral("spBv1.0/plant-a/%1/site-7").arg(type);
        if (channel >= 0)
            t += QStringLiteral("/ch%1").arg(channel + 1);
        return t;
    }

    // Each channel's metrics as the host sees them after every message, keyed by the
    // metric's timestamp (ms): the births' and data's values taken up in order.
    struct Seen
    {
        double value = 0, current = 0;
        int ad = 0;
        bool historical = false;
    };
    static std::array<std::map<qint64, Seen>, 2> replay(const QJsonArray &messages)
    {
        std::array<std::map<qint64, Seen>, 2> out;
        std::array<Seen, 2> now;
        for (const QJsonValue v : messages) {
            const QJsonObject m = v.toObject();
            const QString type = typeOf(m);
            if (type != QLatin1String("DBIRTH") && type != QLatin1String("DDATA"))
                continue;
            const int ch =
                m.value(QStringLiteral("topic")).toString().endsWith(QLatin1String("ch2"));
            Seen &s = now[std::size_t(ch)];
            qint64 at = 0;
            for (const QJsonValue mv : m.value(QStringLiteral("metrics")).toArray()) {
                const QJsonObject x = mv.toObject();
                const QString name = x.value(QStringLiteral("name")).toString();
                if (name == QLatin1String("value"))
                    s.value = x.value(QStringLiteral("value")).toDouble();
                else if (name == QLatin1String("current"))
                    s.current = x.value(QStringLiteral("value")).toDouble();
                else if (name == QLatin1String("ad"))
                    s.ad = x.value(QStringLiteral("value")).toInt();
                s.historical = x.value(QStringLiteral("historical")).toBool();
                at = x.value(QStringLiteral("timestamp")).toInteger();
            }
            out[std::size_t(ch)][at] = s;
        }
        return out;
    }

    // The recorded samples of a channel from `first` on, each as the host saw it at its ms.
    void expectAsRecorded(const std::map<qint64, Seen> &seen, int channel, qint64 first,
                          std::optional<bool> historical = {})
    {
        const Vantrel &log = engine->recording(channel).log();
        for (qint64 i = first; i < log.getUBound(); ++i) {
            const qint64 ms = (kStartMicros + 10000 * (i + 1)) / 1000;
            const auto it = seen.find(ms);
            ASSERT_NE(it, seen.end()) << "channel " << channel + 1 << " sample " << i;
            const LogLine line = log.getLogLine(i);
            EXPECT_EQ(it->second.ad, line.aBinaryValue) << i;
            EXPECT_EQ(it->second.current, line.aAnalogvalue) << i;
            EXPECT_EQ(it->second.value, line.aRealValue) << i;
            if (historical) {
                EXPECT_EQ(it->second.historical, *historical) << i;
            }
            if (HasFailure())
                return;
        }
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    FakeCardDriver driver;
    std::atomic<qint64> elapsedMs = 0;
    Services services{
        .driver = &driver,
        .store = &store,
        .locale = QLocale::c(),
        .nowMicros = [this] { return kStartMicros + elapsedMs.load() * 1000; },
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("etc/parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
    };
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Sparkplug> sparkplug;
    int ticksTaken = 0;
    QStringList troubles;
};

std::size_t countOf(const std::vector<Received> &messages, const QByteArray &topic)
{
    return std::size_t(std::count_if(messages.begin(), messages.end(),
                                     [&](const Received &r) { return r.topic == topic; }));
}

TEST(SparkplugPayloadTest, RoundTripsEveryTypeItWrites)
{
    SparkplugMessage m;
    m.timestampMs = 1798107330123;
    m.seq = 255;
    m.metrics = {
        {QStringLiteral("ad"), SparkplugType::Int16, qint64(-32768), 1, true, {}},
        {QStringLiteral("class"), SparkplugType::Int32, qint64(-1), 2, false, {}},
        {QStringLiteral("bdSeq"), SparkplugType::Int64, qint64(1) << 40, 3, false, {}},
        {QStringLiteral("v"),
         SparkplugType::Double,
         -0.1,
         -1,
         false,
         {{QStringLiteral("engUnit"), SparkplugType::String, QStringLiteral("m³/h")},
          {QStringLiteral("engLow"), SparkplugType::Double, -50.0}}},
        {QStringLiteral("Node Control/Rebirth"), SparkplugType::Boolean, true, 4, false, {}},
        {QStringLiteral("gone"), SparkplugType::Double, std::monostate{}, 5, false, {}}};
    EXPECT_EQ(decodeSparkplug(encodeSparkplug(m)), m);
    // A death carries no seq.
    m.seq.reset();
    EXPECT_EQ(decodeSparkplug(encodeSparkplug(m)), m);
    EXPECT_FALSE(decodeSparkplug(QByteArray("\xff\xff\xff", 3)));
}

TEST_F(SparkplugRig, BirthsThenEverySampleWithSeqRoundTheClock)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/#");
    ASSERT_TRUE(host.waitSubscribed());
    startEngine();
    sparkplug->apply(setupFor(broker));
    ASSERT_TRUE(host.waitFor([](const auto &m) { return !m.empty(); }, 30000));
    engine->startRecording(0);
    engine->startRecording(1);
    ticks(200); // 400 device messages: seq goes round once
    const QByteArray d1 = topicOf(QStringLiteral("DDATA"), 0).toUtf8();
    const QByteArray d2 = topicOf(QStringLiteral("DDATA"), 1).toUtf8();
    ASSERT_TRUE(host.waitFor(
        [&](const auto &m) { return countOf(m, d1) == 199 && countOf(m, d2) == 199; }, 60000))
        << qPrintable(troubles.join(u'\n'));

    const QJsonArray all = decoded(host.messages());
    ASSERT_EQ(all.size(), 1 + 2 + 2 * 199);
    const QJsonObject nbirth = all.at(0).toObject();
    EXPECT_EQ(nbirth.value(QStringLiteral("topic")).toString(), topicOf(QStringLiteral("NBIRTH")));
    EXPECT_EQ(nbirth.value(QStringLiteral("seq")).toInt(-1), 0);
    const QJsonObject bdSeq = metricOf(nbirth, QStringLiteral("bdSeq"));
    EXPECT_EQ(bdSeq.value(QStringLiteral("datatype")).toInt(), 4); // Int64
    EXPECT_EQ(bdSeq.value(QStringLiteral("value")).toInt(-1), 0);
    const QJsonObject rebirth = metricOf(nbirth, QStringLiteral("Node Control/Rebirth"));
    EXPECT_EQ(rebirth.value(QStringLiteral("datatype")).toInt(), 11); // Boolean
    EXPECT_EQ(rebirth.value(QStringLiteral("value")), QJsonValue(false));

    // seq: one after the other over every message after the NBIRTH, round at 256.
    for (int i = 0; i < all.size(); ++i)
        ASSERT_EQ(all.at(i).toObject().value(QStringLiteral("seq")).toInt(-1), i % 256) << i;

    // Each device is born with its first sample: datatypes, unit and scale.
    for (int ch = 0; ch < 2; ++ch) {
        const auto birth = std::find_if(all.begin(), all.end(), [&](const QJsonValue &v) {
            return v.toObject().value(QStringLiteral("topic")).toString() ==
                   topicOf(QStringLiteral("DBIRTH"), ch);
        });
        ASSERT_NE(birth, all.end()) << ch;
        const QJsonObject b = birth->toObject();
        const std::map<QString, int> types{{QStringLiteral("value"), 10},
                                           {QStringLiteral("current"), 10},
                                           {QStringLiteral("ad"), 2},
                                           {QStringLiteral("class"), 3},
                                           {QStringLiteral("alarm"), 3}};
        for (const auto &[name, type] : types)
            EXPECT_EQ(metricOf(b, name).value(QStringLiteral("datatype")).toInt(), type)
                << qPrintable(name);
        const QJsonObject props =
            metricOf(b, QStringLiteral("value")).value(QStringLiteral("properties")).toObject();
        EXPECT_EQ(props.value(QStringLiteral("engLow")).toDouble(), ch == 0 ? 0 : -50);
        EXPECT_EQ(props.value(QStringLiteral("engHigh")).toDouble(), ch == 0 ? 100 : 150);
        EXPECT_EQ(props.value(QStringLiteral("engUnit")).toString(),
                  engine->model().channels[std::size_t(ch)]->getUnit());
        EXPECT_EQ(metricOf(b, QStringLiteral("current"))
                      .value(QStringLiteral("properties"))
                      .toObject()
                      .value(QStringLiteral("engUnit"))
                      .toString(),
                  QStringLiteral("mA"));
        EXPECT_EQ(b.value(QStringLiteral("timestamp")).toInteger(), (kStartMicros + 10000) / 1000);
    }
    const auto seen = replay(all);
    for (int ch = 0; ch < 2; ++ch)
        expectAsRecorded(seen[std::size_t(ch)], ch, 0, false);
    EXPECT_TRUE(troubles.filter(QStringLiteral("connected")).size() == troubles.size())
        << qPrintable(troubles.join(u'\n'));
}

TEST_F(SparkplugRig, RebirthOnCommandAndANewUnitBringsANewDeviceBirth)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/#");
    ASSERT_TRUE(host.waitSubscribed());
    startEngine();
    sparkplug->apply(setupFor(broker));
    ASSERT_TRUE(host.waitFor([](const auto &m) { return !m.empty(); }, 30000));
    engine->startRecording(1);
    ticks(5);
    const QByteArray d2 = topicOf(QStringLiteral("DDATA"), 1).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, d2) == 4; }, 30000));

    // A command that is not a rebirth, then one that is.
    const QByteArray rebirth = QByteArray::fromHex(python({QStringLiteral("rebirth")}).trimmed());
    ASSERT_FALSE(rebirth.isEmpty());
    SparkplugMessage other;
    other.metrics.push_back(
        {QStringLiteral("Node Control/Rebirth"), SparkplugType::Boolean, false, -1, false, {}});
    const QByteArray ncmd = topicOf(QStringLiteral("NCMD")).toUtf8();
    ASSERT_TRUE(publishOnce(broker.port(), ncmd, encodeSparkplug(other)));
    ASSERT_TRUE(publishOnce(broker.port(), ncmd, rebirth));
    const QByteArray nbirth = topicOf(QStringLiteral("NBIRTH")).toUtf8();
    const QByteArray b2 = topicOf(QStringLiteral("DBIRTH"), 1).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, b2) == 2; }, 30000));
    ticks(1);
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, d2) == 5; }, 30000));

    // A new unit: the channel is born again with it before its next data.
    engine->model().channels[1]->setUnit(QStringLiteral("bar"));
    engine->channelsChanged();
    ticks(1);
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, b2) == 3; }, 30000));

    std::vector<Received> said = host.messages();
    std::erase_if(said, [&](const Received &r) { return r.topic == ncmd; });
    const QJsonArray all = decoded(said);
    QStringList order;
    for (const QJsonValue v : all)
        order << typeOf(v.toObject()) + u' ' +
                     QString::number(v.toObject().value(QStringLiteral("seq")).toInt(-1));
    // First birth, 4 + 4 data; the rebirth (one NBIRTH only: the false one asks nothing),
    // seq from 0 again; a tick's data; ch2's unit.
    const QStringList want{"NBIRTH 0", "DBIRTH 1", "DBIRTH 2", "DDATA 3", "DDATA 4",  "DDATA 5",
                           "DDATA 6",  "DDATA 7",  "DDATA 8",  "DDATA 9", "DDATA 10", "NBIRTH 0",
                           "DBIRTH 1", "DBIRTH 2", "DDATA 3",  "DDATA 4", "DDATA 5",  "DBIRTH 6"};
    EXPECT_EQ(order, want);
    const QJsonObject again = all.at(11).toObject();
    EXPECT_EQ(metricOf(again, QStringLiteral("bdSeq")).value(QStringLiteral("value")).toInt(-1), 0);
    // The rebirth's DBIRTH carries the last sample taken.
    const QJsonObject b = all.at(13).toObject();
    EXPECT_EQ(b.value(QStringLiteral("timestamp")).toInteger(), (kStartMicros + 50000) / 1000);
    EXPECT_EQ(metricOf(b, QStringLiteral("ad")).value(QStringLiteral("value")).toInt(),
              engine->recording(1).log().getLogLine(4).aBinaryValue);
    const QJsonObject unitBirth = all.at(17).toObject();
    EXPECT_EQ(unitBirth.value(QStringLiteral("topic")).toString(),
              topicOf(QStringLiteral("DBIRTH"), 1));
    EXPECT_EQ(metricOf(unitBirth, QStringLiteral("value"))
                  .value(QStringLiteral("properties"))
                  .toObject()
                  .value(QStringLiteral("engUnit"))
                  .toString(),
              QStringLiteral("bar"));
}

TEST_F(SparkplugRig, WhatWaitedThroughAnOutageGoesAsHistoricalInANewSession)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    auto host =
        std::make_unique<Subscriber>(broker.port(), QByteArray(), QByteArray(), "spBv1.0/#");
    ASSERT_TRUE(host->waitSubscribed());
    startEngine();
    sparkplug->apply(setupFor(broker));
    ASSERT_TRUE(host->waitFor([](const auto &m) { return !m.empty(); }, 30000));
    engine->startRecording(0);
    engine->startRecording(1);
    ticks(20);
    const QByteArray d1 = topicOf(QStringLiteral("DDATA"), 0).toUtf8();
    const QByteArray d2 = topicOf(QStringLiteral("DDATA"), 1).toUtf8();
    ASSERT_TRUE(host->waitFor(
        [&](const auto &m) { return countOf(m, d1) == 19 && countOf(m, d2) == 19; }, 30000));
    const QJsonArray before = decoded(host->messages());

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return troubles.size() > 1; })) << "the loss is told";
    ticks(30);
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    // The subscriber's session outlives the restart; a fresh one sees the new session alone.
    host = std::make_unique<Subscriber>(broker.port(), QByteArray(), QByteArray(), "spBv1.0/#");
    ASSERT_TRUE(host->waitSubscribed());
    ASSERT_TRUE(waitUntil([&] { return sparkplug->node()->backlog() == 0; }))
        << qPrintable(troubles.join(u'\n'));
    ticks(5);
    ASSERT_TRUE(host->waitFor([&](const auto &m) { return countOf(m, d1) >= 35; }, 30000));
    const QJsonArray after = decoded(host->messages());
    ASSERT_FALSE(after.isEmpty());
    const QJsonObject nbirth = after.at(0).toObject();
    EXPECT_EQ(typeOf(nbirth), QStringLiteral("NBIRTH"));
    EXPECT_EQ(metricOf(nbirth, QStringLiteral("bdSeq")).value(QStringLiteral("value")).toInt(-1),
              1);

    QJsonArray both = before;
    for (const QJsonValue v : after)
        both.append(v);
    const auto seen = replay(both);
    for (int ch = 0; ch < 2; ++ch) {
        const auto &s = seen[std::size_t(ch)];
        expectAsRecorded(s, ch, 0);
        for (qint64 i = 0; i < engine->recording(ch).log().getUBound(); ++i) {
            const qint64 ms = (kStartMicros + 10000 * (i + 1)) / 1000;
            // Live before the outage and after it; the outage's samples historical.
            const auto it = s.find(ms);
            ASSERT_NE(it, s.end()) << "channel " << ch + 1 << " sample " << i;
            EXPECT_EQ(it->second.historical, i >= 20 && i < 50)
                << "channel " << ch + 1 << " sample " << i;
        }
    }
}

TEST_F(SparkplugRig, ACleanStopSaysItsDeathAndTheNextStartTakesTheNextBdSeq)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/#");
    ASSERT_TRUE(host.waitSubscribed());
    startEngine();
    const QByteArray nbirth = topicOf(QStringLiteral("NBIRTH")).toUtf8();
    const QByteArray ndeath = topicOf(QStringLiteral("NDEATH")).toUtf8();
    for (int run = 0; run < 3; ++run) {
        sparkplug->apply(setupFor(broker));
        ASSERT_TRUE(host.waitFor(
            [&](const auto &m) { return countOf(m, nbirth) == std::size_t(run + 1); }, 30000));
        startNode(); // the clean stop of the one before, a new one on the same folder
        ASSERT_TRUE(host.waitFor(
            [&](const auto &m) { return countOf(m, ndeath) == std::size_t(run + 1); }, 30000));
    }
    std::vector<int> births, deaths;
    for (const QJsonValue v : decoded(host.messages())) {
        const QJsonObject m = v.toObject();
        const int bd =
            metricOf(m, QStringLiteral("bdSeq")).value(QStringLiteral("value")).toInt(-1);
        if (typeOf(m) == QLatin1String("NBIRTH"))
            births.push_back(bd);
        else if (typeOf(m) == QLatin1String("NDEATH")) {
            deaths.push_back(bd);
            EXPECT_TRUE(m.value(QStringLiteral("seq")).isNull());
        }
    }
    EXPECT_EQ(births, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(deaths, births);
}

// As the logger publishes its runs alone: a run's end is each device's death, the next run
// its birth again, and a clean stop the death of each device still born before the node's.
TEST_F(SparkplugRig, DevicesDieWhenTheirSamplesStopAndAtACleanStopBeforeTheNode)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/#");
    ASSERT_TRUE(host.waitSubscribed());
    startEngine({.publishRunsOnly = true});
    sparkplug->apply(setupFor(broker));
    const QByteArray nbirth = topicOf(QStringLiteral("NBIRTH")).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, nbirth) == 1; }, 30000));
    engine->beginRun({true, true});
    ticks(3);
    engine->endRun();
    ticks(2); // the first of them without the run
    const QByteArray dd1 = topicOf(QStringLiteral("DDEATH"), 0).toUtf8();
    const QByteArray dd2 = topicOf(QStringLiteral("DDEATH"), 1).toUtf8();
    ASSERT_TRUE(host.waitFor(
        [&](const auto &m) { return countOf(m, dd1) == 1 && countOf(m, dd2) == 1; }, 30000));
    engine->beginRun({false, true});
    ticks(2);
    const QByteArray d2 = topicOf(QStringLiteral("DDATA"), 1).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, d2) == 3; }, 30000));
    sparkplug.reset(); // the clean stop
    const QByteArray ndeath = topicOf(QStringLiteral("NDEATH")).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, ndeath) == 1; }, 30000));

    const QJsonArray all = decoded(host.messages());
    QStringList order;
    for (const QJsonValue v : all) {
        const QJsonObject m = v.toObject();
        const QString topic = m.value(QStringLiteral("topic")).toString();
        order << typeOf(m) + (topic.count(u'/') == 4 ? u' ' + topic.section(u'/', 4) : QString()) +
                     u' ' + QString::number(m.value(QStringLiteral("seq")).toInt(-1));
    }
    const QStringList want{"NBIRTH 0",     "DBIRTH ch1 1", "DBIRTH ch2 2", "DDATA ch1 3",
                           "DDATA ch2 4",  "DDATA ch1 5",  "DDATA ch2 6",  "DDEATH ch1 7",
                           "DDEATH ch2 8", "DBIRTH ch2 9", "DDATA ch2 10", "DDEATH ch2 11",
                           "NDEATH -1"};
    EXPECT_EQ(order, want);
    // A device's death says no metric; a run's end is stamped with the first tick without it.
    for (const int i : {7, 8, 11})
        EXPECT_TRUE(all.at(i).toObject().value(QStringLiteral("metrics")).toArray().isEmpty()) << i;
    for (const int i : {7, 8})
        EXPECT_EQ(all.at(i).toObject().value(QStringLiteral("timestamp")).toInteger(),
                  (kStartMicros + 4 * 10000) / 1000)
            << i;
}

// A new group ends the old session as a clean stop does: its devices die under its own topics.
TEST_F(SparkplugRig, ANewGroupEndsTheOldSessionWithItsDevicesDeathsUnderTheOldTopics)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/#");
    ASSERT_TRUE(host.waitSubscribed());
    startEngine();
    sparkplug->apply(setupFor(broker));
    ASSERT_TRUE(host.waitFor([](const auto &m) { return !m.empty(); }, 30000));
    ticks(2);
    const QByteArray d2 = topicOf(QStringLiteral("DDATA"), 1).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, d2) == 1; }, 30000));
    SparkplugSetup moved = setupFor(broker);
    moved.group = QStringLiteral("plant-b");
    sparkplug->apply(moved);
    ASSERT_TRUE(host.waitFor(
        [&](const auto &m) { return countOf(m, "spBv1.0/plant-b/DBIRTH/site-7/ch2") == 1; }, 30000))
        << qPrintable(troubles.join(u'\n'));
    QStringList order;
    for (const Received &r : host.messages())
        order << QString::fromUtf8(r.topic);
    const QStringList want{topicOf(QStringLiteral("NBIRTH")),
                           topicOf(QStringLiteral("DBIRTH"), 0),
                           topicOf(QStringLiteral("DBIRTH"), 1),
                           topicOf(QStringLiteral("DDATA"), 0),
                           topicOf(QStringLiteral("DDATA"), 1),
                           topicOf(QStringLiteral("DDEATH"), 0),
                           topicOf(QStringLiteral("DDEATH"), 1),
                           topicOf(QStringLiteral("NDEATH")),
                           QStringLiteral("spBv1.0/plant-b/NBIRTH/site-7"),
                           QStringLiteral("spBv1.0/plant-b/DBIRTH/site-7/ch1"),
                           QStringLiteral("spBv1.0/plant-b/DBIRTH/site-7/ch2")};
    EXPECT_EQ(order, want);
}

// A third-party host library reads every kind of message the node says as Google's runtime
// does. Kept apart so that a failure here names pysparkplug alone.
TEST_F(SparkplugRig, PysparkplugDecodesEveryMessageAsTheProtobufRuntimeDoes)
{
    const sparkplugdecoder::Pysparkplug pysparkplug =
        sparkplugdecoder::installPysparkplug(dir.path());
    if (pysparkplug.python.isEmpty())
        GTEST_SKIP() << "pysparkplug could not be installed from the Python package registry: "
                     << qPrintable(pysparkplug.problem);
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/#");
    ASSERT_TRUE(host.waitSubscribed());
    startEngine({.publishRunsOnly = true});
    sparkplug->apply(setupFor(broker));
    engine->beginRun({true, true});
    ticks(3);
    engine->endRun();
    ticks(1);
    const QByteArray dd2 = topicOf(QStringLiteral("DDEATH"), 1).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, dd2) == 1; }, 30000));
    sparkplug.reset();
    const QByteArray ndeath = topicOf(QStringLiteral("NDEATH")).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, ndeath) == 1; }, 30000));

    const std::vector<Received> said = host.messages();
    const QJsonArray theirs =
        sparkplugdecoder::decodeWithPysparkplug(pysparkplug, dir.path(), said);
    const QJsonArray google = decoded(said);
    ASSERT_EQ(theirs.size(), google.size());
    QStringList types;
    for (qsizetype i = 0; i < google.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject g = google.at(i).toObject();
        const QJsonObject p = theirs.at(i).toObject();
        types << typeOf(g);
        for (const char *key : {"topic", "timestamp", "seq"})
            EXPECT_EQ(p.value(QLatin1String(key)), g.value(QLatin1String(key))) << key;
        const QJsonArray gm = g.value(QStringLiteral("metrics")).toArray();
        const QJsonArray pm = p.value(QStringLiteral("metrics")).toArray();
        ASSERT_EQ(pm.size(), gm.size());
        for (qsizetype k = 0; k < gm.size(); ++k) {
            for (const char *key : {"name", "datatype", "value", "historical", "timestamp"})
                EXPECT_EQ(pm.at(k).toObject().value(QLatin1String(key)),
                          gm.at(k).toObject().value(QLatin1String(key)))
                    << k << ' ' << key;
        }
    }
    EXPECT_EQ(types, (QStringList{"NBIRTH", "DBIRTH", "DBIRTH", "DDATA", "DDATA", "DDATA", "DDATA",
                                  "DDEATH", "DDEATH", "NDEATH"}));
}

TEST_F(SparkplugRig, WithAPrimaryHostNothingIsBornUntilItIsOnline)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/plant-a/#");
    ASSERT_TRUE(host.waitSubscribed());
    startEngine();
    ASSERT_TRUE(publishOnce(broker.port(), "spBv1.0/STATE/scada-1",
                            R"({"online":false,"timestamp":1})", true));
    sparkplug->apply(setupFor(broker, QStringLiteral("scada-1")));
    ticks(10);
    // Taken into the outbox, and nothing sent while the host is offline.
    ASSERT_TRUE(waitUntil([&] { return sparkplug->node()->backlog() == 20; }));
    ASSERT_TRUE(publishOnce(broker.port(), "spBv1.0/STATE/other", R"({"online":true})", true));
    EXPECT_TRUE(host.messages().empty());

    ASSERT_TRUE(publishOnce(broker.port(), "spBv1.0/STATE/scada-1",
                            R"({"online":true,"timestamp":2})", true));
    const QByteArray d1 = topicOf(QStringLiteral("DDATA"), 0).toUtf8();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, d1) == 10; }, 30000));
    const QJsonArray all = decoded(host.messages());
    EXPECT_EQ(typeOf(all.at(0).toObject()), QStringLiteral("NBIRTH"));
    // Waited for the host: historical, every metric.
    const QJsonObject data = all.at(all.size() - 1).toObject();
    EXPECT_EQ(data.value(QStringLiteral("metrics")).toArray().size(), 5);
    EXPECT_TRUE(
        metricOf(data, QStringLiteral("value")).value(QStringLiteral("historical")).toBool());

    // Offline again: nothing goes; back: born again in the same session, what waited as
    // historical.
    ASSERT_TRUE(sparkplug->node()->backlog() == 0 ||
                waitUntil([&] { return sparkplug->node()->backlog() == 0; }));
    ASSERT_TRUE(publishOnce(broker.port(), "spBv1.0/STATE/scada-1",
                            R"({"online":false,"timestamp":3})", true));
    ASSERT_TRUE(waitUntil(
        [&] { return troubles.contains("sparkplug: the primary host scada-1 is offline"); }));
    ticks(3);
    ASSERT_TRUE(waitUntil([&] { return sparkplug->node()->backlog() == 6; }));
    const std::size_t before = host.messages().size();
    ASSERT_TRUE(publishOnce(broker.port(), "spBv1.0/STATE/scada-1",
                            R"({"online":true,"timestamp":4})", true));
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, d1) == 13; }, 30000));
    const QJsonArray again = decoded(host.messages());
    ASSERT_EQ(std::size_t(again.size()), before + 1 + 2 + 6);
    const QJsonObject reborn = again.at(qsizetype(before)).toObject();
    EXPECT_EQ(typeOf(reborn), QStringLiteral("NBIRTH"));
    EXPECT_EQ(metricOf(reborn, QStringLiteral("bdSeq")).value(QStringLiteral("value")).toInt(-1),
              0);
    for (qsizetype i = qsizetype(before) + 3; i < again.size(); ++i)
        EXPECT_TRUE(metricOf(again.at(i).toObject(), QStringLiteral("ad"))
                        .value(QStringLiteral("historical"))
                        .toBool())
            << i;
}

} // namespace
