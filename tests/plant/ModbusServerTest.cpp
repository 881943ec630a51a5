// The server's threads against real clients: the client limit, clients that misbehave, a
// threaded engine ticking beside the reads, and the stop.
#include "plant/ModbusServer.h"
#include "card/modCommunications.h"
#include "core/Engine.h"
#include "core/TickSink.h"
#include "model/SettingsStore.h"
#include "plant/ModbusClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

// Waits for `done` with the event loop running; false after a minute (a busy machine).
bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// The server's threads alive in this process, by the names it gives them (Linux).
int serverThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Modbus "))
            ++count;
    }
    return count;
}

// A card whose n-th reading of each input is a known function of n, so that a value read
// over Modbus tells which tick it came from.
class CountingCard : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32 channel) override
    {
        const int n = channel == 1 ? m_first++ : m_second++;
        return channel == 1 ? n % 256 : 255 - n % 256;
    }

private:
    std::atomic<int> m_first = 0;
    std::atomic<int> m_second = 0;
};

class CountingSink : public TickSink
{
public:
    QString sinkName() const override { return QStringLiteral("counter"); }
    void take(const Tick &) override { ++count; }
    std::atomic<qint64> count = 0;
};

class ModbusOnEngine : public ::testing::Test
{
protected:
    ModbusOnEngine()
    {
        engine.startUp();
        engine.connectCard();
        engine.settle();
        engine.addSink(server);
        engine.addSink(counter);
    }
    void SetUp() override
    {
        ASSERT_TRUE(engine.isConnected());
        ASSERT_EQ(server->start(QStringLiteral("127.0.0.1"), 0), "");
    }
    // Ticks by hand on the sampling thread; each one done when this returns.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.sampleTimer_Timer();
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    CountingCard card;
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
    std::shared_ptr<ModbusServer> server = std::make_shared<ModbusServer>();
    std::shared_ptr<CountingSink> counter = std::make_shared<CountingSink>();
};

quint32 tickIndexIn(const std::vector<quint16> &block)
{
    return (quint32(block[7]) << 16) | block[8];
}

TEST_F(ModbusOnEngine, SixteenClientsAreServedAndTheSeventeenthIsTurnedAway)
{
    tick();
    std::vector<std::unique_ptr<ModbusClient>> clients;
    for (int i = 0; i < ModbusServer::kMaxClients; ++i) {
        clients.push_back(std::make_unique<ModbusClient>(server->port()));
        ASSERT_TRUE(clients.back()->connected());
        ASSERT_EQ(clients.back()->inputRegisters(0, 10).size(), 10u) << "client " << i;
    }
    EXPECT_EQ(server->clientCount(), 16);

    ModbusClient extra(server->port());
    ASSERT_TRUE(waitFor([&] { return server->refusedCount() == 1; }));
    EXPECT_TRUE(extra.inputRegisters(0, 10).empty()) << "its connection was closed at once";
    tick();
    for (auto &client : clients)
        EXPECT_EQ(tickIndexIn(client->inputRegisters(0, 10)), 1u);

    // A place that comes free takes the next client.
    clients.pop_back();
    ASSERT_TRUE(waitFor([&] { return server->clientCount() == 15; }));
    ModbusClient next(server->port());
    EXPECT_EQ(tickIndexIn(next.inputRegisters(0, 10)), 1u);
    EXPECT_EQ(server->refusedCount(), 1);
}

TEST_F(ModbusOnEngine, ClientsThatMisbehaveAreDroppedAndHoldUpNoOneElse)
{
    ModbusClient good(server->port());
    ASSERT_TRUE(good.connected());
    auto connect = [&](const QByteArray &bytes) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), server->port());
        EXPECT_TRUE(socket->waitForConnected(60000));
        socket->write(bytes);
        socket->flush();
        return socket;
    };
    const QByteArray garbage("GET / HTTP/1.1\r\nHost: plant\r\n\r\n");
    const QByteArray half = QByteArray::fromHex("0001000000");
    const QByteArray oversized = QByteArray::fromHex("000100000400010300000001");
    // Read requests of 118 registers sent on and on, their answers never read: the server's
    // writes to it fill the socket's buffers and stall.
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += QByteArray::fromHex("000100000006010400000076");

    auto flooder = connect(flood);
    // Nothing of the answers is taken off the socket here either.
    flooder->setReadBufferSize(1);
    auto halfSender = connect(half);
    auto garbageSender = connect(garbage);
    auto oversizedSender = connect(oversized);
    ASSERT_TRUE(garbageSender->waitForDisconnected(60000));
    ASSERT_TRUE(oversizedSender->waitForDisconnected(60000));
    EXPECT_EQ(server->droppedCount(), 2);

    // While the half frame and the flood hold their threads, the ticks go on and the good
    // client reads each one.
    for (int i = 0; i < 50; ++i) {
        tick();
        EXPECT_EQ(tickIndexIn(good.inputRegisters(0, 10)), quint32(i));
    }
    EXPECT_EQ(counter->count.load(), 50);
    // The half frame is given up after the byte timeout, the stalled answer after the send
    // timeout: the flooder's place comes free while the server goes on serving.
    ASSERT_TRUE(halfSender->waitForDisconnected(60000));
    // Left: the listener and the good client.
    EXPECT_TRUE(waitFor([&] { return server->clientCount() == 1 && serverThreads() == 2; }));
    EXPECT_TRUE(server->isServing());
    tick();
    EXPECT_EQ(tickIndexIn(good.inputRegisters(0, 10)), 50u);
    ModbusClient next(server->port());
    EXPECT_EQ(tickIndexIn(next.inputRegisters(0, 10)), 50u);

    server->stop();
    EXPECT_EQ(server->clientCount(), 0);
    // QThread::wait() returns as the thread's work ends, a moment before the system's
    // thread is gone.
    EXPECT_TRUE(waitFor([] { return serverThreads() == 0; }));
    flooder->setReadBufferSize(0); // reads on, to the end of the stream
    EXPECT_TRUE(flooder->waitForDisconnected(60000) ||
                flooder->state() == QAbstractSocket::UnconnectedState);
}

