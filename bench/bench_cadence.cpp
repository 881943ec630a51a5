// The cadence of the sampling as the program runs it, on its threads, under a slow card and a
// busy disk. Run in Release:
//   build/bench/bench/bench_cadence [seconds=600] [journal folder=beside this program]
// Both channels record at 10 ms through a card whose every 50th reading takes 15 ms, while a
// writer beside the program floods the journal's disk with 4 MiB writes and an fsync after
// each. At the end: the ticks the schedule had, the samples taken, the ticks counted as
// missed, the ticks lost without being counted (the first minus the other two: must be 0,
// give or take the tick in flight), and the worst gap between two journal syncs.
#include "card/modCommunications.h"
#include "core/Engine.h"
#include "core/RecordingJournal.h"
#include "model/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

class SlowEvery50th : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32 channel) override
    {
        if (++m_reads % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return channel == 1 ? int(m_reads % 256) : 128;
    }

private:
    std::atomic<long> m_reads = 0;
};

// Floods the disk as another program would: large writes, each made durable.
class DiskFlood
{
public:
    explicit DiskFlood(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~DiskFlood()
    {
        m_stop = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }
    long long written() const { return m_written; }

private:
    void run()
    {
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        std::vector<char> block(4 << 20, 'x');
        long long size = 0;
        while (!m_stop) {
            if (::write(fd, block.data(), block.size()) <= 0)
                break;
            ::fsync(fd);
            m_written += static_cast<long long>(block.size());
            size += static_cast<long long>(block.size());
            if (size > (1ll << 30)) { // stays at a gigabyte on disk
                if (::ftruncate(fd, 0) != 0)
                    break;
                ::lseek(fd, 0, SEEK_SET);
                size = 0;
            }
        }
        ::close(fd);
    }

    QByteArray m_path;
    std::atomic<bool> m_stop = false;
    std::atomic<long long> m_written = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const QString where =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath();
    QTemporaryDir dir(QDir(where).filePath(QStringLiteral("cadence-XXXXXX")));
    SettingsStore store(dir.filePath(QStringLiteral("store.ini")));
    store.saveSetting(QStringLiteral("Interval"), QStringLiteral("10"));
    SlowEvery50th card;
    const Services services{
        .driver = &card,
        .store = &store,
        .locale = QLocale::c(),
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
    };
    Engine engine(services, {.threads = true});
    engine.startUp();
    engine.connectCard();
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();

    DiskFlood flood(dir.filePath(QStringLiteral("flood")));
    QElapsedTimer clock;
    clock.start();
    engine.startRecording(0);
    engine.startRecording(1);
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    engine.stopRecording(0);
    engine.stopRecording(1);
    const qint64 elapsed = clock.elapsed();
    QTimer::singleShot(2000, &settle, &QEventLoop::quit); // the journals' last syncs
    settle.exec();

    std::printf("%d s at 10 ms, a reading in 50 taking 15 ms, %.1f GB written and synced beside\n",
                seconds, double(flood.written()) / 1e9);
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelRecording &r = engine.recording(c);
        const qint64 scheduled = elapsed / 10;
        const qint64 lost = scheduled - r.samples() - r.missedTicks();
        std::printf("channel %d: %lld ticks due, %lld samples, %lld missed and counted, "
                    "%lld lost uncounted; worst gap between journal syncs %lld ms\n",
                    c + 1, (long long)scheduled, (long long)r.samples(), (long long)r.missedTicks(),
                    (long long)lost, (long long)(r.journal() ? r.journal()->worstSyncGap() : -1));
    }
    return 0;
}
