#include "core/LogSummary.h"
#include "model/Vantrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

const QString kUnit = QStringLiteral("%LEL");

TEST(LogSummary, RangesMatchAPlainScan)
{
    Vantrel log;
    std::mt19937 random(7);
    for (int i = 0; i < 70000; ++i)
        log.addLogLine(0, qint16(random() % 256), double(random() % 250) / 10, 0, kUnit);
    LogSummary summary;
    summary.sync(log);
    std::uniform_int_distribution<qint64> index(0, log.getUBound() - 1);
    for (int k = 0; k < 400; ++k) {
        qint64 first = index(random), last = index(random);
        if (k % 4 == 0)
            last = first + qint64(random() % 40); // short stretches too
        last = std::min(last, log.getUBound() - 1);
        if (first > last)
            std::swap(first, last);
        ++last;
        qint16 lo = std::numeric_limits<qint16>::max(), hi = std::numeric_limits<qint16>::min();
        for (qint64 i = first; i < last; ++i) {
            lo = std::min(lo, log.getWaarde(i));
            hi = std::max(hi, log.getWaarde(i));
        }
        const LogSummary::Range r = summary.query(log, first, last);
        ASSERT_EQ(r.minValue, lo) << first << ".." << last;
        ASSERT_EQ(r.maxValue, hi) << first << ".." << last;
    }
    // Appending after a query extends the summary; a cleared log starts it over.
    log.addLogLine(0, 300, 30, 0, kUnit);
    summary.sync(log);
    EXPECT_EQ(summary.query(log, 0, log.getUBound()).maxValue, 300);
    log.clearLog();
    log.addLogLine(0, 5, 1, 0, kUnit);
    summary.sync(log);
    EXPECT_EQ(summary.count(), 1);
    EXPECT_EQ(summary.query(log, 0, 1).maxValue, 5);
}

// The last sample above (below) a value, through the blocks, against a scan from the right.
TEST(LogSummary, LastAboveAndBelowMatchAPlainScan)
{
    Vantrel log;
    std::mt19937 random(3);
    // A slow wave with a little noise and rare spikes, so most thresholds are met far off
    // and some only by a spike; the length is no multiple of a block.
    for (int i = 0; i < 70001; ++i) {
        int v = 128 + int(60 * std::sin(i / 3000.0)) + int(random() % 9) - 4;
        if (random() % 5000 == 0)
            v = random() % 2 ? 255 : 0;
        log.addLogLine(0, qint16(v), 10, 0, kUnit);
    }
    LogSummary summary;
    summary.sync(log);
    const qint64 n = log.getUBound();
    for (int k = 0; k < 3000; ++k) {
        qint64 first = qint64(random() % quint64(n + 1)), last = qint64(random() % quint64(n + 1));
        if (k % 3 == 0)
            last = std::min(n, first + qint64(random() % 300)); // short stretches too
        if (first > last)
            std::swap(first, last);
        const auto threshold = qint16(int(random() % 262) - 3);
        qint64 above = -1, below = -1;
        for (qint64 i = last - 1; i >= first && (above < 0 || below < 0); --i) {
            if (above < 0 && log.getWaarde(i) > threshold)
                above = i;
            if (below < 0 && log.getWaarde(i) < threshold)
                below = i;
        }
        ASSERT_EQ(summary.lastAbove(log, first, last, threshold), above)
            << first << ".." << last << " above " << threshold;
        ASSERT_EQ(summary.lastBelow(log, first, last, threshold), below)
            << first << ".." << last << " below " << threshold;
    }
}

} // namespace
