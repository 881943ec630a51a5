// The Modbus server beside a sampling engine: 16 clients each reading 20 registers at
// 100 Hz (0..19, or 98..117 for channel 2) while both channels sample every 10 ms. A plain program:
// prints the missed ticks, the answer times and the CPU the process took.
//   bench_modbus [seconds]   (default 20)
#include "card/modCommunications.h"
#include "core/Engine.h"
#include "core/Tick.h"
#include "core/TickSink.h"
#include "model/SettingsStore.h"
#include "plant/ModbusServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <modbus.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Both channels draw on one counter, so each read moves the ramp on for the other as well. With
// the counter at 230, a read of channel 1 gives (230 + 50) % 256 = 24.
class RampCard : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32 channel) override { return (m_n++ + channel * 50) % 256; }

private:
    std::atomic<int> m_n = 0;
};

// The totals are atomic, so main can read them without a lock whichever thread delivers the ticks.
// A gap is counted only when a later tick arrives carrying it in missedBefore.
class Counter : public TickSink
{
public:
    QString sinkName() const override { return QStringLiteral("counter"); }
    void take(const Tick &tick) override
    {
        ++ticks;
        missed += tick.missedBefore;
    }
    std::atomic<qint64> ticks = 0;
    std::atomic<qint64> missed = 0;
};

// User and system time summed over all threads of the process, so the share of one core can pass
// 100%.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and so runs one second; the CPU share below divides
    // by this value.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("store.ini")));
    RampCard card;
    Services services{.driver = &card,
                      .store = &store,
                      .locale = QLocale::c(),
                      .programFolder = dir.filePath(QStringLiteral("program")),
                      .parametersFallback = dir.filePath(QStringLiteral("parameters.ini"))};
    Engine engine(services, {.threads = true});
    engine.startUp();
    engine.connectCard();
    engine.settle();
    auto server = std::make_shared<ModbusServer>();
    auto counter = std::make_shared<Counter>();
    engine.addSink(server);
    engine.addSink(counter);
    // Port 0 lets the system pick a free one, which the clients then ask the server for. An empty
    // text means that it started.
    const QString problem = server->start(QStringLiteral("127.0.0.1"), 0);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    engine.programTimer(10);

    constexpr int kClients = 16;
    std::atomic<bool> running = true;
    std::atomic<int> failures = 0;
    // One list per client, made before the threads start: each thread appends only to its own, so
    // no lock is needed, and main reads them after the joins.
    std::vector<std::vector<double>> times(kClients);
    std::vector<std::thread> clients;
    const double cpuBefore = cpuSeconds();
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            modbus_t *m = modbus_new_tcp("127.0.0.1", server->port());
            if (modbus_connect(m) != 0) {
                ++failures;
                modbus_free(m);
                return;
            }
            quint16 words[20];
            auto next = std::chrono::steady_clock::now();
            while (running.load()) {
                const auto sent = std::chrono::steady_clock::now();
                if (modbus_read_input_registers(m, (c % 2) * 98, 20, words) != 20)
                    ++failures;
                times[std::size_t(c)].push_back(std::chrono::duration<double, std::micro>(
                                                    std::chrono::steady_clock::now() - sent)
                                                    .count());
                // The deadline advances from the last deadline, not from the answer, which holds
                // the average at 100 Hz. After an answer that took 25 ms, the next two requests go
                // out without a pause.
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
            modbus_close(m);
            modbus_free(m);
        });
    }
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Each client finishes its request in hand before it sees the flag. The server stops only
    // after the joins, or those last reads would count as failures.
    running = false;
    for (auto &t : clients)
        t.join();
    const double cpu = cpuSeconds() - cpuBefore;
    engine.programTimer(0);
    engine.settle();
    server->stop();

    std::vector<double> all;
    for (const auto &t : times)
        all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        // Rounds down to an index of the sorted times: of 1000, p99 is element 989. The empty case
        // comes first because size() - 1 would wrap around.
        return all.empty() ? 0.0 : all[std::size_t(q * double(all.size() - 1))];
    };
    std::printf("seconds %d, ticks %lld, missed %lld, requests %zu, failed %d\n", seconds,
                static_cast<long long>(counter->ticks.load()),
                static_cast<long long>(counter->missed.load()), all.size(), failures.load());
    std::printf("response p50 %.0f us, p99 %.0f us, max %.0f us\n", at(0.5), at(0.99),
                all.empty() ? 0.0 : all.back());
    std::printf("cpu %.2f s in %d s (%.1f%% of one core; the clients' threads included)\n", cpu,
                seconds, 100.0 * cpu / seconds);
    // Exits with 2 on any failed request or missed tick; 1 means that the server did not start.
    return failures.load() == 0 && counter->missed.load() == 0 ? 0 : 2;
}
