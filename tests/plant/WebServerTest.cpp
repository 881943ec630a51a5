// The web view's server against real HTTP clients (curl, raw sockets) on a threaded engine
// ticked by hand: what the routes answer, the event streams across reconnects, the trends
// against the log itself, the login and the acknowledgement, and the bounds.
#include "plant/WebServer.h"

#include "card/modCommunications.h"
#include "core/Engine.h"
#include "core/TickSink.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"
#include "model/channel.h"
#include "plant/WebClient.h"
#include "plant/WebFeed.h"
#include "plant/WebPassword.h"
#include "plant/WebView.h"
#include "support/Broker.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <set>

namespace {

// A card whose readings wander (a known sequence), or stand at a value set by the test.
class WanderingCard : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32 channel) override
    {
        const int fixed = m_fixed[std::size_t(channel - 1)];
        if (fixed >= 0)
            return fixed;
        const int n = m_reads[std::size_t(channel - 1)]++;
        return (n * 37 + (n * n) % 101 + channel * 50) % 256;
    }
    void fix(int channel, int value) { m_fixed[std::size_t(channel - 1)] = value; }

private:
    std::array<std::atomic<int>, 2> m_fixed{-1, -1};
    std::array<std::atomic<int>, 2> m_reads{};
};

class CountingSink : public TickSink
{
public:
    QString sinkName() const override { return QStringLiteral("counter"); }
    void take(const Tick &) override { ++count; }
    std::atomic<qint64> count = 0;
};

