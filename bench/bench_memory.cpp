// Resident memory of the whole program as a recording grows. Run in Release:
//   build/release/bench/bench_memory [samples per channel ...]   (default 1000 1000000 10000000)
//   build/release/bench/bench_memory --check 2000000 4
//   build/release/bench/bench_memory --no-journals [samples per channel ...]
// The program of bench/support/ProgramRig.h (main window, meters, both recorders recording
// in the full view, journals on disk) is filled through the engine's recordings to each
// length in turn and drawn once there; then the process's resident size is read. Printed:
// the growth since the first sample per sample and channel. With --check, the run fails
// (exit 1) when the growth per sample and channel at the given length passes the bound;
// it runs without journals, which take no memory of their own but minutes to fill.
#include "support/ProgramRig.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    bool check = false;
    bool journals = true;
    double bound = 0;
    std::vector<long long> lengths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-journals") == 0) {
            journals = false;
            continue;
        }
        if (std::strcmp(argv[i], "--check") == 0 && i + 2 < argc) {
            check = true;
            journals = false;
            lengths = {std::atoll(argv[i + 1])};
            bound = std::atof(argv[i + 2]);
            break;
        }
        lengths.push_back(std::atoll(argv[i]));
    }
    if (lengths.empty())
        lengths = {1000, 1000000, 10000000};
    prepareBenchmarkProcess();
    QApplication app(argc, argv);
    ProgramRig rig(false, journals);
    rig.setInputs(ProgramRig::signalAt(0, 0), ProgramRig::signalAt(0, 1));
    rig.tick();
    const long long base = residentBytes();
    const qint64 baseSamples = rig.samples();
    std::printf("base: %.1f MB resident with %lld samples per channel\n", double(base) / 1e6,
                static_cast<long long>(baseSamples));
    std::printf("%14s %12s %22s\n", "samples/ch", "RSS MB", "growth B/sample/ch");
    double perSample = 0;
    for (const long long length : lengths) {
        if (length > rig.samples())
            rig.prefill(length - rig.samples() - 1);
        rig.tick(); // the last one through the window, which draws them all
        const long long resident = residentBytes();
        perSample = double(resident - base) / double(2 * (rig.samples() - baseSamples));
        std::printf("%14lld %12.1f %22.3f\n", static_cast<long long>(rig.samples()),
                    double(resident) / 1e6, perSample);
        std::fflush(stdout);
    }
    if (check && perSample > bound) {
        std::printf("FAILED: %.3f bytes per sample and channel, more than %.3f\n", perSample,
                    bound);
        return 1;
    }
    return 0;
}
