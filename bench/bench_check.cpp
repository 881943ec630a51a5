// The performance check of CI, under a minute: fails (exit 1) when the whole program's
// frame at 10 M samples per channel takes more than 1.5 times its frame at 1 k, or when its
// resident size grows by more than 4 bytes per sample and channel on the way to 10 M.
// Loose enough for a shared machine, tight enough to catch a return to growth.
//   build/test/bench/bench_check [samples=10000000]
// A frame here is one tick of the rig of bench/support/ProgramRig.h without threads: the
// sampling tick and both recorders' graph, texts and repaint, as bench_tick measures it.
// The rigs run without journals, which cost no memory but minutes to fill.
#include "support/ProgramRig.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kRatioBound = 1.5;
constexpr double kBytesBound = 4;

double frameUs(ProgramRig &rig)
{
    const qint64 i = rig.samples();
    rig.setInputs(ProgramRig::signalAt(i, 0), ProgramRig::signalAt(i, 1));
    const auto start = std::chrono::steady_clock::now();
    rig.tick();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 length = argc > 1 ? std::atoll(argv[1]) : 10000000;
    // The fill converts a time stamp per sample; without a zone file to look at each time
    // it runs at the pace of memory.
    qputenv("TZ", "UTC");
    prepareBenchmarkProcess();
    QApplication app(argc, argv);

    ProgramRig large(false, false);
    frameUs(large);
    const long long base = residentBytes();
    const qint64 baseSamples = large.samples();
    large.prefill(length - large.samples() - 1);
    frameUs(large);
    const double perSample =
        double(residentBytes() - base) / double(2 * (large.samples() - baseSamples));

    ProgramRig small(false, false);
    small.prefill(1000 - small.samples() - 1);
    std::vector<double> smallUs, largeUs;
    for (int i = 0; i < 50; ++i) { // warm: caches, glyphs, pages
        frameUs(small);
        frameUs(large);
    }
    for (int turn = 0; turn < 40; ++turn)
        for (int i = 0; i < 5; ++i) {
            smallUs.push_back(frameUs(small));
            largeUs.push_back(frameUs(large));
        }
    const double ratio = median(largeUs) / median(smallUs);
    std::printf("frame median: %.1f us at %lld samples, %.1f us at %lld: ratio %.2f (bound %.1f)\n",
                median(largeUs), static_cast<long long>(large.samples()), median(smallUs),
                static_cast<long long>(small.samples()), ratio, kRatioBound);
    std::printf("resident growth: %.3f bytes per sample and channel (bound %.0f)\n", perSample,
                kBytesBound);
    const bool passed = ratio <= kRatioBound && perSample <= kBytesBound;
    std::printf("%s\n", passed ? "performance check passed" : "performance check FAILED");
    return passed ? 0 : 1;
}
