// The sampling tick end to end. Run in Release: build-release/bench/bench_tick
//
// Tick/N: one sampling interval's work of the whole program (bench/support/ProgramRig.h)
// once each recording holds N samples: the main window's sampling tick with both recorders
// recording in the full view (grid, autoscale, errors in red), the meters' tick, and the
// repaints both asked for, put into the windows' backing store. The recordings are filled
// to N by the recorder's own recording path without the display (recordSample), then
// ticked kTicks times; the time is the mean per tick, median and p99 are counters.
#include "support/ProgramRig.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kTicks = 200;  // 1 k stays below the column drawing of the full view
constexpr int kWarmUp = 50;  // ticks before the measured ones: caches, glyphs, pages

ProgramRig *g_rig = nullptr;
std::map<qint64, double> g_median; // per size, µs

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_Tick(benchmark::State &state)
{
    ProgramRig &rig = *g_rig;
    const qint64 size = state.range(0);
    if (rig.samples() < size - kWarmUp)
        rig.prefill(size - kWarmUp - rig.samples());
    for (qint64 i = rig.samples(); i < size; ++i) {
        rig.setInputs(ProgramRig::signalAt(i, 0), ProgramRig::signalAt(i, 1));
        rig.tick();
    }
    std::vector<double> times;
    times.reserve(kTicks);
    qint64 i = rig.samples();
    for (auto _ : state) {
        rig.setInputs(ProgramRig::signalAt(i, 0), ProgramRig::signalAt(i, 1));
        ++i;
        const auto start = std::chrono::steady_clock::now();
        rig.tick();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count() * 1e6);
    }
    state.counters["median_us"] = percentile(times, 0.5);
    state.counters["p99_us"] = percentile(times, 0.99);
    state.counters["samples"] = double(rig.samples());
    g_median[size] = percentile(times, 0.5);
}
BENCHMARK(BM_Tick)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(qEnvironmentVariableIntValue("BENCH_TICKS") > 0
                     ? qEnvironmentVariableIntValue("BENCH_TICKS")
                     : kTicks)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        ProgramRig rig;
        g_rig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        g_rig = nullptr;
    }
    if (g_median.count(1000) && g_median.count(10000000))
        std::printf("median tick at 10 M / at 1 k: %.2f (goal <= 1.2)\n",
                    g_median[10000000] / g_median[1000]);
    benchmark::Shutdown();
    return 0;
}