class WebOnEngine : public ::testing::Test
{
protected:
    WebOnEngine()
    {
        engine.startUp();
        engine.connectCard();
        engine.settle();
    }
    void SetUp() override
    {
        ASSERT_TRUE(engine.isConnected());
        setup.enabled = true;
        setup.station = QStringLiteral("north-7");
    }
    // A server on a free port with a feed that holds `capacity` ticks.
    void serve(qint64 capacity = WebFeed::kCapacity)
    {
        feed = std::make_shared<WebFeed>(
            std::array<const ChannelRecording *, kChannelCount>{&engine.recording(0),
                                                                &engine.recording(1)},
            capacity);
        engine.addSink(feed);
        engine.addSink(counter);
        server = std::make_unique<WebServer>(engine, feed);
        server->setChannels({WebChannelInfo{QStringLiteral("%LEL"), 0, 100},
                             WebChannelInfo{QStringLiteral("bar"), -1, 9}},
                            10);
        ASSERT_EQ(server->start(setup), "");
        ASSERT_NE(server->port(), 0);
    }
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.sampleTimer_Timer();
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(setup.tls() ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(server->port())
            .arg(path);
    }
    WebReply get(const QString &path, const QStringList &args = {})
    {
        return curlRequest(url(path), args);
    }
    WebReply post(const QString &path, const QByteArray &body, const QStringList &args = {})
    {
        return curlRequest(url(path),
                           QStringList{QStringLiteral("-X"), QStringLiteral("POST"),
                                       QStringLiteral("-H"),
                                       QStringLiteral("Content-Type: application/json"),
                                       QStringLiteral("--data-binary"), QString::fromUtf8(body)} +
                               args);
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    WanderingCard card;
    Services services{
        .driver = &card,
        .store = &store,
        .locale = QLocale::c(),
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
        // Stands still: no tick but those the test takes.
        .steadyClock = [] { return qint64(0); },
    };
    Engine engine{services, {.threads = true}};
    WebSetup setup;
    std::shared_ptr<WebFeed> feed;
    std::shared_ptr<CountingSink> counter = std::make_shared<CountingSink>();
    std::unique_ptr<WebServer> server;
};

TEST_F(WebOnEngine, StateTellsWhatTheEngineHolds)
{
    serve();
    engine.startRecording(0);
    tick(25);
    engine.settle();
    const WebReply reply = get(QStringLiteral("/api/state"));
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_EQ(reply.headers.value("content-type"), "application/json");
    EXPECT_EQ(reply.headers.value("cache-control"), "no-store");
    EXPECT_EQ(reply.headers.value("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.headers.value("content-security-policy"),
              "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
              "connect-src 'self'; frame-ancestors 'none'");
    const QJsonObject state = reply.json();
    EXPECT_EQ(state.value("station").toString(), "north-7");
    EXPECT_EQ(state.value("intervalMs").toInt(), 10);
    EXPECT_EQ(state.value("loggedIn").toBool(true), false);
    EXPECT_EQ(state.value("last").toInteger(), 24);
    const QJsonArray channels = state.value("channels").toArray();
    ASSERT_EQ(channels.size(), 2);
    const QJsonObject first = channels[0].toObject();
    EXPECT_EQ(first.value("channel").toInt(), 1);
    EXPECT_EQ(first.value("unit").toString(), engine.model().channels[0]->getUnit());
    EXPECT_EQ(first.value("low").toDouble(), 0);
    EXPECT_EQ(first.value("high").toDouble(), 100);
    const QJsonObject recording = first.value("recording").toObject();
    EXPECT_EQ(recording.value("count").toInteger(), engine.recording(0).samples());
    EXPECT_GT(engine.recording(0).samples(), 20);
    EXPECT_TRUE(recording.value("startUtc").toString().endsWith(u'Z'));
    EXPECT_TRUE(channels[1].toObject().value("recording").isNull()) << "nothing recorded";
    EXPECT_TRUE(state.value("alarms").isArray());

    // The page, the files beside it, and what is not there.
    const WebReply page = get(QStringLiteral("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<title>Vantrel</title>"));
    EXPECT_TRUE(page.headers.value("content-type").startsWith("text/html"));
    EXPECT_EQ(page.headers.value("x-content-type-options"), "nosniff");
    EXPECT_FALSE(page.headers.contains("cache-control"));
    for (const char *path :
         {"/app.js", "/app.css", "/uPlot.iife.min.js", "/uPlot.min.css", "/uPlot-LICENSE"})
        EXPECT_EQ(get(QString::fromLatin1(path)).status, 200) << path;
    EXPECT_EQ(get(QStringLiteral("/index.html")).status, 404);
    EXPECT_EQ(get(QStringLiteral("/api/nothing")).status, 404);
    EXPECT_EQ(get(QStringLiteral("/"), {QStringLiteral("-X"), QStringLiteral("PUT")}).status, 405);
    EXPECT_EQ(post(QStringLiteral("/api/state"), "{}").status, 405);
    EXPECT_EQ(get(QStringLiteral("/api/ack")).status, 405);
    // Headers beyond 16 KB.
    EXPECT_EQ(get(QStringLiteral("/api/state"),
                  {QStringLiteral("-H"), QStringLiteral("X-Padding: ") + QString(17000, u'x')})
                  .status,
              431);
    EXPECT_EQ(get(QStringLiteral("/api/state"),
                  {QStringLiteral("-H"), QStringLiteral("X-Padding: ") + QString(15000, u'x')})
                  .status,
              200);
}

// The ticks of a run of sample events, in order, and where they came from.
std::vector<QJsonObject> ticksOf(const std::vector<WebEvent> &events)
{
    std::vector<QJsonObject> ticks;
    for (const WebEvent &e : events) {
        if (e.name != "sample")
            continue;
        const QJsonArray batch = e.json().array();
        for (const QJsonValue &t : batch)
            ticks.push_back(t.toObject());
        // The event's id is its last tick's number, for Last-Event-ID.
        EXPECT_EQ(e.id.toLongLong(), batch.last().toObject().value("tick").toInteger());
    }
    return ticks;
}

bool hasTick(const std::vector<WebEvent> &events, qint64 number)
{
    for (const QJsonObject &t : ticksOf(events))
        if (t.value("tick").toInteger() == number)
            return true;
    return false;
}

TEST_F(WebOnEngine, EveryTickArrivesOnceAcrossAReconnect)
{
    serve();
    engine.startRecording(0);
    tick(5);
    std::vector<QJsonObject> seen;
    QByteArray lastId;
    {
        EventStreamClient stream(url(QStringLiteral("/api/events?from=-1")));
        ASSERT_TRUE(stream.waitFor([](auto &events) { return hasTick(events, 4); }));
        tick(30);
        ASSERT_TRUE(stream.waitFor([](auto &events) { return hasTick(events, 34); }));
        seen = ticksOf(stream.events);
        for (auto it = stream.events.rbegin(); it != stream.events.rend(); ++it)
            if (it->name == "sample") {
                lastId = it->id;
                break;
            }
    }
    ASSERT_EQ(lastId, "34");
    // Ticks taken while no one listens come with the reconnect, which a browser makes to
    // the address it first opened, adding the last id it saw.
    tick(40);
    EventStreamClient again(url(QStringLiteral("/api/events?from=-1")),
                            {QStringLiteral("-H"), QStringLiteral("Last-Event-ID: ") + lastId});
    ASSERT_TRUE(again.waitFor([](auto &events) { return hasTick(events, 74); }));
    for (const QJsonObject &t : ticksOf(again.events))
        seen.push_back(t);
    for (const WebEvent &e : again.events)
        EXPECT_NE(e.name, "gap");

    ASSERT_EQ(seen.size(), 75u);
    engine.settle();
    const ChannelRecording &recording = engine.recording(0);
    QMutexLocker lock(&recording.mutex());
    qint64 lastIndex = -1;
    for (std::size_t n = 0; n < seen.size(); ++n) {
        const QJsonObject &t = seen[n];
        ASSERT_EQ(t.value("tick").toInteger(), qint64(n)) << "in order, none twice, none lost";
        EXPECT_TRUE(t.value("time").toString().endsWith(u'Z'));
        const QJsonObject ch1 = t.value("ch").toArray()[0].toObject();
        const QJsonObject ch2 = t.value("ch").toArray()[1].toObject();
        EXPECT_EQ(ch2.value("i").toInteger(), -1) << "channel 2 records nothing";
        EXPECT_EQ(ch1.value("class").toString(), "measuring");
        EXPECT_EQ(ch1.value("alarm").toString(), "none");
        const qint64 i = ch1.value("i").toInteger();
        if (i < 0) {
            EXPECT_EQ(lastIndex, -1) << "recorded from its first sample on";
            continue;
        }
        // Each recorded tick names the sample of the log it became.
        EXPECT_EQ(i, lastIndex + 1);
        lastIndex = i;
        EXPECT_EQ(ch1.value("ad").toInt(), recording.log().getWaarde(i));
        EXPECT_EQ(ch1.value("value").toDouble(), recording.log().getLogLine(i).aRealValue);
    }
    EXPECT_EQ(lastIndex, recording.log().getUBound() - 1);
}

TEST_F(WebOnEngine, AReconnectTooLateIsToldOfTheGap)
{
    serve(64);
    tick(100);
    EventStreamClient stream(url(QStringLiteral("/api/events?from=10")));
    ASSERT_TRUE(stream.waitFor([](auto &events) { return hasTick(events, 99); }));
    ASSERT_FALSE(stream.events.empty());
    EXPECT_EQ(stream.events.front().name, "gap");
    EXPECT_EQ(stream.events.front().json().object().value("first").toInteger(), 36);
    const std::vector<QJsonObject> ticks = ticksOf(stream.events);
    ASSERT_EQ(ticks.size(), 64u);
    EXPECT_EQ(ticks.front().value("tick").toInteger(), 36);
    // One held in full: no gap.
    EventStreamClient held(url(QStringLiteral("/api/events?from=35")));
    ASSERT_TRUE(held.waitFor([](auto &events) { return hasTick(events, 99); }));
    EXPECT_EQ(held.events.front().name, "sample");
    EXPECT_EQ(ticksOf(held.events).size(), 64u);
}

TEST_F(WebOnEngine, StreamsTellRecordingsAndAlarmsAndKeepTheLineAlive)
{
    serve();
    EventStreamClient stream(url(QStringLiteral("/api/events")));
    ASSERT_TRUE(stream.waitFor([&](auto &) { return server->streamCount() == 1; }));
    engine.startRecording(1);
    tick(3);
    ASSERT_TRUE(stream.waitFor([](auto &events) {
        for (const WebEvent &e : events)
            if (e.name == "recording")
                return true;
        return false;
    }));
    for (const WebEvent &e : stream.events) {
        if (e.name != "recording")
            continue;
        const QJsonObject r = e.json().object();
        EXPECT_EQ(r.value("channel").toInt(), 2);
        // As the recording stood when the event went out: once the three ticks at most.
        EXPECT_GE(r.value("count").toInteger(), 1);
        EXPECT_LE(r.value("count").toInteger(), 3);
        EXPECT_TRUE(r.value("startUtc").toString().endsWith(u'Z'));
    }

    // A level alarm raised by the samples comes as an alarms event.
    ChannelAlarmSetup alarms;
    AlarmLevel level;
    level.value = -1e9; // any value is past it
    alarms.levels = {level};
    ASSERT_EQ(engine.setAlarmSetup(0, alarms), "");
    tick(2);
    ASSERT_TRUE(stream.waitFor([](auto &events) {
        for (const WebEvent &e : events)
            if (e.name == "alarms" && !e.json().array().isEmpty())
                return true;
        return false;
    }));
    EXPECT_TRUE(stream.comments.startsWith(": stream"));
}

TEST_F(WebOnEngine, ARotatedLogStartsItsIndexesAgainAndIsTold)
{
    serve();
    engine.setRotation(RotationRule{false, 2000}); // a new log every few dozen samples
    engine.startRecording(0);
    tick(1);
    EventStreamClient stream(url(QStringLiteral("/api/events?from=-1")));
    ASSERT_TRUE(stream.waitFor([](auto &events) { return hasTick(events, 0); }));
    const std::size_t before = stream.events.size();
    tick(200);
    ASSERT_TRUE(stream.waitFor([](auto &events) { return hasTick(events, 200); }));
    const std::vector<QJsonObject> ticks = ticksOf(stream.events);
    int restarts = 0;
    qint64 last = 0; // tick 0 took the first sample
    for (std::size_t n = 1; n < ticks.size(); ++n) {
        const qint64 i = ticks[n].value("ch").toArray()[0].toObject().value("i").toInteger();
        if (i == 0)
            ++restarts;
        else
            EXPECT_EQ(i, last + 1) << "tick " << n;
        last = i;
    }
    EXPECT_GE(restarts, 2);
    bool told = false;
    for (std::size_t k = before; k < stream.events.size(); ++k)
        told = told || stream.events[k].name == "recording";
    EXPECT_TRUE(told);
    // The log now running is the one the last restart began.
    engine.settle();
    EXPECT_EQ(last, engine.recording(0).samples() - 1);
}

// The lowest and highest A/D values of [a, b) of the log and a value of each, by hand.
struct Column
{
    qint64 i;
    int minAd;
    int maxAd;
    double min;
    double max;
};
std::vector<Column> bruteColumns(const Vantrel &log, qint64 from, qint64 to, int width)
{
    std::vector<Column> columns;
    for (int c = 0; c < width; ++c) {
        const qint64 a = from + qint64(c) * (to - from) / width;
        const qint64 b = from + qint64(c + 1) * (to - from) / width;
        if (a == b)
            continue;
        Column col{a, 1 << 20, -(1 << 20), 0, 0};
        for (qint64 i = a; i < b; ++i) {
            const LogLine line = log.getLogLine(i);
            if (line.aBinaryValue < col.minAd) {
                col.minAd = line.aBinaryValue;
                col.min = line.aRealValue;
            }
            if (line.aBinaryValue > col.maxAd) {
                col.maxAd = line.aBinaryValue;
                col.max = line.aRealValue;
            }
        }
        columns.push_back(col);
    }
    return columns;
}

TEST_F(WebOnEngine, TrendColumnsAreTheLogsRangeOverEachColumn)
{
    serve();
    engine.startRecording(0);
    tick(5000);
    engine.settle();
    const ChannelRecording &recording = engine.recording(0);
    const qint64 count = recording.samples();
    ASSERT_EQ(count, 5000);

    struct Case
    {
        int width;
        qint64 from; // -1: not given
        qint64 to;
        bool detail;
    };
    const Case cases[] = {
        {1, -1, -1, false},       // one column of everything
        {7, -1, -1, false},       // columns of 714 and 715 samples
        {100, -1, -1, false},     // 50 each
        {2000, -1, -1, false},    // 2 and 3 each
        {333, 17, 4999, false},   // a stretch
        {50, 100, 201, false},    // just past detail
        {50, 100, 200, true},     // exactly twice the width: every sample
        {4096, -1, -1, true},     // 5000 samples in 4096 columns
        {10, 4990, 999999, true}, // the end clamped to the recording
        {3, 4000, 4000, true},    // nothing
    };
    for (const Case &c : cases) {
        QString query = QStringLiteral("/api/trend?ch=1&width=%1").arg(c.width);
        if (c.from >= 0)
            query += QStringLiteral("&from=%1&to=%2").arg(c.from).arg(c.to);
        const WebReply reply = get(query);
        SCOPED_TRACE(query.toStdString());
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.headers.value("cache-control"), "no-store");
        const QJsonObject trend = reply.json();
        const qint64 from = c.from >= 0 ? c.from : 0;
        const qint64 to = c.from >= 0 ? std::min(c.to, count) : count;
        EXPECT_EQ(trend.value("channel").toInt(), 1);
        EXPECT_EQ(trend.value("count").toInteger(), count);
        EXPECT_EQ(trend.value("from").toInteger(), from);
        EXPECT_EQ(trend.value("to").toInteger(), to);
        ASSERT_EQ(trend.value("detail").toBool(), c.detail);
        QMutexLocker lock(&recording.mutex());
        const Vantrel &log = recording.log();
        if (c.detail) {
            const QJsonArray samples = trend.value("samples").toArray();
            ASSERT_EQ(samples.size(), to - from);
            for (qint64 i = from; i < to; ++i) {
                const QJsonObject s = samples[i - from].toObject();
                ASSERT_EQ(s.value("i").toInteger(), i);
                ASSERT_EQ(s.value("ad").toInt(), log.getWaarde(i));
                ASSERT_EQ(s.value("value").toDouble(), log.getLogLine(i).aRealValue);
            }
            continue;
        }
        const std::vector<Column> expected = bruteColumns(log, from, to, c.width);
        const QJsonArray columns = trend.value("columns").toArray();
        ASSERT_EQ(std::size_t(columns.size()), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const QJsonObject col = columns[qsizetype(k)].toObject();
            ASSERT_EQ(col.value("i").toInteger(), expected[k].i) << "column " << k;
            ASSERT_EQ(col.value("minAd").toInt(), expected[k].minAd) << "column " << k;
            ASSERT_EQ(col.value("maxAd").toInt(), expected[k].maxAd) << "column " << k;
            ASSERT_EQ(col.value("min").toDouble(), expected[k].min) << "column " << k;
            ASSERT_EQ(col.value("max").toDouble(), expected[k].max) << "column " << k;
        }
    }

    // A channel that records nothing has an empty trend; what cannot be asked is refused.
    const QJsonObject empty = get(QStringLiteral("/api/trend?ch=2&width=100")).json();
    EXPECT_EQ(empty.value("count").toInteger(), 0);
    EXPECT_TRUE(empty.value("detail").toBool());
    EXPECT_TRUE(empty.value("samples").toArray().isEmpty());
    for (const char *bad : {"?ch=3&width=10", "?ch=1&width=0", "?ch=1&width=4097", "?width=10",
                            "?ch=1&width=10&from=20&to=10", "?ch=1&width=x"})
        EXPECT_EQ(get(QStringLiteral("/api/trend") + QString::fromLatin1(bad)).status, 400) << bad;
}

TEST_F(WebOnEngine, ATrendFollowsALogEmptiedOrStartedAnew)
{
    serve();
    engine.startRecording(0);
    tick(300);
    engine.settle();
    ASSERT_EQ(get(QStringLiteral("/api/trend?ch=1&width=10")).json().value("count").toInteger(),
              300);
    // Each trend below has a range the wandering first log never had in any column: a
    // summary that kept that log's blocks shows them.
    auto expectFlat = [&](qint64 count, int ad) {
        const QJsonObject trend = get(QStringLiteral("/api/trend?ch=1&width=10")).json();
        ASSERT_EQ(trend.value("count").toInteger(), count);
        const QJsonArray columns = trend.value("columns").toArray();
        ASSERT_EQ(columns.size(), 10);
        for (const QJsonValue &col : columns) {
            EXPECT_EQ(col.toObject().value("minAd").toInt(), ad);
            EXPECT_EQ(col.toObject().value("maxAd").toInt(), ad);
        }
    };
    // Emptied and grown past its old length: the same log object all along.
    card.fix(1, 3);
    engine.recording(0).clear();
    tick(400);
    engine.settle();
    expectFlat(400, 3);
    // Started anew: a new log, shorter.
    card.fix(1, 7);
    engine.startRecording(0);
    tick(100);
    engine.settle();
    expectFlat(100, 7);
}

class WebLogin : public WebOnEngine
{
protected:
    void SetUp() override
    {
        WebOnEngine::SetUp();
        // Few iterations: the hash line carries its count.
        setup.passwordHash = WebPassword::hash(QStringLiteral("s3cret"), 1000);
        serve();
    }
    // The cookie of a login, or empty.
    QByteArray login(const QByteArray &password, int *status = nullptr)
    {
        const WebReply reply =
            post(QStringLiteral("/api/login"), "{\"password\":\"" + password + "\"}");
        if (status)
            *status = reply.status;
        const QByteArray cookie = reply.headers.value("set-cookie");
        return cookie.left(cookie.indexOf(';'));
    }
};

TEST_F(WebLogin, ARightPasswordGivesASessionThatAcknowledges)
{
    ChannelAlarmSetup alarms;
    AlarmLevel level;
    level.value = -1e9;
    level.latching = true;
    alarms.levels = {level};
    ASSERT_EQ(engine.setAlarmSetup(0, alarms), "");
    tick(2);
    engine.settle();
    ASSERT_TRUE(webWaitFor([&] { return !engine.alarms().alarms().isEmpty(); }));
    const quint64 id = engine.alarms().alarms().first().id;
    const QByteArray body = "{\"id\":" + QByteArray::number(id) + "}";
    const QStringList ackHeader{QStringLiteral("-H"), QStringLiteral("X-Vantrel: ack")};

    int status = 0;
    EXPECT_TRUE(login("wrong", &status).isEmpty());
    EXPECT_EQ(status, 403);
    EXPECT_EQ(post(QStringLiteral("/api/ack"), body, ackHeader).status, 401);

    const WebReply right = post(QStringLiteral("/api/login"), "{\"password\":\"s3cret\"}");
    ASSERT_EQ(right.status, 200);
    const QByteArray setCookie = right.headers.value("set-cookie");
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^vantrel-session=[0-9a-f]{32}; HttpOnly; SameSite=Strict; "
                                   "Path=/$"))
                    .match(QString::fromLatin1(setCookie))
                    .hasMatch())
        << setCookie.constData();
    const QString cookie = QString::fromLatin1(setCookie.left(setCookie.indexOf(';')));
    const QStringList withCookie{QStringLiteral("-b"), cookie};
    EXPECT_TRUE(get(QStringLiteral("/api/state"), withCookie).json().value("loggedIn").toBool());
    EXPECT_EQ(post(QStringLiteral("/api/ack"), body,
                   QStringList{QStringLiteral("-b"),
                               QStringLiteral("vantrel-session=") + QString(32, u'0')} +
                       ackHeader)
                  .status,
              401)
        << "a made-up session";
    EXPECT_EQ(post(QStringLiteral("/api/ack"), body, withCookie).status, 403) << "no header";
    EXPECT_FALSE(engine.alarms().alarms().first().acknowledged);
    EXPECT_EQ(post(QStringLiteral("/api/ack"), "{\"id\":\"x\"}", withCookie + ackHeader).status,
              400);
    EXPECT_EQ(post(QStringLiteral("/api/ack"), body, withCookie + ackHeader).status, 200);
    EXPECT_TRUE(webWaitFor([&] {
        tick();
        return engine.alarms().alarms().first().acknowledged;
    }));
}

