// One tick, one value, every consumer a sink: the threaded engine as the program and the
// logger run it, ticked by hand. What each sink takes is the same value of the same tick; a
// sink that throws or stalls holds up nothing; a run's files and its published samples
// begin and end with the same tick; a reading that fails yields no tick at all.
#include "card/modCommunications.h"
#include "core/Engine.h"
#include "core/JournalFormat.h"
#include "core/JournalStore.h"
#include "core/PublishOutbox.h"
#include "core/TickSink.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Each reading is the next number of one count, so every tick's two readings follow each
// other and no two readings are alike (mod 256); one read can be made to fail as a hung
// helper does.
class CountingCard : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32) override
    {
        const int n = m_reads++;
        m_fault = n == failAt.load() ? CardFault::NoAnswer : CardFault::None;
        return m_fault == CardFault::None ? n % 256 : 0;
    }
    CardFault lastFault() const override { return m_fault; }
    QString faultReason() const override { return QStringLiteral("no answer"); }

    std::atomic<int> failAt = -1; // the read (from 0) that fails
    int reads() const { return m_reads.load(); }

private:
    std::atomic<int> m_reads = 0;
    CardFault m_fault = CardFault::None;
};

// What a sink was given, for the test's thread to look at once the engine has settled.
struct Seen
{
    QMutex mutex;
    std::vector<Tick> ticks;

    void add(const Tick &tick)
    {
        QMutexLocker lock(&mutex);
        ticks.push_back(tick);
    }
    std::vector<Tick> all()
    {
        QMutexLocker lock(&mutex);
        return ticks;
    }
};

class RecordingSink : public TickSink
{
public:
    explicit RecordingSink(Seen &seen, Runs runs = Runs::OnSampling) : m_seen(seen), m_runs(runs) {}
    QString sinkName() const override { return QStringLiteral("test"); }
    Runs runs() const override { return m_runs; }
    void take(const Tick &tick) override { m_seen.add(tick); }

private:
    Seen &m_seen;
    Runs m_runs;
};

class ThrowingSink : public TickSink
{
public:
    QString sinkName() const override { return QStringLiteral("thrower"); }
    void take(const Tick &) override { throw std::runtime_error("out of order"); }
};

// Blocks in its first tick until let go, as a sink writing to a dead disk would.
class StalledSink : public TickSink
{
public:
    explicit StalledSink(Seen &seen) : m_seen(seen) {}
    QString sinkName() const override { return QStringLiteral("staller"); }
    Runs runs() const override { return Runs::OwnThread; }
    void take(const Tick &tick) override
    {
        if (!m_waited.exchange(true))
            release.acquire();
        m_seen.add(tick);
    }
    QSemaphore release;

private:
    Seen &m_seen;
    std::atomic<bool> m_waited = false;
};

// The messages an outbox holds, read from a copy (opening the outbox itself would move it).
std::vector<OutboxEntry> outboxOf(const QString &folder, const QString &copy)
{
    QDir().mkpath(copy);
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::copy(QDir(folder).filePath(name), QDir(copy).filePath(name));
    PublishOutbox outbox(copy);
    EXPECT_EQ(outbox.open(), QString());
    std::vector<OutboxEntry> entries;
    while (auto entry = outbox.next())
        entries.push_back(*entry);
    return entries;
}

std::vector<QJsonObject> samplesOf(const std::vector<OutboxEntry> &entries, int channel)
{
    const QByteArray topic = "/ch" + QByteArray::number(channel + 1) + "/sample";
    std::vector<QJsonObject> out;
    for (const OutboxEntry &e : entries) {
        if (e.topic.endsWith(topic))
            out.push_back(QJsonDocument::fromJson(e.payload).object());
    }
    return out;
}