TEST_F(ModbusOnEngine, NoAnswerMixesTwoTicks)
{
    // At tick i input 1 reads (i + k) mod 256 and input 2 255 minus that, for a k that
    // depends on readings before the first tick; the current follows the A/D value.
    std::atomic<bool> ticking = true;
    std::atomic<int> reads = 0;
    std::vector<std::vector<quint16>> seen;
    tick();
    std::thread reader([&] {
        ModbusClient client(server->port());
        if (!client.connected())
            return;
        while (ticking.load() || reads.load() < 200) {
            std::vector<quint16> all = client.inputRegisters(0, 118);
            if (all.empty())
                return;
            seen.push_back(std::move(all));
            ++reads;
        }
    });
    while (reads.load() < 2000 && counter->count.load() < 20000)
        tick();
    ticking = false;
    reader.join();
    ASSERT_GE(seen.size(), 200u);

    const quint32 offset = (seen.front()[0] + 256 - tickIndexIn(seen.front()) % 256) % 256;
    std::map<quint16, quint16> currentOfAd;
    int ticksSeen = 0;
    quint32 last = 0;
    for (const std::vector<quint16> &all : seen) {
        const quint32 index = tickIndexIn(all);
        ASSERT_EQ(tickIndexIn({all.begin() + 100, all.end()}), index);
        ASSERT_EQ(all[0], (index + offset) % 256) << "tick " << index;
        ASSERT_EQ(all[100], 255 - (index + offset) % 256) << "tick " << index;
        const auto [at, fresh] = currentOfAd.emplace(all[0], all[1]);
        ASSERT_EQ(at->second, all[1]) << "the current of A/D " << all[0] << " at tick " << index;
        ASSERT_GE(index, last) << "ticks read in order";
        ticksSeen += index != last ? 1 : 0;
        last = index;
    }
    EXPECT_GT(ticksSeen, 10) << "the reads saw the ticks go by";
}

TEST(ModbusServer, EndsWithTheEngineAndRefusesABadAddressOrABusyPort)
{
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    Services services{.store = &store,
                      .locale = QLocale::c(),
                      .programFolder = dir.filePath(QStringLiteral("program")),
                      .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
                      .steadyClock = [] { return qint64(0); }};
    quint16 port = 0;
    std::unique_ptr<ModbusClient> client;
    {
        Engine engine{services, {.threads = true}};
        auto server = std::make_shared<ModbusServer>();
        engine.addSink(server);
        ASSERT_EQ(server->start(QStringLiteral("127.0.0.1"), 0), "");
        port = server->port();
        ModbusServer second;
        EXPECT_EQ(second.start(QStringLiteral("127.0.0.1"), port),
                  QStringLiteral("127.0.0.1:%1: The bound address is already in use").arg(port));
        EXPECT_FALSE(second.isServing());
        EXPECT_EQ(second.start(QStringLiteral("10.0.0.300"), 1502),
                  "10.0.0.300:1502: '10.0.0.300' is not an IP address");
        server.reset();
        client = std::make_unique<ModbusClient>(port);
        ASSERT_EQ(client->inputRegisters(0, 1).size(), 1u);
        EXPECT_EQ(serverThreads(), 2);
    }
    EXPECT_TRUE(client->inputRegisters(0, 1).empty());
    EXPECT_TRUE(waitFor([] { return serverThreads() == 0; }));
    ModbusClient late(port);
    EXPECT_FALSE(late.connected());
}

} // namespace