TEST_F(WebLogin, FiveWrongPasswordsShutTheAddressOut)
{
    int status = 0;
    for (int i = 0; i < WebLoginLimiter::kFailures; ++i) {
        login("guess", &status);
        EXPECT_EQ(status, 403) << i;
    }
    EXPECT_TRUE(login("s3cret", &status).isEmpty()) << "even the right one, for a while";
    EXPECT_EQ(status, 429);
    // A body too large is refused, told by its length or sent in chunks without one.
    EXPECT_EQ(post(QStringLiteral("/api/ack"), QByteArray(2000, ' '),
                   {QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked")})
                  .status,
              413);
    EXPECT_EQ(post(QStringLiteral("/api/login"), "{\"password\":\"" + QByteArray(1100, 'a') + "\"}")
                  .status,
              413);
}

TEST_F(WebOnEngine, NoPasswordSetNoLogin)
{
    serve();
    const WebReply reply = post(QStringLiteral("/api/login"), "{\"password\":\"x\"}");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.json().value("error").toString(),
              "acknowledging from the browser is not set up");
}

// A connection from `source` (a loopback address) that has sent half a request.
std::unique_ptr<QTcpSocket> halfRequest(const QString &source, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->bind(QHostAddress(source), 0));
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(socket->waitForConnected(60000));
    socket->write("GET /api/state HTTP/1.1\r\nHost: plant\r\n");
    socket->flush();
    return socket;
}

