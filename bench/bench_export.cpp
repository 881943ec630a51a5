// The CSV export of a recording held in memory against a plain write of the same bytes.
// Run in Release: build/release/bench/bench_export
//
// ExportAgainstPlainWrite/N: a log of N samples as the recorder makes them at 10 ms (A/D
// values 0..255 in a wave with noise, the channel's own currents and values, one unit made
// at run time), each iteration
//   export: writeCsv into a new file opened Unbuffered,
//   plain:  the bytes of that file written to another new file beside it, also Unbuffered,
//           1 MiB a write,
//   make:   writeCsv into a device that takes the bytes and keeps nothing,
//   read:   every line of the log read as the export reads it, nothing written,
// export and plain in turns, which of them first alternating. The time of an iteration is
// the export's; the counters are the medians of each (ms and ns a line) and export / plain.
// The files lie on the machine's disk beside the program, not in a RAM-backed /tmp.
//
// WorkbookAgainstCsv/N: the same log written as a workbook (writeWorkbook, its scratch files
// beside it) and as CSV, in turns, which first alternating; the counters are the medians.
// WorkbookPeakMemory/N: the growth of the peak resident set while one workbook is written
// (the peak reset through /proc/self/clear_refs just before), which should not grow with N.
#include "support/ProgramRig.h"

#include "core/CsvWriter.h"
#include "core/WorkbookWriter.h"
#include "model/DateForm.h"
#include "model/SampleConversion.h"
#include "model/Vantrel.h"
#include "model/channel.h"
#include "support/Resident.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Vantrel> recording(qint64 n)
{
    channel ch;
    ch.setResistance(225);
    ch.setMaxVoltage(5);
    ch.setMinRange(0);
    ch.setMaxRange(100);
    // Made at run time, as a unit read from the settings is: a text the log shares and
    // counts references to, unlike a literal.
    ch.setUnit(QString::fromUtf8("%LEL"));
    std::array<double, 256> current{}, real{};
    for (int v = 0; v < 256; ++v) {
        ch.setValue(qint16(v));
        current[std::size_t(v)] = ch.getCurrent();
        real[std::size_t(v)] = ch.getConversionValue();
    }
    const QString unit = ch.getUnit();

    // As a recording keeps it: compact, by its channel's conversion.
    auto log = std::make_unique<Vantrel>(*SampleConversion::of(ch));
    std::mt19937 random(1);
    // Times as toOleDate makes them from the clock, 10 ms apart, over midnight at 10 M.
    const qint64 day = oleEpoch().daysTo(QDate(2026, 12, 21));
    const qint64 startMs = qint64(8) * 3600000;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 ms = startMs + 10 * i;
        const double stamp = double(day + ms / 86400000) + double(ms % 86400000) / 86400000.0;
        const double phase = 2 * M_PI * double(i) / 360000; // an hour a period
        const int v = std::clamp(int(128 + 110 * std::sin(phase)) + int(random() % 7) - 3, 0, 255);
        log->addLogLine(stamp, qint16(v), current[std::size_t(v)], real[std::size_t(v)], unit);
    }
    return log;
}

const Vantrel &logOf(qint64 n)
{
    static std::map<qint64, std::unique_ptr<Vantrel>> logs;
    auto &slot = logs[n];
    if (!slot)
        slot = recording(n);
    return *slot;
}

