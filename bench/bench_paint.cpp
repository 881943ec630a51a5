// Putting the trend graph on the screen. Run in Release: build-release/bench/bench_paint
//
// The recorder's real drawing surface in a window of the recorder's size on the offscreen
// screen, shown and exposed; each iteration hands it a picture and lets the window paint
// into its backing store as the event loop would. The pictures are the full view of a
// recording of N samples at two successive ticks (N and N + 1 samples), so every new
// picture differs from the one shown as a tick's does.
//
//   ToScreen/N      a new picture: its pixels set in the surface's image, then the changed
//                   part of the image put into the window.
//   Unchanged/N     the picture that is shown, handed over again: nothing may be painted.
//   Uncovered       the whole surface painted from its image, as when the window is
//                   uncovered: the image to the widget alone.
// Counters: paints (paint events of the surface per iteration) and pixels (their area).
#include "support/ProgramRig.h"

#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QWindow>

#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace {

const QString kUnit = QStringLiteral("%LEL");

// Counts the surface's paint events and their area.
struct PaintCounter : QObject
{
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            pixels += double(r.width()) * r.height();
        }
        return false;
    }
    long paints = 0;
    double pixels = 0;
};

struct Screen
{
    Screen()
    {
        window.resize(797, 565);
        surface = new GraphSurface(&window);
        surface->move(7, 7);
        window.show();
        QCoreApplication::processEvents(); // the expose comes from the window system
        surface->installEventFilter(&counter);
    }
    QWidget window;
    GraphSurface *surface = nullptr;
    PaintCounter counter;
};

// Made on first use, gone before the application: a widget must not outlive it.
std::unique_ptr<Screen> g_screen;

Screen &screen()
{
    if (!g_screen)
        g_screen = std::make_unique<Screen>();
    return *g_screen;
}

// The pictures of two successive ticks of a recording of n samples, as the recorder draws
// them (full view, grid, autoscale, errors in red; no parameters file: 0..0 mA).
struct TickPictures
{
    std::array<std::vector<DrawnLine>, 2> lines;
    std::size_t background = 0;
};

const TickPictures &picturesOf(qint64 n)
{
    static std::map<qint64, TickPictures> made;
    TickPictures &p = made[n];
    if (p.lines[0].empty()) {
        Vantrel log;
        TrendGraph graph;
        GraphOptions options;
        options.fullRange = true;
        options.autoScale = true;
        for (qint64 i = 0; i <= n; ++i) {
            const qint16 v = ProgramRig::signalAt(i, 0);
            log.addLogLine(46377.5, v, std::round(v * 8.71) / 100, 0, kUnit);
            if (i + 1 >= n) {
                p.lines[std::size_t(i + 1 - n)] = graph.drawGraph(log, options, 0, 0);
                p.background = graph.backgroundSize();
            }
        }
    }
    return p;
}

void report(benchmark::State &state, long paints, double pixels)
{
    state.counters["paints"] =
        double(screen().counter.paints - paints) / double(state.iterations());
    state.counters["pixels"] = (screen().counter.pixels - pixels) / double(state.iterations());
}

void BM_ToScreen(benchmark::State &state)
{
    Screen &s = screen();
    const TickPictures &p = picturesOf(state.range(0));
    const long paints = s.counter.paints;
    const double pixels = s.counter.pixels;
    std::size_t next = 0;
    for (auto _ : state) {
        s.surface->setPicture(p.lines[next], p.background);
        QCoreApplication::sendPostedEvents();
        next ^= 1;
    }
    report(state, paints, pixels);
}
BENCHMARK(BM_ToScreen)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_Unchanged(benchmark::State &state)
{
    Screen &s = screen();
    const TickPictures &p = picturesOf(state.range(0));
    s.surface->setPicture(p.lines[0], p.background);
    QCoreApplication::sendPostedEvents();
    const long paints = s.counter.paints;
    const double pixels = s.counter.pixels;
    for (auto _ : state) {
        s.surface->setPicture(p.lines[0], p.background);
        QCoreApplication::sendPostedEvents();
    }
    report(state, paints, pixels);
    if (s.counter.paints != paints)
        state.SkipWithError("an unchanged picture was painted");
}
BENCHMARK(BM_Unchanged)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_Uncovered(benchmark::State &state)
{
    Screen &s = screen();
    const TickPictures &p = picturesOf(1000000);
    s.surface->setPicture(p.lines[0], p.background);
    QCoreApplication::sendPostedEvents();
    const long paints = s.counter.paints;
    const double pixels = s.counter.pixels;
    for (auto _ : state) {
        s.surface->update();
        QCoreApplication::sendPostedEvents();
    }
    report(state, paints, pixels);
}
BENCHMARK(BM_Uncovered)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_screen.reset();
    benchmark::Shutdown();
    return 0;
}