class TickStream : public ::testing::Test
{
protected:
    void start(EngineOptions options = {.threads = true})
    {
        engine = std::make_unique<Engine>(services, options);
        engine->startUp();
        engine->programTimer(0); // the test takes every tick
        engine->connectCard();
        for (int i = 0; i < kChannelCount; ++i)
            QObject::connect(&engine->recording(i), &ChannelRecording::handedOver, engine.get(),
                             [this](const std::shared_ptr<HandedOverLog> &log) {
                                 handed[std::size_t(log->channel)].push_back(log->log);
                             });
        QObject::connect(engine.get(), &Engine::sinkTrouble,
                         [this](const QString &sink, const QString &what) {
                             trouble.push_back(sink + ": " + what);
                         });
        engine->settle();
        ASSERT_TRUE(engine->isConnected());
    }

    // Publishing to a port that takes connections and never answers: everything stays in
    // the outbox, where the test reads it.
    void publishNowhere()
    {
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        PublishingSetup setup;
        setup.enabled = true;
        setup.host = QStringLiteral("127.0.0.1");
        setup.port = silent.serverPort();
        setup.station = QStringLiteral("s1");
        engine->setPublishing(setup);
    }

    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock = clock.addMSecs(10);
            steady += 10;
            engine->sampleTimer_Timer();
        }
    }

    std::vector<OutboxEntry> outbox()
    {
        engine->settle();
        return outboxOf(QDir(services.journalFolder).filePath(QStringLiteral("publish-outbox")),
                        dir.filePath(QStringLiteral("outbox-copy-%1").arg(++copies)));
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    CountingCard card;
    QDateTime clock{QDate(2026, 12, 21), QTime(14, 3, 7), Qt::UTC};
    std::atomic<qint64> steady = 0;
    Services services{
        .driver = &card,
        .store = &store,
        .locale = QLocale::c(),
        .now = [this] { return clock; },
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
        .steadyClock = [this] { return steady.load(); },
    };
    QTcpServer silent;
    std::unique_ptr<Engine> engine;
    std::array<std::vector<std::shared_ptr<const Vantrel>>, kChannelCount> handed;
    std::vector<QString> trouble;
    int copies = 0;
};

TEST_F(TickStream, ASinkThatThrowsOrStallsHoldsUpNeitherTheTickNorAnotherSink)
{
    start();
    Seen inOrder, behind;
    auto stalled = std::make_shared<StalledSink>(behind);
    engine->addSink(std::make_shared<ThrowingSink>());
    engine->addSink(stalled, 10);
    engine->addSink(std::make_shared<RecordingSink>(inOrder));
    engine->startRecording(0);
    tick(40);
    engine->stopRecording(0);

    // The sinks after the troubled ones took every tick, in order, at once.
    const std::vector<Tick> seen = inOrder.all();
    ASSERT_EQ(seen.size(), 40u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].index, seen.front().index + qint64(i));
    EXPECT_EQ(engine->recording(0).samples(), 40);

    // Each is told once, however often it failed.
    stalled->release.release();
    engine->settle();
    EXPECT_EQ(trouble.size(), 2u);
    EXPECT_NE(std::find(trouble.begin(), trouble.end(), "thrower: out of order"), trouble.end());
    EXPECT_NE(
        std::find_if(trouble.begin(), trouble.end(),
                     [](const QString &t) { return t.startsWith("staller: it fell behind"); }),
        trouble.end());
    // The stalled one took, in order, what it had in hand when it stalled and the newest
    // ten; the older ones between were dropped.
    const std::vector<Tick> late = behind.all();
    ASSERT_GE(late.size(), 10u);
    EXPECT_LT(late.size(), 40u);
    for (std::size_t i = 1; i < late.size(); ++i)
        EXPECT_GT(late[i].index, late[i - 1].index);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(late[late.size() - 10 + i].index, seen.back().index - 9 + qint64(i));
}