QString folder()
{
    static QTemporaryDir dir(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/bench-XXXXXX"));
    return dir.path();
}

double exportTo(const QString &path, const Vantrel &log, const QLocale &locale)
{
    const Clock::time_point start = Clock::now();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        writeCsv(log, locale, file).status != CsvStatus::Written)
        return -1;
    file.close();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double writePlain(const QString &path, const QByteArray &bytes)
{
    constexpr qint64 kChunk = qint64(1) << 20;
    const Clock::time_point start = Clock::now();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    for (qint64 at = 0; at < bytes.size(); at += kChunk) {
        const qint64 size = std::min(kChunk, bytes.size() - at);
        if (file.write(bytes.constData() + at, size) != size)
            return -1;
    }
    file.close();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes every write and keeps nothing: what an export costs before the system's share.
class Discard : public QIODevice
{
public:
    Discard() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override { return size; }
};

double exportToNothing(const Vantrel &log, const QLocale &locale)
{
    const Clock::time_point start = Clock::now();
    Discard out;
    if (writeCsv(log, locale, out).status != CsvStatus::Written)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double readAll(const Vantrel &log)
{
    const Clock::time_point start = Clock::now();
    double timeStamp = 0, current = 0, realValue = 0, sum = 0;
    qint16 value = 0;
    QString unit;
    for (qint64 i = 0, n = log.getUBound(); i < n; ++i) {
        log.getLogLine(i, timeStamp, value, current, realValue, unit);
        sum += timeStamp + value + current + realValue + double(unit.size());
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Summary
{
    qint64 lines;
    double exportSeconds, plainSeconds, makeSeconds, readSeconds;
};
std::vector<Summary> g_summaries;

void BM_ExportAgainstPlainWrite(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const Vantrel &log = logOf(n);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // A new file for every write: writing over the last one would wait for the disk to take
    // that one's pages first, and time the disk instead of the export.
    int files = 0;
    auto newFile = [&] { return folder() + QStringLiteral("/%1.CSV").arg(++files); };
    const QString first = newFile();

    QByteArray bytes;
    if (exportTo(first, log, locale) >= 0) {
        QFile file(first);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty()) {
        state.SkipWithError("export failed");
        return;
    }

    std::vector<double> exportTimes, plainTimes, makeTimes, readTimes;
    bool exportFirst = true;
    for (auto _ : state) {
        const QString exported = newFile();
        const QString plain = newFile();
        double e = 0, p = 0;
        if (exportFirst) {
            e = exportTo(exported, log, locale);
            p = writePlain(plain, bytes);
        } else {
            p = writePlain(plain, bytes);
            e = exportTo(exported, log, locale);
        }
        exportFirst = !exportFirst;
        const double m = exportToNothing(log, locale);
        const double r = readAll(log);
        const bool same = QFile(exported).size() == bytes.size();
        QFile::remove(exported);
        QFile::remove(plain);
        if (e < 0 || p < 0 || m < 0 || !same) {
            state.SkipWithError("write failed");
            return;
        }
        state.SetIterationTime(e);
        exportTimes.push_back(e);
        plainTimes.push_back(p);
        makeTimes.push_back(m);
        readTimes.push_back(r);
    }
    QFile::remove(first);
    const Summary s{n, median(exportTimes), median(plainTimes), median(makeTimes),
                    median(readTimes)};
    g_summaries.push_back(s);
    state.counters["export_ms"] = s.exportSeconds * 1e3;
    state.counters["plain_ms"] = s.plainSeconds * 1e3;
    state.counters["ratio"] = s.exportSeconds / s.plainSeconds;
    state.counters["ns/line"] = s.exportSeconds * 1e9 / double(n);
    state.counters["make_ns/line"] = s.makeSeconds * 1e9 / double(n);
    state.counters["read_ns/line"] = s.readSeconds * 1e9 / double(n);
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ExportAgainstPlainWrite)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double workbookTo(const QString &path, const Vantrel &log)
{
    const Clock::time_point start = Clock::now();
    if (writeWorkbook(log, {QStringLiteral("Channel 1")}, path).status != WorkbookStatus::Written)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_WorkbookAgainstCsv(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const Vantrel &log = logOf(n);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString book = folder() + QStringLiteral("/BOOK.XLSX");
    const QString csv = folder() + QStringLiteral("/BOOK.CSV");
    std::vector<double> bookTimes, csvTimes;
    bool bookFirst = true;
    qint64 bytes = 0;
    for (auto _ : state) {
        double b = 0, c = 0;
        if (bookFirst) {
            b = workbookTo(book, log);
            c = exportTo(csv, log, locale);
        } else {
            c = exportTo(csv, log, locale);
            b = workbookTo(book, log);
        }
        bookFirst = !bookFirst;
        bytes = QFile(book).size();
        QFile::remove(book);
        QFile::remove(csv);
        if (b < 0 || c < 0) {
            state.SkipWithError("write failed");
            return;
        }
        state.SetIterationTime(b);
        bookTimes.push_back(b);
        csvTimes.push_back(c);
    }
    state.counters["xlsx_ms"] = median(bookTimes) * 1e3;
    state.counters["csv_ms"] = median(csvTimes) * 1e3;
    state.counters["xlsx/csv"] = median(bookTimes) / median(csvTimes);
    state.counters["xlsx_bytes"] = double(bytes);
    std::printf("%lld samples, medians of %zu: xlsx %.0f ms, csv %.0f ms, xlsx / csv %.1f\n",
                static_cast<long long>(n), bookTimes.size(), median(bookTimes) * 1e3,
                median(csvTimes) * 1e3, median(bookTimes) / median(csvTimes));
}
BENCHMARK(BM_WorkbookAgainstCsv)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// VmHWM of /proc/self/status in bytes; 0 where there is none.
long long peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

void BM_WorkbookPeakMemory(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const Vantrel &log = logOf(n);
    const QString book = folder() + QStringLiteral("/PEAK.XLSX");
    for (auto _ : state) {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            state.SkipWithError("the peak resident set cannot be reset here");
            return;
        }
        reset.close();
        const long long before = residentBytes();
        const double seconds = workbookTo(book, log);
        const long long peak = peakResidentBytes();
        QFile::remove(book);
        if (seconds < 0) {
            state.SkipWithError("write failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["peak_growth_MiB"] = double(peak - before) / (1 << 20);
        state.counters["resident_before_MiB"] = double(before) / (1 << 20);
        std::printf("%lld samples: peak resident set grew by %.1f MiB while the workbook was "
                    "written (resident before %.1f MiB)\n",
                    static_cast<long long>(n), double(peak - before) / (1 << 20),
                    double(before) / (1 << 20));
    }
}
BENCHMARK(BM_WorkbookPeakMemory)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printSummaries()
{
    for (const Summary &s : g_summaries) {
        const double n = double(s.lines);
        std::printf("%lld lines, medians: export %.1f ms (%.1f ns/line), plain write %.1f ms "
                    "(%.1f ns/line), export / plain %.2f (goal <= 2); of the export, the lines "
                    "without writing them %.1f ns/line, reading the log alone %.1f ns/line\n",
                    static_cast<long long>(s.lines), s.exportSeconds * 1e3,
                    s.exportSeconds * 1e9 / n, s.plainSeconds * 1e3, s.plainSeconds * 1e9 / n,
                    s.exportSeconds / s.plainSeconds, s.makeSeconds * 1e9 / n,
                    s.readSeconds * 1e9 / n);
    }
}

} // namespace

int main(int argc, char **argv)
{
    prepareBenchmarkProcess();
    QCoreApplication app(argc, argv); // QLocale's formats
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printSummaries();
    benchmark::Shutdown();
    return 0;
}
