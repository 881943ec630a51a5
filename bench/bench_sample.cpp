// The sampling tick on its own, as the sampling thread runs it, without windows. Run in
// Release: build/release/bench/bench_sample
//
// SampleTick/N: the engine's tick once both recordings hold N samples: both channels read
// from an in-process card, the dead band, each recording's append (its log and summary)
// and the signals nobody listens to. The journals are left out: in the program they are
// written on threads of their own, after the tick.
#include "card/modCommunications.h"
#include "core/Engine.h"
#include "model/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

class SteadyCard : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32 channel) override
    {
        ++m_reads;
        return channel == 1 ? int((m_reads / 7) % 256) : int(128 + (m_reads / 3) % 9);
    }

private:
    long m_reads = 0;
};

struct EngineRig
{
    EngineRig()
    {
        engine.startUp();
        engine.connectCard();
        engine.startRecording(0);
        engine.startRecording(1);
    }
    void tick()
    {
        clock = clock.addMSecs(10);
        steady += 10;
        engine.sampleTimer_Timer();
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    SteadyCard card;
    QDateTime clock{QDate(2026, 12, 21), QTime(14, 3, 7)};
    qint64 steady = 0;
    Services services{
        .driver = &card,
        .store = &store,
        .locale = QLocale(QLocale::English, QLocale::UnitedStates),
        .now = [this] { return clock; },
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .steadyClock = [this] { return steady; },
    };
    // The tick itself, on the caller's thread: no hand-over to a sampling thread in the
    // figures.
    Engine engine{services, {.threads = false}};
};

std::map<qint64, std::unique_ptr<EngineRig>> g_rigs;

void BM_SampleTick(benchmark::State &state)
{
    std::unique_ptr<EngineRig> &rig = g_rigs[state.range(0)];
    if (!rig) {
        rig = std::make_unique<EngineRig>();
        while (rig->engine.recording(0).samples() < state.range(0))
            rig->tick();
    }
    for (auto _ : state)
        rig->tick();
    state.counters["samples"] = double(rig->engine.recording(0).samples());
}
BENCHMARK(BM_SampleTick)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(20000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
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
    g_rigs.clear();
    benchmark::Shutdown();
    return 0;
}
