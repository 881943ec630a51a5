// The sampling tick end to end. Run in Release: build-release/bench/bench_tick
//
// Tick/N: one sampling interval's work of the whole program (bench/support/ProgramRig.h)
// once each recording holds N samples: the main window's sampling tick with both recorders
// recording in the full view (grid, autoscale, errors in red), the meters' tick, and the
// repaints both asked for, put into the windows' backing store. Every size has a program of
// its own, its recordings filled to N through the engine's recordings without the display
// (ProgramRig::prefill). The sizes are measured in short turns in a random order (random
// interleaving), so a change in the machine's load falls on all of them alike and the
// ratio between them holds. At the end: the median and 99th percentile of each size's
// ticks, and the ratio of the medians at 10 M and 1 k.
#include "support/ProgramRig.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kTicksPerTurn = 10;
constexpr int kTurns = 20;  // 200 ticks: 1 k stays below the column drawing of the full view
constexpr int kWarmUp = 50; // ticks before the measured ones: caches, glyphs, pages

std::map<qint64, std::unique_ptr<ProgramRig>> g_rigs;
std::map<qint64, std::vector<double>> g_times; // per size, every measured tick in µs

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void tickOnce(ProgramRig &rig)
{
    const qint64 i = rig.samples();
    rig.setInputs(ProgramRig::signalAt(i, 0), ProgramRig::signalAt(i, 1));
    rig.tick();
}

ProgramRig &rigOf(qint64 size)
{
    std::unique_ptr<ProgramRig> &rig = g_rigs[size];
    if (!rig) {
        rig = std::make_unique<ProgramRig>();
        rig->prefill(size - kWarmUp - rig->samples());
        while (rig->samples() < size)
            tickOnce(*rig);
    }
    return *rig;
}

void BM_Tick(benchmark::State &state)
{
    const qint64 size = state.range(0);
    ProgramRig &rig = rigOf(size);
    std::vector<double> &times = g_times[size];
    for (auto _ : state) {
        const qint64 i = rig.samples();
        rig.setInputs(ProgramRig::signalAt(i, 0), ProgramRig::signalAt(i, 1));
        const auto start = std::chrono::steady_clock::now();
        rig.tick();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count() * 1e6);
    }
    state.counters["samples"] = double(rig.samples());
}
BENCHMARK(BM_Tick)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(kTicksPerTurn)
    ->Repetitions(kTurns)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv);
    // The turns in a random order unless asked otherwise on the command line.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%10s %10s %10s %8s\n", "samples", "median us", "p99 us", "ticks");
    for (const auto &[size, times] : g_times)
        std::printf("%10lld %10.1f %10.1f %8zu\n", static_cast<long long>(size),
                    percentile(times, 0.5), percentile(times, 0.99), times.size());
    if (g_times.count(1000) && g_times.count(10000000))
        std::printf("median tick at 10 M / at 1 k: %.2f (goal <= 1.1)\n",
                    percentile(g_times[10000000], 0.5) / percentile(g_times[1000], 0.5));
    g_rigs.clear();
    benchmark::Shutdown();
    return 0;
}
