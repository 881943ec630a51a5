// The recorder's graph zoomed and panned. Run in Release: build/bench/bench/bench_zoom
//
// A log of N samples (three periods of a wave with a little noise, partly outside the
// 4..20 mA band, so both colours are drawn), grid and "Errors in red" on. The second
// argument is the zoom: the stretch shown is 2^-Z pixels a sample (Z = 0: the 100% view,
// Z < 0: zoomed in), Z = 99 the whole log; a stretch longer than the log is not run.
//
//   ZoomLines/N/Z     a wheel notch in or out about the middle of the log at every
//                     iteration (alternating between two zooms): every pixel column is new,
//                     none of the last picture's columns is of use. Line list only.
//   ZoomPainted/N/Z   the same with the picture painted into the surface's image.
//   ZoomPaintedNoisy  the same of random values 0..255, the most strokes a column.
//   PanPainted/N/Z    a drag of 20 pixels to and fro at that zoom, painted.
//   FollowPainted/N/Z the log grows a sample before every picture and the zoomed stretch
//                     follows its end, as while recording; painted.
// Counter "lines": the lines of the last picture.
#include "support/ProgramRig.h"

#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace {

const QString kUnit = QStringLiteral("%LEL");
constexpr double kMinCurrent = 4;
constexpr double kMaxCurrent = 20;
constexpr int kWhole = 99;

void append(Vantrel &log, qint64 i, qint64 n, std::mt19937 &random, bool noisy = false)
{
    const double phase = 6 * M_PI * double(i) / double(n);
    const int v =
        noisy ? int(random() % 256) : int(128 + 125 * std::sin(phase)) + int(random() % 7) - 3;
    const qint16 value = qint16(std::clamp(v, 0, 255));
    const double current = std::round(value * 222.0 / 255) / 10; // 0..22.2 mA
    log.addLogLine(46377.5 + double(i) / 86400, value, current, 0, kUnit);
}

// Built once per size and shape and kept for the whole run.
const Vantrel &logOf(qint64 n, bool noisy)
{
    static std::map<std::pair<qint64, bool>, std::unique_ptr<Vantrel>> logs;
    auto &slot = logs[{n, noisy}];
    if (!slot) {
        slot = std::make_unique<Vantrel>();
        std::mt19937 random(1);
        for (qint64 i = 0; i < n; ++i)
            append(*slot, i, n, random, noisy);
    }
    return *slot;
}

double stepOf(qint64 n, int zoom)
{
    return zoom == kWhole ? TrendGraph::kPlotWidth / double(n) : std::ldexp(1.0, -zoom);
}

// The stretch at `step` about sample `middle`, kept within the log.
GraphStretch around(qint64 n, double middle, double step)
{
    const double last = std::max(0.0, double(n - 1) - TrendGraph::kStretchSpan / step);
    return {std::clamp(middle - TrendGraph::kStretchSpan / 2 / step, 0.0, last), step};
}

GraphOptions optionsFor(const GraphStretch &stretch)
{
    GraphOptions o;
    o.stretch = stretch;
    return o;
}

void zoomed(benchmark::State &state, bool paint, bool noisy = false)
{
    const qint64 n = state.range(0);
    const Vantrel &log = logOf(n, noisy);
    const double step = stepOf(n, int(state.range(1)));
    const GraphStretch stretches[] = {around(n, double(n) / 2, step),
                                      around(n, double(n) / 2, step * std::sqrt(2.0))};
    TrendGraph graph;
    QImage image(781, 410, QImage::Format_RGB32);
    graph.drawGraph(log, optionsFor(stretches[1]), kMinCurrent, kMaxCurrent); // the summary
    std::size_t lines = 0;
    int i = 0;
    for (auto _ : state) {
        const auto &picture =
            graph.drawGraph(log, optionsFor(stretches[i++ & 1]), kMinCurrent, kMaxCurrent);
        lines = picture.size();
        if (paint)
            GraphSurface::render(picture, image);
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["lines"] = double(lines);
}

void BM_ZoomLines(benchmark::State &state)
{
    zoomed(state, false);
}
void BM_ZoomPainted(benchmark::State &state)
{
    zoomed(state, true);
}

void BM_ZoomPaintedNoisy(benchmark::State &state)
{
    zoomed(state, true, true);
}

void BM_PanPainted(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const Vantrel &log = logOf(n, false);
    const double step = stepOf(n, int(state.range(1)));
    const GraphStretch from = around(n, double(n) / 2, step);
    const GraphStretch stretches[] = {from, {from.origin + 20 / step, step}};
    TrendGraph graph;
    QImage image(781, 410, QImage::Format_RGB32);
    graph.drawGraph(log, optionsFor(stretches[1]), kMinCurrent, kMaxCurrent);
    int i = 0;
    for (auto _ : state) {
        GraphSurface::render(
            graph.drawGraph(log, optionsFor(stretches[i++ & 1]), kMinCurrent, kMaxCurrent), image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_FollowPainted(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const double step = stepOf(n, int(state.range(1)));
    Vantrel log;
    std::mt19937 random(1);
    qint64 i = 0;
    for (; i < n; ++i)
        append(log, i, n, random);
    TrendGraph graph;
    QImage image(781, 410, QImage::Format_RGB32);
    auto atEnd = [&] { return optionsFor(around(log.getUBound(), double(log.getUBound()), step)); };
    graph.drawGraph(log, atEnd(), kMinCurrent, kMaxCurrent);
    for (auto _ : state) {
        append(log, i++, n, random);
        GraphSurface::render(graph.drawGraph(log, atEnd(), kMinCurrent, kMaxCurrent), image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Every zoom that a log of the size can show.
void zoomArgs(benchmark::internal::Benchmark *b)
{
    for (const qint64 n : {qint64(1000), qint64(1000000), qint64(10000000)}) {
        for (const int zoom : {kWhole, 12, 8, 4, 1, 0, -3}) {
            if (zoom != kWhole && TrendGraph::kStretchSpan / std::ldexp(1.0, -zoom) >= double(n))
                continue;
            b->Args({n, zoom});
        }
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ZoomLines)->Apply(zoomArgs);
BENCHMARK(BM_ZoomPainted)->Apply(zoomArgs);
BENCHMARK(BM_ZoomPaintedNoisy)->Apply(zoomArgs);
BENCHMARK(BM_PanPainted)->Apply(zoomArgs);
BENCHMARK(BM_FollowPainted)->Apply(zoomArgs)->Iterations(5000);

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv); // painting
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
