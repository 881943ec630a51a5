// vantrel-logger as a Sparkplug B edge node on a real mosquitto: its options, the births of a
// run, the NDEATH that the broker sends for it after a SIGKILL (carrying the birth's bdSeq),
// and the next bdSeq at the next start. Decoded by Google's protobuf runtime for Python.
#include "logger/LoggerOptions.h"
#include "support/Broker.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#ifndef _WIN32
#include "LoggerProcess.h"

namespace {

TEST(LoggerSparkplugOptions, TheGroupNeedsABrokerAndTheHostAGroup)
{
    QTemporaryDir dir;
    const QStringList base{"--folder", dir.filePath("f"), "--station", "s1"};
    // The config path names a file that is never created and the callback answers every name with
    // an empty string, so the outcome rests on the arguments alone. The base already gives a
    // folder and a station, which keeps their absence from being the error that is reported.
    auto read = [&](const QStringList &more) {
        return readLoggerOptions(base + more, dir.filePath("absent.conf"),
                                 [](const char *) { return QString(); });
    };
    struct Case
    {
        QStringList args;
        const char *starts;
    };
    // The first two cases lack a partner option, the last two carry a character that MQTT topics
    // reserve: the group is one level of the topic, so "a/b" would make two of it, and "+" is a
    // wildcard. Only the start of each message is compared.
    const Case cases[] = {
        {{"--sparkplug", "plant-a"}, "sparkplug: needs mqtt-host"},
        {{"--mqtt-host", "h", "--sparkplug-host", "scada"}, "sparkplug-host: needs --sparkplug"},
        {{"--mqtt-host", "h", "--sparkplug", "a/b"}, "--sparkplug: 'a/b' is not"},
        {{"--mqtt-host", "h", "--sparkplug", "g", "--sparkplug-host", "x+"},
         "--sparkplug-host: 'x+' is not"},
    };
    for (const Case &c : cases) {
        const OptionsOutcome got = read(c.args);
        EXPECT_FALSE(got.options) << c.starts;
        EXPECT_TRUE(got.error.startsWith(QLatin1String(c.starts)))
            << c.starts << " <- " << got.error.toStdString();
    }
    EXPECT_FALSE(read({"--mqtt-host", "h"}).options->sparkplug.enabled);
    const OptionsOutcome ok = read({"--mqtt-host", "h", "--mqtt-port", "1884", "--sparkplug",
                                    "plant-a", "--sparkplug-host", "scada"});
    ASSERT_TRUE(ok.options) << ok.error.toStdString();
    EXPECT_TRUE(ok.options->sparkplug.enabled);
    EXPECT_EQ(ok.options->sparkplug.group, "plant-a");
    EXPECT_EQ(ok.options->sparkplug.hostId, "scada");
    // The Sparkplug settings hold broker settings of their own, filled from the same --mqtt-port
    // and --station. 1884 is not MQTT's usual 1883, so a port left at that default would show
    // here.
    EXPECT_EQ(ok.options->sparkplug.broker.port, 1884);
    EXPECT_EQ(ok.options->sparkplug.broker.station, "s1");
    EXPECT_EQ(ok.options->sparkplug.problem(), QString());
}

class LoggerSparkplug : public LoggerProcess
{
protected:
    // A skip in SetUp also keeps the test body from running, so the body can count on all three
    // tools.
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
        if (QStandardPaths::findExecutable("protoc").isEmpty())
            GTEST_SKIP() << "no protoc (package protobuf-compiler)";
        QProcess p;
        p.start("/usr/bin/python3", {"-c", "import google.protobuf"});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            GTEST_SKIP() << "no protobuf runtime for /usr/bin/python3 (package python3-protobuf)";
    }

    // The bdSeq each message carries, decoded by the third-party runtime.
    std::vector<int> bdSeqs(const std::vector<Received> &messages)
    {
        // The payloads are binary protobuf, which a JSON string cannot carry as it is, hence the
        // hex.
        QJsonArray list;
        for (const Received &r : messages)
            list.append(QJsonObject{{"topic", QString::fromUtf8(r.topic)},
                                    {"payload", QString::fromLatin1(r.payload.toHex())}});
        QFile file(root.filePath("messages.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(list).toJson());
        file.close();
        QDir().mkpath(root.filePath("py"));
        QProcess p;
        p.start("/usr/bin/python3", {DECODE_SPARKPLUG_SCRIPT, SPARKPLUG_PROTO, root.filePath("py"),
                                     "decode", file.fileName()});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        std::vector<int> out;
        for (const QJsonValue v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
            // -1 stands for a message without a bdSeq, or with one that is no whole JSON number.
            // It still takes its place in the list, because the caller pairs numbers and messages
            // by index.
            int bd = -1;
            for (const QJsonValue m : v.toObject().value("metrics").toArray()) {
                if (m.toObject().value("name").toString() == "bdSeq")
                    bd = m.toObject().value("value").toInt(-1);
            }
            out.push_back(bd);
        }
        return out;
    }
};

std::size_t countOf(const std::vector<Received> &messages, const QByteArray &topic)
{
    return std::size_t(std::count_if(messages.begin(), messages.end(),
                                     [&](const Received &r) { return r.topic == topic; }));
}

TEST_F(LoggerSparkplug, AfterAKillTheBrokerSaysTheDeathOfTheBirthsSessionAndTheNextStartGoesOn)
{
    Broker broker(root.filePath("broker"));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    // The filter takes any group and any message type, but exactly four levels ending in s1, so a
    // device topic with a fifth level stays out. Subscribing before the first start keeps the
    // first birth from being missed.
    Subscriber host(broker.port(), {}, {}, "spBv1.0/+/+/s1");
    ASSERT_TRUE(host.waitSubscribed());
    const QStringList args{
        "--simulate",  "ramp",      "--interval",  "10",
        "--mqtt-host", "127.0.0.1", "--mqtt-port", QString::number(broker.port()),
        "--station",   "s1",        "--sparkplug", "plant-a"};
    const QByteArray nbirth = "spBv1.0/plant-a/NBIRTH/s1";
    const QByteArray ndeath = "spBv1.0/plant-a/NDEATH/s1";
    start(args);
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, nbirth) == 1; }, 60000));
    // SIGKILL leaves the process no chance to publish, so the death awaited next can only be the
    // will it left with the broker.
    ASSERT_EQ(::kill(pid_t(logger.processId()), SIGKILL), 0);
    ASSERT_TRUE(logger.waitForFinished(10000));
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, ndeath) == 1; }, 60000))
        << "the broker sends the will";
    // Starting only after the first death has arrived fixes the order compared at the end.
    start(args);
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, nbirth) == 2; }, 60000));
    terminate();
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, ndeath) == 2; }, 60000))
        << "a clean stop says it";

    std::vector<Received> lifecycle = host.messages();
    const std::vector<int> bd = bdSeqs(lifecycle);
    std::vector<std::pair<QByteArray, int>> seen;
    // Level 2, counted from 0, is the message type: "spBv1.0/plant-a/NBIRTH/s1" gives "NBIRTH".
    for (std::size_t i = 0; i < lifecycle.size(); ++i)
        seen.push_back({lifecycle[i].topic.split('/').value(2), bd[i]});
    // Each death repeats the number of its own birth, and the second session counts one on from
    // the first. The whole list is compared, so an extra message within the filter, such as a data
    // message of the node, fails the test too.
    const std::vector<std::pair<QByteArray, int>> want{
        {"NBIRTH", 0}, {"NDEATH", 0}, {"NBIRTH", 1}, {"NDEATH", 1}};
    EXPECT_EQ(seen, want);
}

} // namespace
#endif
