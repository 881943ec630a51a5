// What the alarms cost the sampling tick. Run in Release: build/release/bench/bench_alarms
//
// AlarmTake/N: AlarmMonitor::work on a tick of both channels, each watched with NE43 and
//   three rising levels (20 %LEL, 40 %LEL latching, 60 %LEL), as the sampling thread calls
//   it, both channels' parts of the tick worked out (ChannelSampler) included:
//   N = 0: the values move in the measuring range below every level (no event);
//   N = 1: both channels stay past two levels (two active alarms each, peaks looked at).
// SampleTick/N: the engine's whole tick with both recordings running (as bench_sample's),
//   N = 0 with no alarm set up, N = 1 with both channels watched as above, channel 1 below
//   every level and channel 2 past two. No event comes once the alarms are raised, and the
//   log is written on a thread of its own in the program, so no disk is in the figures.
#include "card/modCommunications.h"
#include "core/AlarmMonitor.h"
#include "core/ChannelSampler.h"
#include "core/Engine.h"
#include "model/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

ChannelAlarmSetup gasSetup()
{
    using Dir = AlarmLevel::Direction;
    return {LoopHealth::ne43(),
            {{Dir::Rising, 20}, {Dir::Rising, 40, 0, 0, true}, {Dir::Rising, 60}}};
}

void BM_AlarmTake(benchmark::State &state)
{
    QDateTime clock(QDate(2026, 12, 21), QTime(14, 3, 7));
    Services services{.now = [&] { return clock; }};
    AlarmMonitor monitor(services);
    monitor.start({gasSetup(), gasSetup()});
    std::array<std::optional<channel>, kChannelCount> channels;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("store.ini")));
    for (auto &ch : channels) {
        ch.emplace();
        ch->loadObject(0, store, QLocale::c()); // 225 ohm, 5 V, 0..100 %LEL
    }
    // A/D 46..74 is 4..6.4 mA, 0..15 %LEL; 128..140 is 11.2..12.2 mA, 45..51.3 %LEL.
    const int base = state.range(0) == 0 ? 46 : 128;
    // The ticks' times made beforehand: a local time costs more to make than to evaluate.
    std::vector<QDateTime> times;
    for (int t = 0; t < 4096; ++t)
        times.push_back(clock.addMSecs(10 * t));
    std::array<ChannelSampler, kChannelCount> samplers;
    const LoopHealth health = gasSetup().health;
    std::size_t i = 0;
    for (auto _ : state) {
        ++i;
        channels[0]->setValue(qint16(base + int(i % 13)));
        channels[1]->setValue(qint16(base + int(i / 3 % 13)));
        Tick tick;
        tick.time = times[i % times.size()];
        for (int c = 0; c < kChannelCount; ++c)
            tick.channels[std::size_t(c)] =
                samplers[std::size_t(c)].sample(*channels[std::size_t(c)], health);
        monitor.work(tick);
        benchmark::DoNotOptimize(tick);
    }
    state.counters["alarms"] = double(monitor.alarms().size());
}
BENCHMARK(BM_AlarmTake)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kNanosecond);

class SteadyCard : public CardDriver
{
public:
    qint32 OpenDevice(qint32) override { return 0; }
    void CloseDevice() override {}
    qint32 ReadAnalogChannel(qint32 channel) override
    {
        ++m_reads;
        return channel == 1 ? int(46 + (m_reads / 7) % 29) : int(128 + (m_reads / 3) % 9);
    }

private:
    long m_reads = 0;
};

struct EngineRig
{
    explicit EngineRig(bool alarms)
    {
        engine.startUp();
        engine.connectCard();
        if (alarms) {
            engine.setAlarmSetup(0, gasSetup());
            engine.setAlarmSetup(1, gasSetup());
        }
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

void BM_SampleTick(benchmark::State &state)
{
    EngineRig rig(state.range(0) != 0);
    for (int i = 0; i < 1000; ++i)
        rig.tick();
    for (auto _ : state)
        rig.tick();
    state.counters["alarms"] = double(rig.engine.alarms().alarms().size());
}
BENCHMARK(BM_SampleTick)
    ->Arg(0)
    ->Arg(1)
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
    benchmark::Shutdown();
    return 0;
}
