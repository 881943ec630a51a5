// "Save Datalog" of a journalled recording: its journal copied against every line formatted
// again, and both against cp of the same file. Run in Release:
//   build/release/bench/bench_save
//
// For N lines (1 M, 10 M) the program fills a log, writes its export as the journal would
// hold it into a folder beside the program (the machine's disk, not a RAM-backed /tmp) and
// reads that file once, so the page cache holds it for every run. Each repetition is one
// round of:
//   Copy        the journal copied into a QSaveFile (copyFileInto), then commit
//   CopyFile    the same copy into a plain QFile: no final sync, no rename
//   SaveCopy    the window's DatalogSaver::save with the journal: the same copy, with its
//               progress dialog on a shown window
//   SaveMemory  DatalogSaver::save without a journal: every line formatted from the log
//   Cp          /bin/cp of the journal file, run as a process
//   CpSync      the same, then fdatasync of the copy, as the QSaveFile's commit syncs
// in an order that turns by one each round, so none always runs after the same other. Every
// target is removed before its run and the disk is synced after it (neither timed), so each
// run writes a new file and starts without another run's write-back pending. Counters give
// each run's milliseconds; the end prints the medians and their ratios.
#include "support/ProgramRig.h"

#include "core/CsvWriter.h"
#include "core/FileCopy.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "recorder/DatalogSaver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QLocale kLocale(QLocale::English, QLocale::UnitedStates);

QString folder()
{
    static QTemporaryDir dir(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/bench-save-XXXXXX"));
    return dir.path();
}

QString target(const char *name)
{
    // Upper case, as the saver makes the chosen name.
    return folder() + QLatin1Char('/') + QString::fromLatin1(name).toUpper() +
           QStringLiteral(".CSV");
}

// A recording of n samples, and its journal on disk.
struct Recording
{
    Vantrel log;
    QString journal;
    FileStamp stamp;
};

Recording &recordingOf(qint64 n)
{
    static std::map<qint64, std::unique_ptr<Recording>> made;
    auto &slot = made[n];
    if (slot)
        return *slot;
    slot = std::make_unique<Recording>();
    const double start = toOleDate(QDateTime(QDate(2026, 12, 21), QTime(8, 0)));
    for (qint64 i = 0; i < n; ++i) {
        const double phase = 6 * M_PI * double(i) / double(n);
        const qint16 value = qint16(std::clamp(int(128 + 110 * std::sin(phase)), 0, 255));
        const double current = std::round(value * 222.0 / 255) / 10;
        const double real = std::round((current - 4) * 62.5) / 10;
        slot->log.addLogLine(start + double(i) / 86400, value, current, real,
                             QStringLiteral("%LEL"));
    }
    slot->journal = folder() + QStringLiteral("/journal-%1.csv").arg(n);
    QFile file(slot->journal);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        writeCsv(slot->log, kLocale, file).status != CsvStatus::Written)
        std::fprintf(stderr, "the journal could not be written\n");
    file.close();
    slot->stamp = stampFile(slot->journal).value_or(FileStamp{});
    // Warm: the whole file read once, so every run reads it from the page cache.
    std::vector<char> buffer(1 << 20);
    const int fd = ::open(QFile::encodeName(slot->journal).constData(), O_RDONLY);
    while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
    ::sync();
    return *slot;
}

enum Method
{
    Copy,
    CopyFile,
    SaveCopy,
    SaveMemory,
    Cp,
    CpSync,
    kMethods
};
const char *const kNames[kMethods] = {"Copy", "CopyFile", "SaveCopy", "SaveMemory", "Cp", "CpSync"};

// Milliseconds of every round, by lines and method.
std::map<qint64, std::array<std::vector<double>, kMethods>> g_ms;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

bool cp(const QString &from, const QString &to)
{
    return QProcess::execute(QStringLiteral("/bin/cp"), {from, to}) == 0;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

// One run of `method`; false when it failed.
bool run(Method method, Recording &r, DatalogSaver &saver, QuietPrompter &prompter)
{
    const QString to = target(kNames[method]);
    switch (method) {
    case Copy: {
        QSaveFile file(to);
        return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
               copyFileInto(r.stamp, file).status == CopyStatus::Copied && file.commit();
    }
    case CopyFile: {
        QFile file(to);
        return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
               copyFileInto(r.stamp, file).status == CopyStatus::Copied;
    }
    case SaveCopy:
        prompter.saveAs = to;
        return saver.save(r.log, r.stamp);
    case SaveMemory:
        prompter.saveAs = to;
        return saver.save(r.log);
    case Cp:
        return cp(r.journal, to);
    case CpSync:
        return cp(r.journal, to) && syncFile(to);
    case kMethods:
        break;
    }
    return false;
}

void BM_SaveRound(benchmark::State &state)
{
    const qint64 n = state.range(0);
    Recording &r = recordingOf(n);
    QuietPrompter prompter;
    const Services services{.prompter = &prompter, .locale = kLocale};
    QWidget window;
    window.resize(797, 565);
    window.show();
    QCoreApplication::processEvents();
    DatalogSaver saver(services, &window);
    auto &ms = g_ms[n];
    static int round = 0;

    for (auto _ : state) {
        double copySeconds = 0;
        for (int k = 0; k < kMethods; ++k) {
            const Method method = Method((round + k) % kMethods);
            QFile::remove(target(kNames[method]));
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            const bool done = run(method, r, saver, prompter);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            ::sync();
            if (!done || QFile(target(kNames[method])).size() != r.stamp.size) {
                state.SkipWithError((std::string(kNames[method]) + " failed").c_str());
                return;
            }
            ms[method].push_back(took.count() * 1000);
            state.counters[kNames[method]] = took.count() * 1000;
            if (method == Copy)
                copySeconds = took.count();
        }
        state.SetIterationTime(copySeconds);
        ++round;
    }
    state.counters["MB"] = double(r.stamp.size) / 1e6;
}

BENCHMARK(BM_SaveRound)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printMedians()
{
    for (const auto &[n, ms] : g_ms) {
        if (ms[Cp].empty())
            continue;
        std::printf("\n%lld lines, %zu rounds, medians in ms:", static_cast<long long>(n),
                    ms[Cp].size());
        for (int m = 0; m < kMethods; ++m)
            std::printf(" %s %.1f", kNames[m], median(ms[m]));
        std::printf("\n");
        const std::pair<Method, Method> ratios[] = {
            {Copy, Cp},     {CopyFile, Cp},     {SaveCopy, Cp},         {SaveMemory, Cp},
            {Copy, CpSync}, {SaveCopy, CpSync}, {SaveMemory, SaveCopy},
        };
        for (const auto &[a, b] : ratios)
            std::printf("  %s / %s: %.2f\n", kNames[a], kNames[b], median(ms[a]) / median(ms[b]));
    }
}

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QApplication app(argc, argv); // the progress dialog of the saves
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printMedians();
    benchmark::Shutdown();
    return 0;
}
