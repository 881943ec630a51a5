// Recorder costs. Run in Release: build-release/bench/bench_recorder
//
// DrawGraph*: one recording tick's picture of a log of N samples in the full view, grid on,
// "Errors in red" on. The trace is three periods of a wave with a little noise whatever N,
// so every size draws a comparable picture; *Noisy draws random values, the worst case for
// the pixels. *Lines computes the line list only; *Painted also paints it into the image.
//
// Export*: N lines of CSV. ExportToFile writes through the real writer to a file on local
// disk; PlainWrite writes the same bytes, made beforehand, in one buffered write. The
// *Saved variants go through QSaveFile as the window does (commit included). SaveDatalog
// is the window's own "Save Datalog" (DatalogSaver): the save dialog answered with the
// file's name, Yes to overwriting it, the progress dialog on a shown window, No to
// opening the file. At the end the program prints the ratios of each export to the plain
// write of the same bytes, measured in this run.
#include "support/ProgramRig.h"

#include "core/CsvWriter.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "recorder/DatalogSaver.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const QString kUnit = QStringLiteral("%LEL");

enum class Shape
{
    Wave,
    Noisy
};

// Logs are built once per size and shape and kept for the whole run.
const Vantrel &logOf(qint64 n, Shape shape)
{
    static std::map<std::pair<qint64, Shape>, std::unique_ptr<Vantrel>> logs;
    auto &slot = logs[{n, shape}];
    if (!slot) {
        slot = std::make_unique<Vantrel>();
        std::mt19937 random(1);
        const double start = toOleDate(QDateTime(QDate(2026, 12, 21), QTime(8, 0)));
        for (qint64 i = 0; i < n; ++i) {
            const double phase = 6 * M_PI * double(i) / double(n);
            const int v = shape == Shape::Wave
                              ? int(128 + 110 * std::sin(phase)) + int(random() % 7) - 3
                              : int(random() % 256);
            const qint16 value = qint16(std::clamp(v, 0, 255));
            const double current = std::round(value * 222.0 / 255) / 10; // 0..22.2 mA
            const double real = std::round((current - 4) * 62.5) / 10;
            slot->addLogLine(start + double(i) / 86400, value, current, real, kUnit);
        }
    }
    return *slot;
}

GraphOptions fullView()
{
    GraphOptions o;
    o.fullRange = true;
    return o;
}

void drawGraph(benchmark::State &state, Shape shape, bool paint)
{
    const Vantrel &log = logOf(state.range(0), shape);
    TrendGraph graph;
    QImage image(781, 410, QImage::Format_RGB32);
    graph.drawGraph(log, fullView(), 4, 20); // takes the log in once, as the ticks did
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto &picture = graph.drawGraph(log, fullView(), 4, 20);
        lines = picture.size();
        if (paint)
            GraphSurface::render(picture, image);
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["lines"] = double(lines);
}

void BM_DrawGraphLines(benchmark::State &state)
{
    drawGraph(state, Shape::Wave, false);
}
void BM_DrawGraphPainted(benchmark::State &state)
{
    drawGraph(state, Shape::Wave, true);
}
void BM_DrawGraphPaintedNoisy(benchmark::State &state)
{
    drawGraph(state, Shape::Noisy, true);
}

// As a recording tick draws it: the log grows by one sample before every picture, so the
// columns' ends move and the samples at them are read afresh, scattered over the log.
void BM_DrawGraphGrowing(benchmark::State &state)
{
    const qint64 n = state.range(0);
    Vantrel log;
    const Vantrel &wave = logOf(n + 20000, Shape::Wave);
    auto append = [&](qint64 i) {
        const LogLine l = wave.getLogLine(i);
        log.addLogLine(l.aTimeStamp, l.aBinaryValue, l.aAnalogvalue, l.aRealValue, l.aUnit);
    };
    qint64 i = 0;
    for (; i < n; ++i)
        append(i);
    TrendGraph graph;
    graph.drawGraph(log, fullView(), 4, 20);
    for (auto _ : state) {
        append(i++);
        benchmark::DoNotOptimize(graph.drawGraph(log, fullView(), 4, 20).data());
    }
}

#define DRAW_SIZES                                                                                 \
    ->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_DrawGraphLines) DRAW_SIZES;
BENCHMARK(BM_DrawGraphPainted) DRAW_SIZES;
BENCHMARK(BM_DrawGraphPaintedNoisy) DRAW_SIZES;
BENCHMARK(BM_DrawGraphGrowing) DRAW_SIZES->Iterations(20000);