// The rest of the request, and whether it was answered 200; false when the server had
// closed the connection instead.
bool finishedWith200(QTcpSocket &socket)
{
    socket.write("\r\n");
    socket.flush();
    QByteArray got;
    QDeadlineTimer deadline(60000);
    while (!got.contains("\r\n\r\n") && !deadline.hasExpired()) {
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        socket.waitForReadyRead(100);
        got += socket.readAll();
    }
    return got.startsWith("HTTP/1.1 200");
}

TEST_F(WebOnEngine, ConnectionsAreBoundedInAllAndPerAddress)
{
    serve();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < WebServer::kMaxPerAddress; ++i)
        held.push_back(halfRequest(QStringLiteral("127.0.0.1"), server->port()));
    auto extraSameAddress = halfRequest(QStringLiteral("127.0.0.1"), server->port());
    EXPECT_FALSE(finishedWith200(*extraSameAddress)) << "a 17th from one address";
    for (int i = 0; i < WebServer::kMaxClients - WebServer::kMaxPerAddress; ++i)
        held.push_back(halfRequest(QStringLiteral("127.0.0.2"), server->port()));
    ASSERT_TRUE(webWaitFor([&] { return server->connectionCount() == WebServer::kMaxClients; }));
    auto thirtyThird = halfRequest(QStringLiteral("127.0.0.3"), server->port());
    EXPECT_FALSE(finishedWith200(*thirtyThird)) << "the 33rd";
    EXPECT_EQ(server->refusedCount(), 1);
    for (auto &socket : held)
        EXPECT_TRUE(finishedWith200(*socket));
}

