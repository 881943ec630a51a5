// Sample log and conversion costs. Run: build/bench/bench_model
// The append benchmarks report the time per append after the log already holds N samples,
// and the resident memory each sample added.
#include "model/Vantrel.h"
#include "model/channel.h"
#include "support/Resident.h"

#include <benchmark/benchmark.h>

#include <QLocale>

#include <cstdio>
#include <string>

namespace {

const QString kUnit = QStringLiteral("%LEL");

// Time per append once the log holds `state.range(0)` samples.
void BM_AppendAtSize(benchmark::State &state)
{
    const qint64 prefill = state.range(0);
    Vantrel log;
    for (qint64 i = 0; i < prefill; ++i)
        log.addLogLine(46377.0 + i * 1e-7, qint16(i & 255), 11.2, 45, kUnit);
    qint64 i = 0;
    for (auto _ : state) {
        log.addLogLine(46377.0 + double(i) * 1e-7, qint16(i & 255), 11.2, 45, kUnit);
        ++i;
        if ((i & 0xFFFF) == 0) {
            state.PauseTiming();
            log.clearLog();
            for (qint64 k = 0; k < prefill; ++k)
                log.addLogLine(46377.0, qint16(k & 255), 11.2, 45, kUnit);
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(log.getUBound());
}
BENCHMARK(BM_AppendAtSize)->Arg(1000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kNanosecond);

// Resident memory per sample of a log of N samples.
void BM_ResidentPerSample(benchmark::State &state)
{
    const qint64 n = state.range(0);
    double perSample = 0;
    for (auto _ : state) {
        const long long before = residentBytes();
        auto log = std::make_unique<Vantrel>();
        for (qint64 i = 0; i < n; ++i)
            log->addLogLine(46377.0 + i * 1e-7, qint16(i & 255), 11.2, 45, kUnit);
        perSample = double(residentBytes() - before) / double(n);
        benchmark::DoNotOptimize(log->getUBound());
    }
    state.counters["bytes_per_sample"] = perSample;
}
BENCHMARK(BM_ResidentPerSample)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConversionText(benchmark::State &state)
{
    channel c;
    c.setResistance(225);
    c.setMaxVoltage(5);
    c.setUnit(kUnit);
    c.setMaxRange(100);
    const QLocale locale(QLocale::German, QLocale::Germany);
    qint16 v = 0;
    for (auto _ : state) {
        c.setValue(v++ & 255);
        benchmark::DoNotOptimize(c.getConversionValueStr(true, locale));
    }
}
BENCHMARK(BM_ConversionText);

} // namespace

BENCHMARK_MAIN();
