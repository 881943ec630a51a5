// Exploring both graphs while both channels record at 10 ms, on the program's threads.
// Run in Release:
//   build/bench/bench/bench_explore_live [seconds=30] [prefilled samples=0]
// The program as bench_cpu runs it (bench/support/ProgramRig.h with threads), both recorders
// in the 100% view. Twice: first without a hand on the graphs, then with the wheel turned a
// notch (in, then out) and a drag of 20 pixels on each graph 60 times a second, as an
// operator exploring them would. With a prefill, the log holds that many samples before
// (filled with the sampling stopped and without journals, which would take minutes). Tells,
// for each stretch: the samples each recording took against the ticks due, the ticks
// counted as missed, the gaps between the samples' time stamps (p50, p99, largest), and
// the time the window took for each wheel notch and drag (its redraw included).
#include "support/ProgramRig.h"

#include "core/Engine.h"
#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/frmRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRadioButton>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

struct Stretch
{
    qint64 firstSample[2];
    qint64 missedBefore[2];
};

Stretch begin(ProgramRig &rig)
{
    Stretch s{};
    for (int c = 0; c < 2; ++c) {
        s.firstSample[c] = rig.engine().recording(c).samples();
        s.missedBefore[c] = rig.engine().recording(c).missedTicks();
    }
    return s;
}

void report(const char *what, ProgramRig &rig, const Stretch &s, double seconds,
            std::vector<double> &handling)
{
    std::printf("%s, %.1f s:\n", what, seconds);
    for (int c = 0; c < 2; ++c) {
        ChannelRecording &r = rig.engine().recording(c);
        std::vector<double> gaps;
        qint64 taken = 0;
        {
            QMutexLocker lock(&r.mutex());
            const Vantrel &log = r.log();
            const qint64 end = log.getUBound();
            taken = end - s.firstSample[c];
            for (qint64 i = s.firstSample[c] + 1; i < end; ++i)
                gaps.push_back((log.getLogLine(i).aTimeStamp - log.getLogLine(i - 1).aTimeStamp) *
                               86400e3);
        }
        std::printf("  channel %d: %lld samples, %lld ticks due, %lld missed; gaps p50 %.2f ms, "
                    "p99 %.2f ms, largest %.2f ms\n",
                    c + 1, (long long)taken, (long long)(seconds * 100 + 0.5),
                    (long long)(r.missedTicks() - s.missedBefore[c]), percentile(gaps, 0.5),
                    percentile(gaps, 0.99), percentile(gaps, 1));
    }
    if (!handling.empty())
        std::printf("  %zu wheel notches and drags: p50 %.0f us, p99 %.0f us, largest %.0f us\n",
                    handling.size(), percentile(handling, 0.5), percentile(handling, 0.99),
                    percentile(handling, 1));
}

void send(QWidget *surface, QEvent &event, std::vector<double> &handling)
{
    QElapsedTimer t;
    t.start();
    QApplication::sendEvent(surface, &event);
    handling.push_back(double(t.nsecsElapsed()) / 1e3);
}

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const qint64 prefill = argc > 2 ? std::atoll(argv[2]) : 0;
    ProgramRig rig(true, prefill == 0);
    if (prefill > 0) {
        rig.engine().programTimer(0);
        rig.prefill(prefill);
        rig.engine().programTimer(10);
    }
    std::vector<GraphSurface *> surfaces;
    for (int c = 0; c < 2; ++c) {
        rig.recorder(c).findChild<QRadioButton *>(QStringLiteral("rangeOptions2"))->click();
        surfaces.push_back(rig.recorder(c).findChild<GraphSurface *>(QStringLiteral("SCR")));
    }

    auto run = [&](int ms) {
        QTimer::singleShot(ms, [] { QCoreApplication::exit(0); });
        app.exec();
    };
    run(3000); // caches, first paints

    std::vector<double> none;
    Stretch still = begin(rig);
    QElapsedTimer wall;
    wall.start();
    run(seconds * 1000);
    report("No hand on the graphs", rig, still, double(wall.elapsed()) / 1000, none);

    std::vector<double> handling;
    qint64 frame = 0;
    QTimer hand;
    hand.setTimerType(Qt::PreciseTimer);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        ++frame;
        for (GraphSurface *scr : surfaces) {
            const QPointF at(GraphSurface::kBorder + 400, 200);
            const QPointF global = scr->mapToGlobal(at);
            if (frame % 2) {
                const int notch = (frame / 2) % 8 < 4 ? 120 : -120;
                QWheelEvent wheel(at, global, QPoint(), QPoint(0, notch), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                send(scr, wheel, handling);
            } else {
                const double dx = (frame / 2) % 2 ? 20 : -20;
                QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QMouseEvent move(QEvent::MouseMove, at + QPointF(dx, 0), global + QPointF(dx, 0),
                                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, at + QPointF(dx, 0),
                                    global + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(scr, &press);
                send(scr, move, handling);
                QApplication::sendEvent(scr, &release);
            }
        }
    });
    Stretch explored = begin(rig);
    wall.restart();
    hand.start(16);
    run(seconds * 1000);
    hand.stop();
    const double elapsed = double(wall.elapsed()) / 1000;
    report("Zooming and dragging both graphs", rig, explored, elapsed, handling);
    std::printf("  %.1f hand frames a second (each: both graphs)\n", double(frame) / elapsed);
    return 0;
}
