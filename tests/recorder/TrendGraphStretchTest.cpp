// A stretch of the log (GraphOptions::stretch), as zooming, panning and the 100% view draw.
#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

const QString kUnit = QStringLiteral("%LEL");
constexpr QRgb kBlue = 0xff0000ff, kRed = 0xffff0000;
constexpr double kMin = 4, kMax = 20;

double currentOf(qint16 value)
{
    return value * 22.0 / 255; // below 4 and above 20 mA: red
}

void grow(Vantrel &log, qint64 samples, const std::function<qint16(qint64)> &value)
{
    for (qint64 k = 0; k < samples; ++k) {
        const qint16 v = value(log.getUBound());
        log.addLogLine(0, v, currentOf(v), 0, kUnit);
    }
}

// A noisy wave over the whole height, out of range at its tops and bottoms.
std::function<qint16(qint64)> noisyWave(unsigned seed, double period = 900)
{
    auto random = std::make_shared<std::mt19937>(seed);
    return [random, period](qint64 i) {
        const int v = int(128 + 120 * std::sin(double(i) / period)) + int((*random)() % 31) - 15;
        return qint16(std::clamp(v, 0, 255));
    };
}

// Where two line lists first differ, to the last bit; empty when they do not.
std::string firstDifference(const std::vector<DrawnLine> &a, const std::vector<DrawnLine> &b,
                            std::size_t from = 0)
{
    for (std::size_t i = from; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size())
            return "line " + std::to_string(i) + ": one list ends";
        const QLineF &p = a[i].line, &q = b[i].line;
        if (a[i].colour != b[i].colour || a[i].width != b[i].width || p.x1() != q.x1() ||
            p.y1() != q.y1() || p.x2() != q.x2() || p.y2() != q.y2())
            return "line " + std::to_string(i);
    }
    return {};
}

GraphOptions stretchOf(double origin, double step)
{
    GraphOptions o;
    o.stretch = GraphStretch{origin, step};
    return o;
}

bool isData(QRgb p)
{
    return p == kBlue || p == kRed;
}

// The first data pixel of `a` without one of `b` within one pixel, or "none".
std::string firstUnmatched(const QImage &a, const QImage &b)
{
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!isData(a.pixel(x, y)))
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = b.valid(x + dx, y + dy) && isData(b.pixel(x + dx, y + dy));
            if (!found)
                return std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "none";
}

QImage rendered(const std::vector<DrawnLine> &lines)
{
    QImage image(781, 410, QImage::Format_RGB32);
    GraphSurface::render(lines, image);
    return image;
}

TEST(GraphStretch, OnePixelASampleAtTheEndIsTheLastItemsView)
{
    struct Case
    {
        qint64 samples;
        bool autoScale;
        bool errorsInRed;
    };
    const Case cases[] = {{2, false, true},    {300, false, true}, {626, true, true},
                          {627, false, false}, {628, false, true}, {5000, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.samples);
        Vantrel log;
        grow(log, c.samples, noisyWave(unsigned(c.samples), 40));
        GraphOptions lastItems;
        lastItems.autoScale = c.autoScale;
        lastItems.errorsInRed = c.errorsInRed;
        GraphOptions end = lastItems;
        end.stretch =
            GraphStretch{std::max(0.0, double(c.samples - 1) - TrendGraph::kStretchSpan), 1};
        TrendGraph a, b;
        const std::vector<DrawnLine> want = a.drawGraph(log, lastItems, kMin, kMax);
        EXPECT_EQ(firstDifference(b.drawGraph(log, end, kMin, kMax), want), "");
        EXPECT_EQ(want.size() - a.backgroundSize(),
                  std::size_t(std::min<qint64>(c.samples, 627) - 1));
    }
}

// Per pixel column: a stretch that ends at the log's end is the full view of a log of its
// samples alone, line for line.
TEST(GraphStretch, AStretchAtTheEndIsTheFullViewOfItsSamples)
{
    Vantrel log;
    grow(log, 200000, noisyWave(3));
    for (const qint64 shown : {qint64(1251), qint64(5000), qint64(40000), qint64(200000)}) {
        SCOPED_TRACE(shown);
        Vantrel alone;
        const qint64 from = log.getUBound() - shown;
        grow(alone, shown, [&](qint64 i) { return log.getWaarde(from + i); });
        GraphOptions full;
        full.fullRange = true;
        TrendGraph a, b;
        const std::vector<DrawnLine> want = a.drawGraph(alone, full, kMin, kMax);
        const std::vector<DrawnLine> &got = b.drawGraph(
            log, stretchOf(double(from), TrendGraph::kPlotWidth / double(shown)), kMin, kMax);
        EXPECT_NE(want.size() - a.backgroundSize(), std::size_t(shown - 1)); // per column
        EXPECT_EQ(firstDifference(got, want), "");
    }
}

