// The engine as the program runs it: sampling and journals on threads of their own, the
// test's thread standing in for the windows' thread.
#include "card/modCommunications.h"
#include "core/CsvWriter.h"
#include "core/Engine.h"
#include "core/FileCopy.h"
#include "core/JournalFormat.h"
#include "core/RecordingJournal.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A card that may be slow or hang, safe to drive from the test while the sampling reads it.
class PacedCard : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32 channel) override
    {
        const int n = ++m_reads;
        m_fault = CardFault::None;
        if (hangEvery > 0 && n % hangEvery == 0) {
            // A hung call as the helper's bound ends it: no answer, after the bound.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_bound.load()));
            m_fault = CardFault::NoAnswer;
            return 0;
        }
        if (const int ms = slowMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return channel == 1 ? 100 : 200;
    }
    CardFault lastFault() const override { return m_fault; }
    QString faultReason() const override
    {
        return m_fault == CardFault::None ? QString() : QStringLiteral("no answer");
    }
    void setReadTimeout(int ms) override { m_bound = ms; }

    std::atomic<int> slowMs = 0;
    std::atomic<int> hangEvery = 0;
    std::atomic<int> m_bound = 100;

private:
    std::atomic<int> m_reads = 0;
    CardFault m_fault = CardFault::None;
};

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class ThreadedEngine : public ::testing::Test
{
protected:
    ThreadedEngine()
    {
        store.saveSetting(QStringLiteral("Interval"), QStringLiteral("10"));
        engine.startUp();
        engine.connectCard();
        engine.settle(); // the card's answer
    }

    // Records channel 1 for `ms` of real time while the test's thread does `meanwhile`;
    // returns the elapsed time.
    qint64 record(int ms, const std::function<void()> &meanwhile)
    {
        QElapsedTimer clock;
        clock.start();
        engine.startRecording(0);
        meanwhile();
        while (clock.elapsed() < ms)
            runEventLoopFor(ms - int(clock.elapsed()));
        engine.stopRecording(0);
        const qint64 elapsed = clock.elapsed();
        runEventLoopFor(20);
        return elapsed;
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    PacedCard card;
    Services services{
        .driver = &card,
        .store = &store,
        .locale = QLocale::c(),
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
    };
    Engine engine{services, {.threads = true}};
};

// Every deadline of the schedule is either a sample or a counted miss; only the ticks of the
// last readings (`tickMs` long), unfinished or not yet followed by one, are not told yet.
void expectEveryTickAccounted(const ChannelRecording &r, qint64 elapsedMs, int intervalMs,
                              int tickMs = 0)
{
    const qint64 ticks = r.samples() + r.missedTicks();
    EXPECT_NEAR(double(ticks), double(elapsedMs) / intervalMs, 2.0 + 2.0 * tickMs / intervalMs)
        << r.samples() << " samples, " << r.missedTicks() << " missed in " << elapsedMs << " ms";
}

TEST_F(ThreadedEngine, AWindowThreadThatIsBlockedDelaysNoSample)
{
    ASSERT_TRUE(engine.isConnected());
    // The windows' thread does nothing for 600 ms: no event loop, no paint, nothing.
    const qint64 elapsed = record(600, [] { QThread::msleep(600); });
    const ChannelRecording &r = engine.recording(0);
    EXPECT_GE(r.samples(), 45);
    expectEveryTickAccounted(r, elapsed, 10);
    QMutexLocker lock(&r.mutex());
    EXPECT_EQ(r.log().getWaarde(r.samples() - 1), 100);
}

TEST_F(ThreadedEngine, ASlowDriverCostsSamplesThatAreCountedAsMissed)
{
    card.slowMs = 15; // two readings a tick: 30 ms for a tick due every 10 ms
    const qint64 elapsed = record(900, [] {});
    const ChannelRecording &r = engine.recording(0);
    EXPECT_GT(r.missedTicks(), 30);
    EXPECT_LT(r.samples(), 50);
    expectEveryTickAccounted(r, elapsed, 10, 30);
    // The count is kept with the journal, for a recording that outlives the program.
    engine.settle();
    QFile info(r.journal()->dataPath().chopped(4) + ".info");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const auto header = parseJournalHeader(info.readAll());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->missedTicks, r.missedTicks());
}