TEST_F(TickStream, EverySinkTakesTheSameValuesOfTheSameTick)
{
    start();
    engine->model().channels[1]->setResistance(250); // another conversion on channel 2
    engine->channelsChanged();
    publishNowhere();
    Seen own;
    engine->addSink(std::make_shared<RecordingSink>(own, TickSink::Runs::OwnThread));
    std::vector<Tick> told;
    QObject::connect(engine.get(), &Engine::ticked, [&](const Tick &t) { told.push_back(t); });
    engine->startRecording(0);
    engine->startRecording(1);
    tick(30);
    engine->stopRecording(0);
    engine->stopRecording(1);

    const std::vector<OutboxEntry> out = outbox();
    const std::vector<Tick> queued = own.all();
    ASSERT_EQ(told.size(), 30u);
    ASSERT_EQ(queued.size(), 30u);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        const Vantrel &log = engine->recording(ch).log();
        const std::vector<QJsonObject> published = samplesOf(out, ch);
        ASSERT_EQ(log.getUBound(), 30);
        ASSERT_EQ(published.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            const LogLine line = log.getLogLine(i);
            const ChannelSample &c = queued[std::size_t(i)].channels[std::size_t(ch)];
            EXPECT_EQ(told[std::size_t(i)].index, queued[std::size_t(i)].index);
            EXPECT_EQ(told[std::size_t(i)].channels[std::size_t(ch)].ad, c.ad);
            EXPECT_EQ(line.aBinaryValue, c.ad);
            EXPECT_EQ(line.aAnalogvalue, c.current);
            EXPECT_EQ(line.aRealValue, c.value);
            EXPECT_EQ(line.aUnit, c.unit);
            const QJsonObject &p = published[std::size_t(i)];
            EXPECT_EQ(p.value("seq").toInt(), i);
            EXPECT_EQ(p.value("ad").toInt(), c.ad);
            EXPECT_EQ(p.value("current").toDouble(), c.current);
            EXPECT_EQ(p.value("value").toDouble(), c.value);
            EXPECT_EQ(p.value("unit").toString(), c.unit);
        }
    }
}

TEST_F(TickStream, ARunsFilesAndItsPublishedSamplesBeginAndEndWithTheSameTick)
{
    start({.threads = true, .publishRunsOnly = true});
    publishNowhere();
    Seen plant; // what a sink of the plant's is given: the ticks marked for it
    engine->addSink(std::make_shared<RecordingSink>(plant, TickSink::Runs::OwnThread));
    tick(7); // before the run: neither recorded nor published
    engine->beginRun({true, true});
    tick(25);
    const std::array<bool, kChannelCount> ended = engine->endRun();
    EXPECT_EQ(ended, (std::array<bool, kChannelCount>{true, true}));
    tick(7); // after it: neither
    engine->settle();

    const std::vector<OutboxEntry> out = outbox();
    std::vector<Tick> forPlant;
    for (const Tick &t : plant.all())
        if (t.forPlant)
            forPlant.push_back(t);
    ASSERT_EQ(plant.all().size(), 39u);
    ASSERT_EQ(forPlant.size(), 25u);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_EQ(handed[std::size_t(ch)].size(), 1u);
        const Vantrel &log = *handed[std::size_t(ch)][0];
        const std::vector<QJsonObject> published = samplesOf(out, ch);
        ASSERT_EQ(log.getUBound(), 25);
        ASSERT_EQ(published.size(), 25u);
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(published[std::size_t(i)].value("seq").toInt(), i);
            EXPECT_EQ(published[std::size_t(i)].value("ad").toInt(), log.getWaarde(i)) << i;
            EXPECT_EQ(forPlant[std::size_t(i)].channels[std::size_t(ch)].ad, log.getWaarde(i)) << i;
        }
    }
}

TEST_F(TickStream, AChannelOutsideTheRunIsGivenNeitherToThePublisherNorToThePlant)
{
    start({.threads = true, .publishRunsOnly = true});
    publishNowhere();
    Seen plant;
    engine->addSink(std::make_shared<RecordingSink>(plant, TickSink::Runs::OwnThread));
    engine->beginRun({true, false}); // as the logger with channel 1 alone
    tick(12);
    engine->endRun();
    engine->settle();

    EXPECT_EQ(samplesOf(outbox(), 0).size(), 12u);
    EXPECT_TRUE(samplesOf(outbox(), 1).empty());
    const std::vector<Tick> seen = plant.all();
    ASSERT_EQ(seen.size(), 12u);
    for (const Tick &t : seen) {
        EXPECT_TRUE(t.forPlant);
        EXPECT_TRUE(t.channels[0].forPlant);
        EXPECT_FALSE(t.channels[1].forPlant);
        EXPECT_TRUE(t.channels[1].present); // read all the same, for the windows and alarms
    }
}