TEST(GraphStretch, ZoomedInSegmentsAreCutAtTheEdges)
{
    Vantrel log;
    grow(log, 100, [](qint64 i) { return qint16(i == 10 ? 250 : 50 + 2 * i); });
    TrendGraph graph;
    GraphOptions o = stretchOf(10.5, 8);
    o.gridLines = false;
    const std::vector<DrawnLine> &lines = graph.drawGraph(log, o, kMin, kMax);
    auto y = [](double value) {
        return TrendGraph::kBaseline - TrendGraph::kPlotHeight * value / 254;
    };
    const double left = TrendGraph::kLeft, right = left + TrendGraph::kStretchSpan;
    // Samples 10 (half a step before the edge) to 89 (two pixels past the end): 79 segments.
    ASSERT_EQ(lines.size() - graph.backgroundSize(), 79u);
    const DrawnLine &first = lines[graph.backgroundSize()];
    EXPECT_EQ(first.colour, kRed); // sample 10 is out of range
    EXPECT_DOUBLE_EQ(first.line.x1(), left);
    EXPECT_NEAR(first.line.y1(), y((250 + 72) / 2.0), 1e-9);
    EXPECT_DOUBLE_EQ(first.line.x2(), left + 4);
    EXPECT_NEAR(first.line.y2(), y(72), 1e-9);
    const DrawnLine &inside = lines[graph.backgroundSize() + 10]; // sample 20 to 21
    EXPECT_EQ(inside.colour, kBlue);
    EXPECT_EQ(inside.line, QLineF(left + 76, y(90), left + 84, y(92)));
    const DrawnLine &last = lines.back(); // sample 88 to 89, cut 6 pixels in
    EXPECT_DOUBLE_EQ(last.line.x1(), left + 620);
    EXPECT_DOUBLE_EQ(last.line.x2(), right);
    EXPECT_NEAR(last.line.y2(), y(226 + 2 * 6 / 8.0), 1e-9);

    // Past the log's end the trace stops at its last sample.
    const std::vector<DrawnLine> &tail = graph.drawGraph(log, stretchOf(90, 8), kMin, kMax);
    ASSERT_EQ(tail.size() - graph.backgroundSize(), 9u);
    EXPECT_DOUBLE_EQ(tail.back().line.x2(), left + 72);
}

// Drawn per column or segment by segment, a stretch inside the log shows the same picture
// to within a pixel.
TEST(GraphStretch, PerColumnMatchesEverySegment)
{
    Vantrel log;
    grow(log, 300000, noisyWave(7, 2000));
    struct Case
    {
        double origin;
        double step;
    };
    const Case cases[] = {
        {51234.37, 0.05}, {0.3, 0.3}, {1000.25, 0.8}, {150000, 0.004}, {299999 - 626 / 0.01, 0.01}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.origin);
        TrendGraph perColumn, everySegment;
        everySegment.setColumnDrawingFrom(std::numeric_limits<qint64>::max());
        const GraphOptions o = stretchOf(c.origin, c.step);
        const std::vector<DrawnLine> columns = perColumn.drawGraph(log, o, kMin, kMax);
        const std::vector<DrawnLine> segments = everySegment.drawGraph(log, o, kMin, kMax);
        EXPECT_NE(columns.size(), segments.size()); // per column
        const QImage a = rendered(columns), b = rendered(segments);
        EXPECT_EQ(firstUnmatched(a, b), "none");
        EXPECT_EQ(firstUnmatched(b, a), "none");
        int red = 0;
        for (int x = 0; x < 781; ++x)
            for (int yy = 0; yy < 410; ++yy)
                red += a.pixel(x, yy) == kRed;
        EXPECT_GT(red, 0);
    }
}

TEST(GraphStretch, NothingOfTheSamplesBesideIt)
{
    // Samples 1001..7261 lie on the stretch, its first and last at its edges; every other
    // stands far above them.
    Vantrel log;
    grow(log, 20000, [](qint64 i) { return qint16(i >= 1001 && i <= 7261 ? 100 + i % 7 : 250); });
    TrendGraph graph;
    const QImage image = rendered(graph.drawGraph(log, stretchOf(1001, 0.1), kMin, kMax));
    const double highest = TrendGraph::kBaseline - TrendGraph::kPlotHeight * 106 / 254;
    int data = 0;
    for (int y = 0; y < 410; ++y) {
        for (int x = 0; x < 781; ++x) {
            if (!isData(image.pixel(x, y)))
                continue;
            ++data;
            ASSERT_GE(y, int(std::floor(highest))) << x;
        }
    }
    EXPECT_GT(data, 626);
}

// The columns kept from one draw to the next, with the stretch following a growing log or
// moved a little: exactly what a fresh graph draws.
TEST(GraphStretch, KeptColumnsDrawWhatAFreshGraphDraws)
{
    Vantrel log;
    const auto value = noisyWave(9, 300);
    grow(log, 50000, value);
    TrendGraph kept;
    auto compare = [&](const GraphOptions &o) {
        TrendGraph fresh;
        const std::vector<DrawnLine> got = kept.drawGraph(log, o, kMin, kMax);
        ASSERT_EQ(firstDifference(got, fresh.drawGraph(log, o, kMin, kMax)), "")
            << log.getUBound() << " samples, origin " << o.stretch->origin;
    };
    constexpr double kStep = 0.08;
    for (int tick = 0; tick < 200; ++tick) {
        grow(log, tick % 10 ? 1 : 37, value);
        compare(stretchOf(double(log.getUBound() - 1) - 626 / kStep, kStep));
    }
    std::mt19937 random(2);
    double origin = 20000;
    for (int drag = 0; drag < 60; ++drag) {
        origin += double(int(random() % 400) - 200) / kStep / 100; // up to 2 pixels either way
        GraphOptions o = stretchOf(origin, kStep * (drag % 20 == 19 ? 1.5 : 1));
        o.errorsInRed = drag % 7 != 0;
        compare(o);
    }
}

} // namespace
