#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>

// For the failure messages. (Found by argument lookup: beside DrawnLine.)
void PrintTo(const DrawnLine &l, std::ostream *os)
{
    *os << "colour " << std::hex << l.colour << std::dec << ", width " << l.width << " ("
        << l.line.x1() << ", " << l.line.y1() << ")-(" << l.line.x2() << ", " << l.line.y2() << ")";
}

namespace {

const QString kUnit = QStringLiteral("%LEL");
constexpr QRgb kBlue = 0xff0000ff, kRed = 0xffff0000;

// The loop current of an A/D value: 0..22 mA, so below 47 and above 231 it is out of 4..20.
double currentOf(qint16 value)
{
    return value * 22.0 / 255;
}

// A noisy wave within the limits, with the given share of its samples jumping just past
// the nearer limit and back. Always the same samples for the same seed.
void fillWithSpikes(Vantrel &log, qint64 samples, double outOfRange, unsigned seed)
{
    std::mt19937 random(seed);
    const qint64 start = log.getUBound();
    const auto threshold = quint32(outOfRange * double(std::mt19937::max()));
    for (qint64 i = start; i < start + samples; ++i) {
        int v = int(150 + 50 * std::sin(double(i) / 5000)) + int(random() % 71) - 35;
        v = std::clamp(v, 47, 231);
        if (random() < threshold)
            v = v > 139 ? 232 + int(random() % 5) : 42 + int(random() % 5);
        log.addLogLine(0, qint16(v), currentOf(qint16(v)), 0, kUnit);
    }
}

// Where two line lists first differ, to the last bit of a coordinate; empty when they do not.
std::string firstDifference(const std::vector<DrawnLine> &a, const std::vector<DrawnLine> &b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size())
            return "line " + std::to_string(i) + ": one list ends";
        const QLineF &p = a[i].line, &q = b[i].line;
        if (a[i].colour != b[i].colour || a[i].width != b[i].width || p.x1() != q.x1() ||
            p.y1() != q.y1() || p.x2() != q.x2() || p.y2() != q.y2())
            return "line " + std::to_string(i) + ": " + testing::PrintToString(a[i]) + " against " +
                   testing::PrintToString(b[i]);
    }
    return {};
}

GraphOptions fullView()
{
    GraphOptions o;
    o.fullRange = true;
    return o;
}

struct Counts
{
    qint64 red = 0;
    qint64 blue = 0;
};

Counts countColours(const QImage &image)
{
    Counts c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            c.red += image.pixel(x, y) == kRed;
            c.blue += image.pixel(x, y) == kBlue;
        }
    }
    return c;
}

struct PixelCase
{
    qint64 samples;
    int percentOut;
};

class ColumnColours : public testing::TestWithParam<PixelCase>
{
};

// The column drawing against drawing every segment in order, pixel by pixel.
TEST_P(ColumnColours, MatchDrawingEverySegment)
{
    const PixelCase c = GetParam();
    Vantrel log;
    fillWithSpikes(log, c.samples, c.percentOut / 100.0, unsigned(c.samples));
    TrendGraph perColumn;
    TrendGraph everySegment;
    everySegment.setColumnDrawingFrom(std::numeric_limits<qint64>::max());
    QImage columns(781, 410, QImage::Format_RGB32), segments(781, 410, QImage::Format_RGB32);
    const std::vector<DrawnLine> columnLines = perColumn.drawGraph(log, fullView(), 4, 20);
    ASSERT_NE(columnLines.size() - perColumn.backgroundSize(), std::size_t(c.samples - 1));
    GraphSurface::render(columnLines, columns);
    GraphSurface::render(everySegment.drawGraph(log, fullView(), 4, 20), segments);

    qint64 trace = 0, alike = 0;
    for (int y = 0; y < 410; ++y) {
        for (int x = 0; x < 781; ++x) {
            const QRgb a = columns.pixel(x, y), b = segments.pixel(x, y);
            if (a == kRed || a == kBlue || b == kRed || b == kBlue) {
                ++trace;
                alike += a == b;
            }
        }
    }
    const Counts got = countColours(columns), want = countColours(segments);
    const double share = double(alike) / double(trace);
    std::printf("%lld samples, %d %% out of range: per column %lld red %lld blue, every "
                "segment %lld red %lld blue, %.2f %% of %lld trace pixels alike\n",
                static_cast<long long>(c.samples), c.percentOut, static_cast<long long>(got.red),
                static_cast<long long>(got.blue), static_cast<long long>(want.red),
                static_cast<long long>(want.blue), 100 * share, static_cast<long long>(trace));
    RecordProperty("columnRed", std::to_string(got.red));
    RecordProperty("columnBlue", std::to_string(got.blue));
    RecordProperty("segmentRed", std::to_string(want.red));
    RecordProperty("segmentBlue", std::to_string(want.blue));

    EXPECT_GE(share, 0.95);
    EXPECT_LE(std::abs(double(got.red - want.red)), 0.25 * double(want.red));
    if (c.percentOut > 0) {
        EXPECT_GT(want.red, 0); // the data does reach out of range
    }
}

INSTANTIATE_TEST_SUITE_P(SizesAndShares, ColumnColours,
                         testing::Values(PixelCase{1251, 0}, PixelCase{1251, 2},
                                         PixelCase{1251, 50}, PixelCase{5000, 0},
                                         PixelCase{5000, 2}, PixelCase{5000, 50},
                                         PixelCase{32767, 0}, PixelCase{32767, 2},
                                         PixelCase{32767, 50}, PixelCase{1000000, 0},
                                         PixelCase{1000000, 2}, PixelCase{1000000, 50}),
                         [](const testing::TestParamInfo<PixelCase> &info) {
                             return std::to_string(info.param.samples) + "_samples_" +
                                    std::to_string(info.param.percentOut) + "_percent";
                         });