TEST_F(ThreadedEngine, AHungReadingLosesTheCardButKeepsTheRecording)
{
    QString lost;
    QObject::connect(&engine, &Engine::cardLost, [&](const QString &why) { lost = why; });
    card.hangEvery = 41;
    const qint64 elapsed = record(600, [] {});
    EXPECT_EQ(lost, "no answer");
    EXPECT_FALSE(engine.isConnected());
    const ChannelRecording &r = engine.recording(0);
    EXPECT_GE(r.samples(), 20) << "kept what came before, and goes on without the card";
    EXPECT_GE(r.missedTicks(), 10) << "the hang's bound of 100 ms is ten ticks";
    expectEveryTickAccounted(r, elapsed, 10, 100);
}

TEST_F(ThreadedEngine, AStalledDiskHoldsUpNoSampleAndIsToldOnce)
{
    int told = 0;
    QObject::connect(&engine.recording(0), &ChannelRecording::journalLate, [&] { ++told; });
    // The journal's thread stalls for 2 s as in a sync on a disk that another writer floods.
    QObject stall;
    stall.moveToThread(engine.recording(0).journalThread());
    const qint64 elapsed = record(2600, [&] {
        runEventLoopFor(200);
        QMetaObject::invokeMethod(
            &stall, [] { QThread::msleep(2000); }, Qt::QueuedConnection);
    });
    const ChannelRecording &r = engine.recording(0);
    EXPECT_GE(r.samples(), 200) << "the sampling went on while the disk stalled";
    expectEveryTickAccounted(r, elapsed, 10);
    engine.settle(); // the journal past its stall, caught up, and what it told
    EXPECT_EQ(told, 1);
    // Nothing is lost on disk either: the journal caught up with the log.
    QMutexLocker lock(&r.mutex());
    QFile f(r.journal()->dataPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), csvBytes(r.log(), services.locale));
}

TEST_F(ThreadedEngine, TheJournalFollowsOnItsOwnThread)
{
    record(300, [] {});
    engine.settle();
    const ChannelRecording &r = engine.recording(0);
    ASSERT_GT(r.samples(), 20);
    QMutexLocker lock(&r.mutex());
    const QString path = r.journal() ? r.journal()->dataPath() : QString();
    lock.unlock();
    ASSERT_FALSE(path.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), csvBytes(r.log(), services.locale));
}

TEST_F(ThreadedEngine, TheJournalOfAStoppedRecordingIsWaitedForBeforeItIsCopied)
{
    // The journal's thread is held up over the end of the recording, as by a stalled disk,
    // until a while after the copy has begun.
    QObject stall;
    stall.moveToThread(engine.recording(0).journalThread());
    QSemaphore disk;
    std::thread freeDisk;
    const auto freed = qScopeGuard([&] {
        if (freeDisk.joinable())
            freeDisk.join();
        else
            disk.release();
    });
    record(400, [&] {
        runEventLoopFor(100);
        QMetaObject::invokeMethod(
            &stall, [&] { disk.acquire(); }, Qt::QueuedConnection);
    });
    const ChannelRecording &r = engine.recording(0);
    const QByteArray expected = [&] {
        QMutexLocker lock(&r.mutex());
        return csvBytes(r.log(), services.locale);
    }();
    ASSERT_GT(r.samples(), 20);
    const QString path = [&] {
        QMutexLocker lock(&r.mutex());
        return r.journal()->dataPath();
    }();
    ASSERT_LT(QFileInfo(path).size(), expected.size()) << "the journal has caught up already";

    freeDisk = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        disk.release();
    });
    const std::optional<FileStamp> stamp = r.completeJournal(services.locale);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->size, expected.size());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
}

} // namespace
