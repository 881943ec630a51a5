// A day of recording at 10 ms, as fast as the machine goes. Run in Release, not in CI
// (it takes hours): build-release/bench/bench_day [ticks]   (default 8640000, one day)
//
// The whole program of bench/support/ProgramRig.h ticks `ticks` times through the same
// path as bench_tick (sampling tick, both recorders recording in the full view, meters,
// the repaints), with the simulator's sliders moved before every tick and the program's
// clocks at 10 ms a tick. Every 10 % of the run it prints the tick time over the last 10 %
// (mean, median, 99th percentile), the resident memory, and the growth of the resident
// memory since the first tick per sample and channel. At the end: the last window's
// median against the first one's, and the memory grown per sample and channel.
#include "support/ProgramRig.h"

#include "model/Vantrel.h"
#include "recorder/frmRecorder.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

struct Window
{
    double mean;
    double median;
    double p99;
};

Window summarise(std::vector<float> &us)
{
    std::sort(us.begin(), us.end());
    const double sum = std::accumulate(us.begin(), us.end(), 0.0);
    return {sum / double(us.size()), us[us.size() / 2],
            us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 ticks = argc > 1 ? std::atoll(argv[1]) : 8640000;
    if (ticks < 10) {
        std::fprintf(stderr, "usage: %s [ticks, at least 10]\n", argv[0]);
        return 2;
    }
    prepareBenchmarkProcess();
    QApplication app(argc, argv);
    ProgramRig rig;

    // The benchmark's own record of tick times, in memory before the first measure.
    std::vector<float> window(std::size_t(ticks / 10 + 1));
    window.clear();

    // The program as it stands at its first tick: windows made and painted, journals open.
    rig.setInputs(ProgramRig::signalAt(0, 0), ProgramRig::signalAt(0, 1));
    rig.tick();
    const long long startResident = residentBytes();
    const qint64 startSamples = rig.samples();

    std::printf("%-6s %12s %10s %10s %10s %10s %18s\n", "done", "samples/ch", "mean us",
                "median us", "p99 us", "RSS MB", "bytes/sample/ch");
    double firstMedian = 0, lastMedian = 0;
    const auto runStart = std::chrono::steady_clock::now();
    for (qint64 i = 1, report = 1; i <= ticks; ++i) {
        rig.setInputs(ProgramRig::signalAt(i, 0), ProgramRig::signalAt(i, 1));
        const auto start = std::chrono::steady_clock::now();
        rig.tick();
        const std::chrono::duration<float, std::micro> took =
            std::chrono::steady_clock::now() - start;
        window.push_back(took.count());
        if (i * 10 >= ticks * report) {
            const Window w = summarise(window);
            if (report == 1)
                firstMedian = w.median;
            lastMedian = w.median;
            const long long resident = residentBytes();
            const double grown = double(resident - startResident);
            const qint64 samples = rig.samples() - startSamples;
            std::printf("%5lld%% %12lld %10.1f %10.1f %10.1f %10.1f %18.2f\n", report * 10,
                        static_cast<long long>(rig.samples()), w.mean, w.median, w.p99,
                        double(resident) / 1e6, grown / double(2 * samples));
            std::fflush(stdout);
            window.clear();
            ++report;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - runStart;

    const qint64 n = rig.samples();
    const double grown = double(residentBytes() - startResident);
    std::printf("\n%lld ticks in %.0f s (%.0f ticks/s); prompts shown: %d\n",
                static_cast<long long>(ticks), took.count(), double(ticks) / took.count(),
                rig.prompter().shown);
    std::printf("median tick, last 10 %% / first 10 %%: %.2f (goal: flat)\n",
                lastMedian / firstMedian);
    std::printf("resident growth %.1f MB = %.2f bytes per sample and channel (goal <= 2)\n",
                grown / 1e6, grown / double(2 * (n - startSamples)));
    return 0;
}