// A file on the machine's disk (not a RAM-backed /tmp), beside the benchmark program.
QString outputFile()
{
    static QTemporaryDir dir(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/bench-XXXXXX"));
    return dir.filePath(QStringLiteral("EXPORT.CSV"));
}

// Seconds per iteration of each export benchmark by size, one entry per repetition, for
// the ratios of the medians at the end.
std::map<std::pair<std::string, qint64>, std::vector<double>> g_seconds;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Stopwatch
{
    Stopwatch(benchmark::State &state, const char *name) : state(state), name(name) {}
    ~Stopwatch()
    {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (state.iterations() > 0)
            g_seconds[{name, state.range(0)}].push_back(took.count() / double(state.iterations()));
    }
    benchmark::State &state;
    const char *name;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void lineRate(benchmark::State &state, qint64 bytes)
{
    state.counters["lines/s"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(qint64(state.iterations()) * bytes);
}

void BM_ExportToMemory(benchmark::State &state)
{
    const Vantrel &log = logOf(state.range(0), Shape::Wave);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = csvBytes(log, locale).size();
    lineRate(state, bytes);
}

template <typename File> void exportToFile(benchmark::State &state)
{
    const Vantrel &log = logOf(state.range(0), Shape::Wave);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    Stopwatch watch(state, std::is_same_v<File, QSaveFile> ? "ExportToFileSaved" : "ExportToFile");
    for (auto _ : state) {
        File file(outputFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            writeCsv(log, locale, file).status != CsvStatus::Written)
            state.SkipWithError("write failed");
        if constexpr (std::is_same_v<File, QSaveFile>)
            file.commit();
    }
    lineRate(state, QFile(outputFile()).size());
}

template <typename File> void plainWrite(benchmark::State &state)
{
    const QByteArray bytes = csvBytes(logOf(state.range(0), Shape::Wave),
                                      QLocale(QLocale::English, QLocale::UnitedStates));
    Stopwatch watch(state, std::is_same_v<File, QSaveFile> ? "PlainWriteSaved" : "PlainWrite");
    for (auto _ : state) {
        File file(outputFile());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            state.SkipWithError("write failed");
        if constexpr (std::is_same_v<File, QSaveFile>)
            file.commit();
    }
    lineRate(state, bytes.size());
}

void BM_ExportToFile(benchmark::State &state)
{
    exportToFile<QFile>(state);
}
void BM_PlainWrite(benchmark::State &state)
{
    plainWrite<QFile>(state);
}
void BM_ExportToFileSaved(benchmark::State &state)
{
    exportToFile<QSaveFile>(state);
}
void BM_PlainWriteSaved(benchmark::State &state)
{
    plainWrite<QSaveFile>(state);
}

void BM_SaveDatalog(benchmark::State &state)
{
    const Vantrel &log = logOf(state.range(0), Shape::Wave);
    QuietPrompter prompter;
    prompter.saveAs = outputFile();
    prompter.overwrite = true;
    const Services services{.prompter = &prompter,
                            .locale = QLocale(QLocale::English, QLocale::UnitedStates)};
    QWidget window;
    window.resize(797, 565);
    window.show();
    QCoreApplication::processEvents();
    Stopwatch watch(state, "SaveDatalog");
    for (auto _ : state) {
        if (!DatalogSaver(services, &window).save(log))
            state.SkipWithError("not saved");
    }
    lineRate(state, QFile(outputFile()).size());
}

#define EXPORT_SIZES                                                                               \
    ->Arg(1000000)                                                                                 \
        ->Arg(10000000)                                                                            \
        ->Repetitions(3)                                                                           \
        ->ReportAggregatesOnly(true)                                                               \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()
BENCHMARK(BM_ExportToMemory) EXPORT_SIZES;
BENCHMARK(BM_ExportToFile) EXPORT_SIZES;
BENCHMARK(BM_PlainWrite) EXPORT_SIZES;
BENCHMARK(BM_ExportToFileSaved) EXPORT_SIZES;
BENCHMARK(BM_PlainWriteSaved) EXPORT_SIZES;
BENCHMARK(BM_SaveDatalog) EXPORT_SIZES;

void printRatios()
{
    const std::pair<const char *, const char *> pairs[] = {
        {"ExportToFile", "PlainWrite"},
        {"ExportToFileSaved", "PlainWriteSaved"},
        {"SaveDatalog", "PlainWriteSaved"},
    };
    for (const qint64 n : {qint64(1000000), qint64(10000000)}) {
        for (const auto &[exported, plain] : pairs) {
            const auto a = g_seconds.find({exported, n});
            const auto b = g_seconds.find({plain, n});
            if (a != g_seconds.end() && b != g_seconds.end())
                std::printf("%s / %s at %lld lines: %.2f (goal <= 3)\n", exported, plain,
                            static_cast<long long>(n), median(a->second) / median(b->second));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv); // painting and QLocale's formats
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