// One column of a flat log at 100 (10 mA) with a few samples of its own in the middle: the
// strokes drawn in that column, as (highest value, lowest value, colour) outermost first.
TEST(ColumnColours, StrokesOfOneColumn)
{
    struct Stroke
    {
        qint16 high, low;
        QRgb colour;
    };
    struct Case
    {
        const char *name;
        std::vector<qint16> values; // out of range below 47 and above 231
        std::vector<Stroke> strokes;
    };
    const Case cases[] = {
        {"in range", {150, 60}, {{150, 60, kBlue}}},
        // The segment from the spike down is red; the one up to it is painted over.
        {"spike out and back", {250}, {{250, 100, kRed}, {100, 100, kBlue}}},
        {"spikes up and down",
         {250, 100, 30},
         {{250, 100, kRed}, {100, 30, kRed}, {100, 100, kBlue}}},
        // A later segment in range paints the lower part of the red one over.
        {"spike, then in range below it", {250, 200}, {{250, 200, kRed}, {200, 100, kBlue}}},
        {"spike over an earlier one", {240, 100, 250}, {{250, 100, kRed}, {100, 100, kBlue}}},
        {"in range over a spike", {250, 100, 220}, {{250, 220, kRed}, {220, 100, kBlue}}},
    };
    constexpr qint64 kSamples = 62480; // 100 samples a column
    constexpr int kColumn = 400;
    const double step = TrendGraph::kPlotWidth / double(kSamples);
    // The first sample a third into the column, well clear of its edges.
    const qint64 at = qint64(std::ceil((kColumn + 0.3 - TrendGraph::kLeft) / step));
    ASSERT_EQ(int(std::floor(TrendGraph::kLeft + double(at) * step)), kColumn);
    auto yOf = [](qint16 v) { return TrendGraph::kBaseline - TrendGraph::kPlotHeight * v / 254; };
    for (const bool errorsInRed : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (errorsInRed ? "" : ", all blue"));
            Vantrel log;
            for (qint64 i = 0; i < kSamples; ++i) {
                const std::size_t k = std::size_t(i - at);
                const qint16 v = i >= at && k < c.values.size() ? c.values[k] : 100;
                log.addLogLine(0, v, currentOf(v), 0, kUnit);
            }
            GraphOptions o = fullView();
            o.errorsInRed = errorsInRed;
            TrendGraph graph;
            std::vector<DrawnLine> got;
            for (const DrawnLine &l : graph.drawGraph(log, o, 4, 20)) {
                if (l.line.x1() > kColumn && l.line.x1() < kColumn + 1)
                    got.push_back(l);
            }
            std::vector<DrawnLine> want;
            if (!errorsInRed) {
                qint16 high = 100, low = 100;
                for (const Stroke &s : c.strokes) {
                    high = std::max(high, s.high);
                    low = std::min(low, s.low);
                }
                want.push_back(
                    {kBlue, 1, QLineF(kColumn + 0.5, yOf(high), kColumn + 0.5, yOf(low))});
            } else {
                for (const Stroke &s : c.strokes) {
                    const QLineF line =
                        s.high == s.low
                            ? QLineF(kColumn + 0.25, yOf(s.high), kColumn + 0.75, yOf(s.high))
                            : QLineF(kColumn + 0.5, yOf(s.high), kColumn + 0.5, yOf(s.low));
                    want.push_back({s.colour, 1, line});
                }
            }
            EXPECT_EQ(got, want);
        }
    }
}

// A graph that follows the log tick by tick keeps its columns; it must draw what a fresh
// graph draws of the same log, also when the limits or "Errors in red" change meanwhile.
TEST(ColumnColours, FollowingAGrowingLogDrawsWhatAFreshGraphDraws)
{
    for (const int percentOut : {2, 50}) {
        SCOPED_TRACE(testing::Message() << percentOut << " % out of range");
        Vantrel log;
        fillWithSpikes(log, TrendGraph::kColumnDrawingFrom, percentOut / 100.0, 3);
        TrendGraph following;
        GraphOptions o = fullView();
        double minCurrent = 4, maxCurrent = 20;
        auto compare = [&](int tick) {
            TrendGraph fresh;
            const std::vector<DrawnLine> kept = following.drawGraph(log, o, minCurrent, maxCurrent);
            ASSERT_EQ(firstDifference(kept, fresh.drawGraph(log, o, minCurrent, maxCurrent)), "")
                << "tick " << tick << ", " << log.getUBound() << " samples";
        };
        std::mt19937 random(9);
        for (int tick = 0; tick < 600; ++tick) {
            o.errorsInRed = tick % 200 < 170;
            if (tick == 250) {
                minCurrent = 6; // spikes and the edges of the wave change colour
                maxCurrent = 15;
            } else if (tick == 400) {
                minCurrent = 4;
                maxCurrent = 20;
            }
            // Mostly one sample a tick; now and then a run long enough to build a column anew.
            const qint64 grown = tick % 50 == 49 ? qint64(random() % 3000) + 1 : 1;
            fillWithSpikes(log, grown, percentOut / 100.0, unsigned(tick));
            compare(tick);
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace
