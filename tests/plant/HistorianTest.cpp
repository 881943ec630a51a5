// The historian as the engine drives it, against a real influxd started by each test: every
// sample read back as recorded, outages, refusals told once; and the 2.x request against a
// stand-in server (influxd 1.6 has no /api/v2/write).
#include "plant/Historian.h"
#include "core/Engine.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"
#include "plant/HistorianWriter.h"
#include "plant/LineProtocol.h"
#include "support/FakeCardDriver.h"
#include "support/Influxd.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

namespace {

constexpr qint64 kStartMicros = 1798107330123000; // 2026-12-24 10:15:30.123 UTC

// Checks the condition before the first wait and again after each 10 ms pause. The pauses run the
// event loop, so sockets, timers and queued signals of the test's thread move on only while a test
// waits here. The limit is looked at between two checks, so a slow condition can run past it.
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

class HistorianRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Influxd::available())
            GTEST_SKIP() << "no /usr/bin/influxd (package influxdb)";
    }

    // An engine whose every tick the test takes by hand, on a clock 10 ms a tick (or frozen),
    // and the historian beside it.
    void startEngine()
    {
        // The historian refers to the engine, so it has to go first; the same order holds for a
        // second start within one test.
        historian.reset();
        engine.reset();
        engine = std::make_unique<Engine>(services);
        engine->startUp();
        // Stops the engine's own timer, so that the number of samples is exactly what ticks()
        // makes and the expected counts can be exact.
        engine->programTimer(0);
        engine->setSimulating(true);
        historian = std::make_unique<Historian>(*engine, services.journalFolder);
        QObject::connect(historian.get(), &Historian::trouble,
                         [this](const QString &what) { troubles << what; });
    }

    // Takes samples of both channels with values that can be told apart. As 7 and 13 share no
    // factor with 256, each channel runs through all 256 values before it repeats: tick 40 gives
    // 280 % 256 = 24 on the first channel and 620 % 256 = 108 on the second. A row shifted by one
    // tick therefore shows in its A/D value.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i, ++ticksTaken) {
            engine->simulate(0, qint16(ticksTaken * 7 % 256));
            engine->simulate(1, qint16((ticksTaken * 13 + 100) % 256));
            // The clock moves before the sample is taken, so the first tick is stamped 10 ms after
            // kStartMicros. Both channels of a tick read the same time and are kept apart in the
            // database by their channel tag.
            if (!frozen)
                elapsedMs += 10;
            engine->sampleTimer_Timer();
        }
    }

    // Leaves the version and the token at their defaults; a test that needs others changes the
    // returned setup before it applies it.
    HistorianSetup setupFor(const Influxd &db, const QString &database = QStringLiteral("plant"))
    {
        HistorianSetup s;
        s.enabled = true;
        s.url = db.url();
        s.database = database;
        s.station = QStringLiteral("site-7");
        return s;
    }

    // Samples of both channels together, so a tick without a database adds two.
    qint64 backlog() const { return historian->state().backlog; }
    // Counts whole lines, not parts of them, so a changed wording gives 0.
    int told(const QString &line) const { return int(troubles.count(line)); }

    // Rows of one channel by seq: [time, ad, current, seq, value].
    QJsonArray rowsOf(Influxd &db, int channel)
    {
        // The time is not asked for, yet influxd puts it first in each row; the fields follow in
        // the order of the SELECT. The channel tag counts from 1, the engine's recordings from 0.
        return db.select(QStringLiteral("plant"),
                         QStringLiteral("SELECT ad, current, seq, value FROM vantrel WHERE "
                                        "channel='%1' AND station='site-7'")
                             .arg(channel));
    }

    // Every sample a recording holds is there once, as recorded, with seq 0.. and the tick's µs.
    void expectAsRecorded(Influxd &db, int firstTick)
    {
        // firstTick is the number of ticks taken before the recording began. The clock has already
        // moved when a sample is taken, hence the + 1: with firstTick 0, row 0 is expected at
        // 10000 µs after the start and row 99 at 1000000 µs. The ASSERT leaves this helper, not
        // the test that called it.
        for (int ch = 0; ch < 2; ++ch) {
            const QJsonArray rows = rowsOf(db, ch + 1);
            const Vantrel &log = engine->recording(ch).log();
            ASSERT_EQ(rows.size(), log.getUBound()) << "channel " << ch + 1;
            for (qint64 i = 0; i < log.getUBound(); ++i) {
                const QJsonArray r = rows.at(i).toArray();
                const LogLine line = log.getLogLine(i);
                EXPECT_EQ(r.at(0).toInteger(), kStartMicros + 10000 * (firstTick + i + 1));
                EXPECT_EQ(r.at(1).toInt(), line.aBinaryValue);
                EXPECT_EQ(r.at(2).toDouble(), line.aAnalogvalue);
                EXPECT_EQ(r.at(3).toInteger(), i);
                EXPECT_EQ(r.at(4).toDouble(), line.aRealValue);
                // One failure is enough: a shift by one sample would otherwise print a message for
                // each of thousands of rows. An expectation that failed earlier in the same test
                // also ends the comparison here.
                if (HasFailure())
                    return;
            }
        }
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    FakeCardDriver driver;
    std::atomic<qint64> elapsedMs = 0;
    bool frozen = false;
    // Declared after the driver, the store and the clock it points to, and before the engine built
    // from it. A test that wants another clock has to set it here before it makes the engine.
    Services services{
        .driver = &driver,
        .store = &store,
        .locale = QLocale::c(),
        .nowMicros = [this] { return kStartMicros + elapsedMs.load() * 1000; },
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("etc/parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
    };
    // Members are destroyed in reverse order, so at the end of a test the historian goes before
    // the engine it refers to, and both before the temporary folder with the journals.
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Historian> historian;
    int ticksTaken = 0;
    QStringList troubles;
};

TEST_F(HistorianRig, EverySampleReadsBackAsRecordedAndUnitsRoundTrip)
{
    Influxd db(dir.filePath(QStringLiteral("influx")));
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    startEngine();
    historian->apply(setupFor(db));
    engine->startRecording(0);
    engine->startRecording(1);
    ticks(3000);
    // Waits for the rows themselves and not for an empty backlog, as the comparison that follows
    // reads them back from the database.
    ASSERT_TRUE(waitUntil([&] {
        return rowsOf(db, 1).size() == 3000 && rowsOf(db, 2).size() == 3000;
    })) << qPrintable(historian->state().text(200));
    expectAsRecorded(db, 0);
    EXPECT_TRUE(troubles.isEmpty()) << qPrintable(troubles.join(u'\n'));

    // The protocol's escaping, read back by influxd's own parser.
    const QStringList units{QStringLiteral("%LEL"), QStringLiteral("m³/h"), QStringLiteral("deg C"),
                            QStringLiteral("a,b=c \"d\"")};
    QByteArray body;
    for (int i = 0; i < units.size(); ++i) {
        HistorianSample s;
        // One microsecond apart: points with the same measurement, tags and stamp would replace
        // each other. As rows come back by time, row i also belongs to unit i.
        s.utcMicros = kStartMicros + i;
        s.unit = units[i];
        body += historianLine(u"unit test", u"u", s, quint64(i)) + '\n';
    }
    QNetworkAccessManager network;
    QNetworkRequest write(QUrl(db.url() + QStringLiteral("/write?db=plant&precision=u")));
    QNetworkReply *reply = network.post(write, body);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // InfluxDB answers an accepted write with 204 and no body; on a refusal the body holds the
    // reason, which the message prints.
    ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204)
        << reply->readAll().constData();
    delete reply;
    const QJsonArray rows =
        db.select(QStringLiteral("plant"), QStringLiteral("SELECT seq, unit FROM \"unit test\""));
    ASSERT_EQ(rows.size(), units.size());
    for (int i = 0; i < units.size(); ++i)
        EXPECT_EQ(rows.at(i).toArray().at(2).toString(), units[i]);
}

TEST_F(HistorianRig, AcrossAnOutageOfTheDatabaseEverySampleIsThereOnce)
{
    Influxd db(dir.filePath(QStringLiteral("influx")));
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    startEngine();
    historian->apply(setupFor(db));
    engine->startRecording(0);
    engine->startRecording(1);
    ticks(100);
    // The first 200 samples must be in the database before it stops, so that the backlog of the
    // outage is exactly 2 × 3000 = 6000.
    ASSERT_TRUE(
        waitUntil([&] { return rowsOf(db, 1).size() == 100 && rowsOf(db, 2).size() == 100; }));

    db.stop();
    ticks(3000); // 30 s at 10 ms
    ASSERT_TRUE(waitUntil([&] {
        return historian->state().connection == HistorianState::Connection::Failing &&
               backlog() == 6000;
    })) << qPrintable(historian->state().text(200));
    // However many attempts fail during the outage, the reason may be told a single time.
    EXPECT_EQ(told(QStringLiteral("historian: Connection refused")), 1)
        << qPrintable(troubles.join(u'\n'));

    // The setup is not applied again: the historian has to find the database by itself, under the
    // URL it already has.
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_TRUE(waitUntil([&] { return backlog() == 0; }))
        << qPrintable(historian->state().text(200));
    expectAsRecorded(db, 0);
    // Told from the writer's thread: it may come a moment after the database has the rows.
    EXPECT_TRUE(waitUntil([&] { return told(QStringLiteral("historian: writing again")) == 1; }))
        << qPrintable(troubles.join(u'\n'));
}

TEST_F(HistorianRig, ABacklogLeftOnDiskIsWrittenByTheNextRunAndSeqGoesOn)
{
    Influxd db(dir.filePath(QStringLiteral("influx")));
    startEngine();
    historian->apply(setupFor(db)); // nobody listens yet
    ticks(500);
    // All 1000 samples must be waiting before the first run ends, so that the second run has the
    // whole backlog to find in the journal folder.
    ASSERT_TRUE(waitUntil([&] { return backlog() == 1000; }));
    historian.reset();
    engine.reset();

    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    startEngine();
    historian->apply(setupFor(db));
    ticks(200);
    // No recording is started in this test, so there is no log to compare with and the rows are
    // checked directly: 500 of the first run and 200 of the second.
    ASSERT_TRUE(waitUntil([&] { return backlog() == 0 && rowsOf(db, 1).size() == 700; }));
    for (int ch = 1; ch <= 2; ++ch) {
        const QJsonArray rows = rowsOf(db, ch);
        ASSERT_EQ(rows.size(), 700);
        for (int i = 0; i < 700; ++i) {
            // The fixture's clock ran on over the restart, so seq and stamp must both go on
            // without a break: the second run's first sample has seq 500 and lies 5010000 µs after
            // the start. A seq begun anew would show 0 there.
            EXPECT_EQ(rows.at(i).toArray().at(3).toInteger(), i);
            EXPECT_EQ(rows.at(i).toArray().at(0).toInteger(), kStartMicros + 10000 * (i + 1));
        }
    }
}

TEST_F(HistorianRig, StampsNotAfterTheOneBeforeMoveOnAMicrosecond)
{
    Influxd db(dir.filePath(QStringLiteral("influx")));
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    frozen = true; // every tick reads the same microsecond
    startEngine();
    historian->apply(setupFor(db));
    // The clock stands at kStartMicros, so sample i can only get its expected stamp, kStartMicros
    // + i, by moving one microsecond past the sample before it.
    ticks(300);
    // Points of one stamp would overwrite each other: fewer than 300 would stay.
    waitUntil([&] { return rowsOf(db, 1).size() >= 300 && rowsOf(db, 2).size() >= 300; }, 20000);
    for (int ch = 1; ch <= 2; ++ch) {
        const QJsonArray rows = rowsOf(db, ch);
        ASSERT_EQ(rows.size(), 300);
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows.at(i).toArray().at(0).toInteger(), kStartMicros + i);
    }
}

TEST_F(HistorianRig, AtOneMillisecondOnTheRealClockNoTwoSamplesShareAStamp)
{
    Influxd db(dir.filePath(QStringLiteral("influx")));
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    // Set before the engine is made. The engine is built here by hand, because startEngine() would
    // turn its timer off, and this test needs the real timer against the real clock.
    services.nowMicros = systemUtcMicros;
    engine = std::make_unique<Engine>(services);
    engine->startUp();
    engine->setSimulating(true);
    historian = std::make_unique<Historian>(*engine, services.journalFolder);
    historian->apply(setupFor(db));
    engine->startRecording(0);
    engine->startRecording(1);
    engine->programTimer(1);
    // The engine's timer fires from the event loop that this wait runs; no tick is taken by hand.
    ASSERT_TRUE(waitUntil([&] { return engine->recording(1).samples() >= 2000; }));
    engine->programTimer(0);
    engine->stopRecording(0);
    engine->stopRecording(1);
    // Read after the timer is off and the recordings are stopped, so the number no longer grows
    // while the rows are awaited.
    const qint64 samples = engine->recording(1).samples();
    ASSERT_TRUE(waitUntil([&] { return backlog() == 0 && rowsOf(db, 2).size() >= samples; }));
    for (int ch = 1; ch <= 2; ++ch) {
        const QJsonArray rows = rowsOf(db, ch);
        std::set<qint64> stamps;
        for (const QJsonValue &r : rows)
            stamps.insert(r.toArray().at(0).toInteger());
        // Compares stamps within one channel only. A sample that was overwritten leaves no double
        // behind, so it is the check of seq below that shows a loss.
        EXPECT_EQ(qint64(stamps.size()), qint64(rows.size()));
        EXPECT_GE(rows.size(), 2000);
        // By time, the seq rises one by one: no sample lost or overwritten.
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows.at(i).toArray().at(3).toInteger(), i);
    }
}

TEST_F(HistorianRig, AWrongDatabaseIsToldOnceWithTheReasonAndNothingIsLost)
{
    Influxd db(dir.filePath(QStringLiteral("influx")));
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    startEngine();
    historian->apply(setupFor(db));
    ticks(50);
    const QString line = QStringLiteral("historian: 404 database not found: \"plant\"");
    ASSERT_TRUE(waitUntil([&] { return told(line) == 1; })) << qPrintable(troubles.join(u'\n'));
    ASSERT_TRUE(waitUntil([&] {
        return historian->state().text(200) == QStringLiteral("Historian: 404 database not found: "
                                                              "\"plant\" (100 waiting)");
    })) << qPrintable(historian->state().text(200));
    // Taken while the database is still missing: these samples must join the 100 already waiting
    // and arrive with them once it is created, 100 rows a channel.
    ticks(50);
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    ASSERT_TRUE(
        waitUntil([&] { return rowsOf(db, 1).size() == 100 && rowsOf(db, 2).size() == 100; }));
    EXPECT_TRUE(waitUntil([&] { return told(QStringLiteral("historian: writing again")) == 1; }))
        << qPrintable(troubles.join(u'\n'));
    // Checked again at the end, as the later attempts failed for the same reason and must have
    // stayed silent.
    EXPECT_EQ(told(line), 1) << qPrintable(troubles.join(u'\n'));
}

TEST_F(HistorianRig, AWrongPasswordIsToldOnceAndTheRightOneWritesEverything)
{
    Influxd db(dir.filePath(QStringLiteral("influx")), true);
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    startEngine();
    HistorianSetup setup = setupFor(db);
    setup.token = QStringLiteral("admin:wrong");
    historian->apply(setup);
    ticks(50);
    const QString line = QStringLiteral("historian: 401 unauthorized: authorization failed");
    ASSERT_TRUE(waitUntil([&] { return told(line) == 1; })) << qPrintable(troubles.join(u'\n'));
    setup.token = QStringLiteral("admin:secret");
    // Applied to the running historian: the samples taken under the wrong password have to survive
    // the change of setup, as no further tick is taken and all 50 rows a channel are expected.
    historian->apply(setup);
    ASSERT_TRUE(waitUntil([&] { return rowsOf(db, 1).size() == 50 && rowsOf(db, 2).size() == 50; }))
        << qPrintable(historian->state().text(200));
    EXPECT_EQ(told(line), 1);
}

TEST_F(HistorianRig, PointsTheDatabaseRefusesAreToldAndNeverSentAgain)
{
    Influxd db(dir.filePath(QStringLiteral("influx")));
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);
    // "value" already an integer field: every float value conflicts.
    QNetworkAccessManager network;
    // InfluxDB holds a field to one type per measurement within a shard. The point is stamped at
    // the start of the test's clock so that it lands in the same shard as the samples; its
    // different station tag does not avoid the conflict.
    QNetworkReply *reply = network.post(
        QNetworkRequest(QUrl(db.url() + QStringLiteral("/write?db=plant&precision=u"))),
        QByteArray("vantrel,station=x value=1i ") + QByteArray::number(kStartMicros));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    delete reply;
    startEngine();
    historian->apply(setupFor(db));
    ticks(100);
    // 100 ticks of two channels. Unlike a missing database or a wrong password, this refusal must
    // empty the backlog: the samples count as refused and are not kept for another attempt.
    ASSERT_TRUE(waitUntil([&] { return historian->state().refused == 200 && backlog() == 0; }))
        << qPrintable(historian->state().text(200)) << historian->state().refused;
    ASSERT_FALSE(troubles.isEmpty());
    EXPECT_TRUE(troubles.first().startsWith(QLatin1String("historian: 400 ")))
        << qPrintable(troubles.join(u'\n'));
    EXPECT_TRUE(troubles.first().contains(QLatin1String("field type conflict")))
        << qPrintable(troubles.first());
    ticks(100);
    ASSERT_TRUE(waitUntil([&] { return historian->state().refused == 400 && backlog() == 0; }))
        << historian->state().refused;
    // The second 200 refusals have the same cause and must add to the count without another
    // message.
    EXPECT_EQ(troubles.size(), 1) << qPrintable(troubles.join(u'\n'));
}

// A stand-in HTTP server: each request's line, headers and body, answered by `answer`.
class HttpStandIn : public QTcpServer
{
public:
    // The headers begin with the request line itself and end without the last line break, so a
    // search for a header between two line breaks does not find the last one.
    struct Request
    {
        QByteArray line;
        QByteArray headers;
        QByteArray body;
    };

    explicit HttpStandIn(std::function<QByteArray(const Request &)> answer)
        : m_answer(std::move(answer))
    {
        // Port 0 lets the system choose a free port; the tests take it from serverPort() for the
        // URL. Everything here runs in the test's thread, so requests are answered while the test
        // waits and the handlers need no lock.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    std::vector<Request> requests;

private:
    // A request may arrive in several pieces, and one piece may end one request and begin the
    // next, so the bytes are collected per socket and taken off one whole request at a time. With
    // a head of 120 bytes and a body of 50, nothing happens until 120 + 4 + 50 = 174 bytes are
    // there.
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            qsizetype length = 0;
            for (const QByteArray &h : head.split('\n')) {
                // The name is 15 characters long with its colon, and trimmed() takes off the
                // carriage return that splitting at the line feed leaves. A request without this
                // header counts as having no body.
                if (h.toLower().startsWith("content-length:"))
                    length = h.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() < end + 4 + length)
                return;
            Request r{head.left(head.indexOf("\r\n")), head, buffer.mid(end + 4, length)};
            buffer.remove(0, end + 4 + length);
            requests.push_back(r);
            s->write(m_answer(r));
        }
    }

    std::function<QByteArray(const Request &)> m_answer;
    std::map<QTcpSocket *, QByteArray> m_buffers;
};

