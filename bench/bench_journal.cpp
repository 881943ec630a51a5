// The journal's share of a recording tick. Run in Release: build-release/bench/bench_journal
//
// JournalAppend: one sample's line handed to the system, with the syncs the journal does
// by itself at the given tick period (ms, simulated clock): period 1000 syncs every tick,
// period 10 about once in 99 ticks. The journal lives on the build machine's temporary
// folder, so the sync cost is that disk's.
#include "core/RecordingJournal.h"
#include "model/DateForm.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

void JournalAppend(benchmark::State &state)
{
    const qint64 period = state.range(0);
    QTemporaryDir dir;
    qint64 now = 0;
    RecordingJournal journal(QLocale::c(), [&now] { return now; });
    if (!journal.open(dir.path(), {0, QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7)), "C",
                                   QStringLiteral("%LEL")})) {
        state.SkipWithError("no journal");
        return;
    }
    const QString unit = QStringLiteral("%LEL");
    double stamp = 46377.5;
    int i = 0;
    for (auto _ : state) {
        now += period;
        stamp += period / 86400000.0;
        journal.append(stamp, qint16(i % 256), 4 + (i % 161) / 10.0, (i % 1001) / 10.0, unit);
        ++i;
    }
    state.counters["syncs"] = journal.syncs();
    if (journal.failed())
        state.SkipWithError("journal failed");
}
BENCHMARK(JournalAppend)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
