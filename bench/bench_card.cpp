// What the helper process costs a sampling tick. Run pinned to two cores, so that the
// program and its helper share them as on a small machine:
//   taskset -c 0,1 build/bench/bench_card
//
// TickReads/<driver>: one tick's reads of the card, inputs 1 and 2, from the complete
// stand-in driver: through vantrel-card-helper (HelperCardDriver), and from the library
// loaded into this process (LibraryCardDriver). Both are measured in short turns in a random
// order, so a change in the machine's load falls on both alike. At the end: the median and
// 99th percentile of each one's ticks and the ratio of the medians.
#include "card/HelperCardDriver.h"
#include "card/LibraryCardDriver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTicksPerTurn = 2000;
constexpr int kTurns = 25; // 50 000 ticks each

struct Drivers
{
    QTemporaryDir dir;
    std::unique_ptr<LibraryCardDriver> inProcess;
    std::unique_ptr<HelperCardDriver> helper;
};

std::unique_ptr<Drivers> g_drivers;
std::map<std::string, std::vector<double>> g_times; // per driver, every tick in µs

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Each driver loads its own copy of the stand-in, from a folder of its own.
QString installedIn(const QTemporaryDir &dir, const char *name)
{
    const QString folder = dir.filePath(QLatin1String(name));
    QDir().mkpath(folder);
    QFile::copy(QStringLiteral(STANDIN_FULL),
                QDir(folder).filePath(LibraryCardDriver::libraryFileName()));
    return folder;
}

Drivers &drivers()
{
    if (!g_drivers) {
        g_drivers = std::make_unique<Drivers>();
        g_drivers->inProcess =
            std::make_unique<LibraryCardDriver>(installedIn(g_drivers->dir, "in-process"));
        g_drivers->helper = std::make_unique<HelperCardDriver>(
            QStringLiteral(CARD_HELPER), installedIn(g_drivers->dir, "helper"));
    }
    return *g_drivers;
}

void tickReads(benchmark::State &state, CardDriver &driver, const char *name)
{
    if (driver.OpenDevice(0) != 0) {
        state.SkipWithError(qPrintable(QStringLiteral("no card: ") + driver.problem()));
        return;
    }
    std::vector<double> &times = g_times[name];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(driver.ReadAnalogChannel(1));
        benchmark::DoNotOptimize(driver.ReadAnalogChannel(2));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count() * 1e6);
    }
    if (driver.lastFault() != CardFault::None)
        state.SkipWithError(qPrintable(driver.faultReason()));
}

void BM_TickReadsInProcess(benchmark::State &state)
{
    tickReads(state, *drivers().inProcess, "in-process");
}

void BM_TickReadsHelper(benchmark::State &state)
{
    tickReads(state, *drivers().helper, "helper");
}

BENCHMARK(BM_TickReadsInProcess)
    ->Name("TickReads/in-process")
    ->Iterations(kTicksPerTurn)
    ->Repetitions(kTurns)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickReadsHelper)
    ->Name("TickReads/helper")
    ->Iterations(kTicksPerTurn)
    ->Repetitions(kTurns)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%12s %10s %10s %8s\n", "driver", "median us", "p99 us", "ticks");
    for (const auto &[name, times] : g_times)
        std::printf("%12s %10.2f %10.2f %8zu\n", name.c_str(), percentile(times, 0.5),
                    percentile(times, 0.99), times.size());
    if (g_times.count("in-process") && g_times.count("helper"))
        std::printf("median tick through the helper / in-process: %.1f\n",
                    percentile(g_times["helper"], 0.5) / percentile(g_times["in-process"], 0.5));
    g_drivers.reset();
    benchmark::Shutdown();
    return 0;
}
