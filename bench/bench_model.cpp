// Sample log and conversion costs. Run: build/bench/bench_model
// The append benchmarks report the time per append after the log already holds N samples,
// and the resident memory each sample added: for a log of whole entries and for the compact
// log a recording keeps (its channel's conversion, stamps of a clock 10 ms apart).
#include "model/SampleConversion.h"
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

channel recordedChannel()
{
    channel c;
    c.setResistance(225);
    c.setMaxVoltage(5);
    c.setUnit(kUnit);
    c.setMaxRange(100);
    return c;
}

// The samples of a recording: what its channel's conversion gives, at clock stamps.
struct RecordedSamples
{
    SampleConversion conversion = *SampleConversion::of(recordedChannel());
    void append(Vantrel &log, qint64 i) const
    {
        const qint64 ms = 46377LL * 86400000 + 10 * i + (i % 3);
        const quint8 v = quint8((i * 7) & 255);
        log.addLogLine(double(ms / 86400000) + double(ms % 86400000) / 86400000.0, v,
                       conversion.current(v), conversion.realValue(v), conversion.unit());
    }
};

void BM_AppendCompactAtSize(benchmark::State &state)
{
    const RecordedSamples samples;
    const qint64 prefill = state.range(0);
    auto log = std::make_unique<Vantrel>(samples.conversion);
    for (qint64 i = 0; i < prefill; ++i)
        samples.append(*log, i);
    qint64 i = prefill;
    for (auto _ : state) {
        samples.append(*log, i++);
        if (((i - prefill) & 0xFFFF) == 0) {
            state.PauseTiming();
            log = std::make_unique<Vantrel>(samples.conversion);
            for (i = 0; i < prefill; ++i)
                samples.append(*log, i);
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(log->getUBound());
}
BENCHMARK(BM_AppendCompactAtSize)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kNanosecond);

void BM_ResidentPerSampleCompact(benchmark::State &state)
{
    const RecordedSamples samples;
    const qint64 n = state.range(0);
    double perSample = 0;
    for (auto _ : state) {
        const long long before = residentBytes();
        auto log = std::make_unique<Vantrel>(samples.conversion);
        for (qint64 i = 0; i < n; ++i)
            samples.append(*log, i);
        perSample = double(residentBytes() - before) / double(n);
        benchmark::DoNotOptimize(log->getUBound());
    }
    state.counters["bytes_per_sample"] = perSample;
}
BENCHMARK(BM_ResidentPerSampleCompact)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