TEST_F(WebOnEngine, AStreamNobodyReadsHoldsUpNoTick)
{
    serve();
    auto stalled = std::make_unique<QTcpSocket>();
    stalled->setReadBufferSize(16); // nothing more is taken off the socket
    stalled->connectToHost(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(stalled->waitForConnected(60000));
    stalled->write("GET /api/events?from=-1 HTTP/1.1\r\nHost: plant\r\n\r\n");
    stalled->flush();
    ASSERT_TRUE(webWaitFor([&] { return server->streamCount() == 1; }));
    constexpr int kTicks = 30000;
    tick(kTicks);
    EXPECT_EQ(counter->count.load(), kTicks);
    // The server still answers others meanwhile.
    const WebReply state = get(QStringLiteral("/api/state"));
    EXPECT_EQ(state.json().value("last").toInteger(), kTicks - 1);
    EventStreamClient reader(url(QStringLiteral("/api/events?from=29000")));
    EXPECT_TRUE(reader.waitFor([](auto &events) { return hasTick(events, kTicks - 1); }));
}

TEST_F(WebOnEngine, TlsWithTheFilesGiven)
{
    ASSERT_TRUE(makeCertificates(dir.path()));
    setup.certFile = dir.filePath(QStringLiteral("server.crt"));
    setup.keyFile = dir.filePath(QStringLiteral("server.key"));
    setup.passwordHash = WebPassword::hash(QStringLiteral("pw"), 1000);
    serve();
    const QStringList ca{QStringLiteral("--cacert"), dir.filePath(QStringLiteral("ca.crt"))};
    tick(3);
    const WebReply state = get(QStringLiteral("/api/state"), ca);
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.json().value("last").toInteger(), 2);
    const WebReply login = post(QStringLiteral("/api/login"), "{\"password\":\"pw\"}", ca);
    EXPECT_TRUE(login.headers.value("set-cookie").endsWith("; Secure"));
    EXPECT_EQ(
        curlRequest(QStringLiteral("http://127.0.0.1:%1/api/state").arg(server->port())).status, 0)
        << "no plain HTTP beside TLS";

    // Files that are not there: nothing serves.
    WebSetup broken = setup;
    broken.certFile = dir.filePath(QStringLiteral("missing.crt"));
    EXPECT_TRUE(server->start(broken).contains(QStringLiteral("missing.crt")));
    EXPECT_FALSE(server->isServing());
}

TEST_F(WebOnEngine, TheViewServesAsItsSetupSays)
{
    WebView view(engine);
    QSignalSpy serving(&view, &WebView::serving);
    QSignalSpy trouble(&view, &WebView::trouble);
    EXPECT_EQ(view.apply(setup), "");
    ASSERT_TRUE(view.isServing());
    ASSERT_EQ(serving.size(), 1);
    EXPECT_EQ(serving[0][0].value<quint16>(), view.port());
    tick(2);
    const WebReply state =
        curlRequest(QStringLiteral("http://127.0.0.1:%1/api/state").arg(view.port()));
    EXPECT_EQ(state.json().value("last").toInteger(), 1);
    EXPECT_EQ(state.json().value("channels").toArray()[0].toObject().value("high").toDouble(),
              engine.model().channels[0]->getMaxRange());

    WebSetup bad = setup;
    bad.bind = QStringLiteral("not-an-address");
    EXPECT_FALSE(view.apply(bad).isEmpty());
    EXPECT_FALSE(view.isServing());
    EXPECT_EQ(trouble.size(), 1);
    ASSERT_EQ(serving.size(), 2);
    EXPECT_EQ(serving[1][0].value<quint16>(), 0);
}

} // namespace
