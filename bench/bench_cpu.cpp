// What the whole program costs the CPU as an operator runs it. Run in Release:
//   build/bench/bench/bench_cpu [seconds=300]
// The program on its threads (bench/support/ProgramRig.h with threads): both recorders
// recording in the full view, the meters and the simulator open, the interval at 10 ms,
// both sliders moved 20 times a second as a hand would, the real event loop and timers.
// At the end: the process's CPU time (user + system, every thread) over the wall time, in
// percent of one core, and the samples each recording took. Offscreen by default; under an
// X server give QT_QPA_PLATFORM=xcb and DISPLAY (tools/cpu-under-x.sh does, and measures the
// X server beside it).
#include "support/ProgramRig.h"

#include "core/Engine.h"
#include "recorder/frmRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <map>
#include <string>

#include <QDir>
#include <QFile>
#include <sys/resource.h>

namespace {

// CPU seconds of each thread of this process, by its name.
std::map<std::string, double> threadSeconds()
{
    std::map<std::string, double> out;
    const long hz = sysconf(_SC_CLK_TCK);
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const std::string name = line.mid(open + 1, close - open - 1).toStdString();
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 12)
            out[name] += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(hz);
    }
    return out;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    ProgramRig rig(true);

    qint64 step = 0;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        step += 5;
        rig.setInputs(ProgramRig::signalAt(step * 40, 0), ProgramRig::signalAt(step * 40, 1));
    });
    hand.start(50);

    // A few seconds to settle (caches, first paints), then the measured stretch.
    QTimer::singleShot(3000, [] { QCoreApplication::exit(0); });
    app.exec();
    const qint64 before = rig.samples();
    const double cpuBefore = cpuSeconds();
    const auto threadsBefore = threadSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.elapsed()) / 1000;
    std::printf("%s, %.0f s: CPU %.1f %% of one core (%.1f s of CPU), %lld samples per channel "
                "(%.1f a second)\n",
                qPrintable(QGuiApplication::platformName()), elapsed, 100 * cpu / elapsed, cpu,
                (long long)(rig.samples() - before), double(rig.samples() - before) / elapsed);
    for (const auto &[name, secs] : threadSeconds()) {
        const auto was = threadsBefore.find(name);
        const double used = secs - (was == threadsBefore.end() ? 0 : was->second);
        if (used > 0)
            std::printf("  %-16s %5.1f %%\n", name.c_str(), 100 * used / elapsed);
    }
    return 0;
}