// The same rig against a stand-in server in the test's own process, for what influxd 1.6
// cannot answer: no process is started (so it runs under ThreadSanitizer too).
using HistorianStandIn = HistorianRig;

QByteArray answer(int status, const QByteArray &body = {})
{
    // The length is given even for an empty body: the connection stays open, so the client can
    // tell the end of the answer only by it.
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST_F(HistorianStandIn, TheTwoXRequestCarriesOrgBucketPrecisionAndToken)
{
    HttpStandIn server([](const HttpStandIn::Request &) { return answer(204); });
    startEngine();
    HistorianSetup setup;
    setup.enabled = true;
    setup.url = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    setup.version = HistorianSetup::Version::V2;
    setup.org = QStringLiteral("plant ops");
    setup.bucket = QStringLiteral("line-4");
    setup.token = QStringLiteral("s3cr3t==");
    setup.station = QStringLiteral("site-7");
    historian->apply(setup);
    ticks(20);
    auto lines = [&] {
        qsizetype n = 0;
        for (const auto &req : server.requests)
            n += req.body.count('\n');
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return lines() >= 40; }));
    // A reference into the server's list: it holds as long as no further request is added, so the
    // test must not wait again while it uses it.
    const HttpStandIn::Request &r = server.requests.front();
    EXPECT_TRUE(r.line.startsWith("POST /api/v2/write?")) << r.line.constData();
    // The path stands between the method and the HTTP version. The organisation's name has a space
    // in it, so the comparison after decoding also covers the escaping in the URL.
    const QUrlQuery q(QUrl(QString::fromLatin1(r.line.split(' ').at(1))));
    EXPECT_EQ(q.queryItemValue("org", QUrl::FullyDecoded), "plant ops");
    EXPECT_EQ(q.queryItemValue("bucket", QUrl::FullyDecoded), "line-4");
    EXPECT_EQ(q.queryItemValue("precision"), "us");
    EXPECT_TRUE(r.headers.contains("\r\nAuthorization: Token s3cr3t==\r\n")) << r.headers.data();
    // Exactly 40, 20 ticks of two channels: a batch sent twice would make it more.
    EXPECT_EQ(lines(), 40);
    EXPECT_TRUE(r.body.startsWith("vantrel,channel=1,class=measuring,station=site-7"))
        << r.body.left(100).data();
}

TEST_F(HistorianStandIn, A413HalvesTheBatchAndEveryLineArrivesOnce)
{
    // A multiset keeps doubles. 6000 lines in it, and 6000 different ones in the set made from it,
    // together mean that each sample arrived once; lines of different samples differ at least in
    // channel or stamp.
    std::multiset<QByteArray> arrived;
    HttpStandIn server([&](const HttpStandIn::Request &r) {
        // A refused body is not counted as arrived, so its lines have to come again in smaller
        // requests: 400 lines pass only once they are split into parts of 300 or fewer.
        if (r.body.count('\n') > 300)
            return answer(413, R"({"error":"Request Entity Too Large"})");
        for (const QByteArray &line : r.body.split('\n'))
            if (!line.isEmpty())
                arrived.insert(line);
        return answer(204);
    });
    startEngine();
    HistorianSetup setup;
    setup.enabled = true;
    setup.url = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    setup.database = QStringLiteral("plant");
    setup.station = QStringLiteral("site-7");
    historian->apply(setup);
    ticks(3000);
    ASSERT_TRUE(waitUntil([&] { return arrived.size() >= 6000; }))
        << qPrintable(troubles.join(u'\n'));
    EXPECT_EQ(arrived.size(), 6000u);
    EXPECT_EQ(std::set<QByteArray>(arrived.begin(), arrived.end()).size(), 6000u);
    EXPECT_TRUE(troubles.first().startsWith(QLatin1String("historian: 413 request too large")))
        << qPrintable(troubles.join(u'\n'));
}

} // namespace