TEST_F(TickStream, AReadingThatFailsYieldsNoTickAndALostCardEndsTheRunThere)
{
    start({.threads = true, .publishRunsOnly = true, .cardLossEndsRun = true});
    publishNowhere();
    Seen all;
    engine->addSink(std::make_shared<RecordingSink>(all));
    std::vector<QString> told;
    QObject::connect(engine.get(), &Engine::runEnded, [&](const std::array<bool, 2> &ended) {
        told.push_back(QStringLiteral("run ended %1 %2").arg(ended[0]).arg(ended[1]));
    });
    QObject::connect(engine.get(), &Engine::cardLost,
                     [&](const QString &why) { told.push_back("card lost: " + why); });

    engine->beginRun({true, true});
    tick(10);
    // The second channel's read of the next tick hangs: that tick is in nothing.
    card.failAt = card.reads() + 1;
    tick();
    engine->settle();
    EXPECT_EQ(told, (std::vector<QString>{"run ended 1 1", "card lost: no answer"}));
    tick(3); // without the card: the run is over, nothing is taken into it
    engine->connectCard();
    engine->settle();
    engine->beginRun({true, true});
    tick(10);
    engine->endRun();
    engine->settle();

    // Every tick any sink took holds two readings that followed each other on the card
    // (those without the card the last two it gave): none is a mix of a new reading and
    // an old one.
    for (const Tick &t : all.all())
        EXPECT_EQ((t.channels[0].ad + 1) % 256, t.channels[1].ad) << t.index;
    // The failed tick is counted once, in the one after it.
    const std::vector<Tick> ticks = all.all();
    ASSERT_GT(ticks.size(), 11u);
    EXPECT_EQ(ticks[10].missedBefore, 1);
    // Each file ends with the last tick the card answered and holds no line twice; the
    // published samples are the files' lines.
    const std::vector<OutboxEntry> out = outbox();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_EQ(handed[std::size_t(ch)].size(), 2u);
        std::vector<int> lines;
        for (const auto &log : handed[std::size_t(ch)]) {
            ASSERT_EQ(log->getUBound(), 10);
            for (int i = 0; i < 10; ++i) {
                if (i > 0) {
                    EXPECT_EQ(log->getWaarde(i), (log->getWaarde(i - 1) + 2) % 256) << i;
                }
                lines.push_back(log->getWaarde(i));
            }
        }
        const std::vector<QJsonObject> published = samplesOf(out, ch);
        ASSERT_EQ(published.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(published[i].value("ad").toInt(), lines[i]) << i;
    }
}

} // namespace

namespace {

TEST_F(TickStream, ARecordingPutAsideKeepsEverySampleInItsJournalHoweverFarTheJournalLags)
{
    start();
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped, then the window closed" : "closed while recording");
        // The journal's thread is held up (a stalled disk) while the log grows and is put
        // aside, as a window closed at that moment does.
        engine->startRecording(0);
        QSemaphore held;
        QObject stall;
        stall.moveToThread(engine->recording(0).journalThread());
        QMetaObject::invokeMethod(
            &stall, [&held] { held.acquire(); }, Qt::QueuedConnection);
        tick(12);
        if (stopFirst)
            engine->stopRecording(0);
        engine->recording(0).forget();
        held.release();
        engine->settle();

        const QStringList left = journalsLeftBehind(services.journalFolder);
        ASSERT_EQ(left.size(), 1);
        QFile data(left.front() + journalfile::kData);
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        EXPECT_EQ(data.readAll().count('\n'), 12);
        for (const QString &ending : {journalfile::kData, journalfile::kInfo, journalfile::kLock})
            QFile::remove(left.front() + ending);
    }
}

} // namespace
