#include "recorder/TrendGraph.h"
#include "core/LogSummary.h"
#include "model/Vantrel.h"
#include "model/channel.h"
#include "recorder/GraphSurface.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

const QString kUnit = QStringLiteral("%LEL");
constexpr QRgb kWhite = 0xffffffff, kGrey = 0xff404040, kBlue = 0xff0000ff, kRed = 0xffff0000,
               kBlack = 0xff000000;

void fill(Vantrel &log, const std::vector<qint16> &values, double current = 10)
{
    for (const qint16 v : values)
        log.addLogLine(46377.5, v, current, 0, kUnit);
}

void expectLine(const DrawnLine &got, QRgb colour, int width, QLineF want, const char *what = "")
{
    EXPECT_EQ(got.colour, colour) << what;
    EXPECT_EQ(got.width, width) << what;
    EXPECT_NEAR(got.line.x1(), want.x1(), 1e-9) << what;
    EXPECT_NEAR(got.line.y1(), want.y1(), 1e-9) << what;
    EXPECT_NEAR(got.line.x2(), want.x2(), 1e-9) << what;
    EXPECT_NEAR(got.line.y2(), want.y2(), 1e-9) << what;
}

// The grid and frame as the numbers of the drawing say, in drawing order.
std::vector<DrawnLine> expectedGrid()
{
    const double rows[] = {336.2, 303.4, 270.6, 237.8, 205, 172.2, 139.4, 106.6, 73.8, 41};
    const double columns[] = {148.39, 218.68, 288.97, 359.26, 429.55, 499.84, 570.13, 640.42};
    std::vector<DrawnLine> lines;
    for (int i = 0; i < 10; ++i) {
        lines.push_back({kGrey, 2, QLineF(78.1, rows[i], 702.9, rows[i])});
        if (i < 8)
            lines.push_back({kGrey, 2, QLineF(columns[i], 41, columns[i], 369)});
    }
    lines.push_back({kWhite, 1, QLineF(78.1, 369, 702.9, 369)});
    lines.push_back({kWhite, 1, QLineF(78.1, 41, 78.1, 369)});
    return lines;
}

void expectLines(const std::vector<DrawnLine> &got, const std::vector<DrawnLine> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        expectLine(got[i], want[i].colour, want[i].width, want[i].line, std::to_string(i).c_str());
}

// The data lines of a drawGraph picture: after the frame (2 lines) and the grid (20).
std::vector<DrawnLine> dataOf(const std::vector<DrawnLine> &lines, bool grid = true)
{
    const std::size_t prefix = grid ? 22 : 2;
    EXPECT_GE(lines.size(), prefix);
    return {lines.begin() + std::ptrdiff_t(std::min(prefix, lines.size())), lines.end()};
}

GraphOptions view(bool fullRange)
{
    GraphOptions o;
    o.fullRange = fullRange;
    return o;
}

TEST(TrendGraph, FirstDrawIsTheFrameOverTheGridOrAThickFrameAlone)
{
    std::vector<DrawnLine> withGrid = expectedGrid();
    withGrid.push_back({kWhite, 1, QLineF(78.1, 369, 702.9, 369)});
    withGrid.push_back({kWhite, 1, QLineF(78.1, 41, 78.1, 369)});
    expectLines(TrendGraph::firstDraw(true), withGrid);
    expectLines(TrendGraph::firstDraw(false), {{kWhite, 2, QLineF(78.1, 369, 702.9, 369)},
                                               {kWhite, 2, QLineF(78.1, 41, 78.1, 369)}});
    EXPECT_EQ(TrendGraph::viewCaption(), "View last 624 items");
}

TEST(TrendGraph, DrawGraphDrawsTheFrameThenTheGridThenTheData)
{
    Vantrel log;
    fill(log, {0, 254});
    TrendGraph graph;
    std::vector<DrawnLine> want{{kWhite, 1, QLineF(78.1, 369, 702.9, 369)},
                                {kWhite, 1, QLineF(78.1, 41, 78.1, 369)}};
    for (const DrawnLine &l : expectedGrid())
        want.push_back(l);
    want.push_back({kBlue, 1, QLineF(78.1, 369, 79.1, 41)});
    expectLines(graph.drawGraph(log, view(false), 4, 20), want);

    GraphOptions noGrid = view(false);
    noGrid.gridLines = false;
    expectLines(graph.drawGraph(log, noGrid, 4, 20), {want[0], want[1], want.back()});
}

TEST(TrendGraph, SegmentsInBothViews)
{
    struct Case
    {
        int samples;
        bool fullRange;
        std::size_t segments;
        double firstX1, lastX2;
        qint64 firstSample; // sample the first segment starts at
    };
    const Case cases[] = {
        {1, false, 0, 0, 0, 0},
        {1, true, 0, 0, 0, 0},
        {2, true, 1, 78.1, 390.5, 0},
        {2, false, 1, 78.1, 79.1, 0},
        {700, false, 626, 78.1, 704.1, 73},
        {627, false, 626, 78.1, 704.1, 0},
        {628, false, 626, 78.1, 704.1, 1},
        {700, true, 699, 78.1, 78.1 + 699 * 624.8 / 700, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << (c.fullRange ? " full" : " last"));
        Vantrel log;
        std::vector<qint16> values;
        for (int i = 0; i < c.samples; ++i)
            values.push_back(qint16(i % 200));
        fill(log, values);
        TrendGraph graph;
        const auto data = dataOf(graph.drawGraph(log, view(c.fullRange), 4, 20));
        ASSERT_EQ(data.size(), c.segments);
        if (data.empty())
            continue;
        const double step = c.fullRange ? 624.8 / c.samples : 1;
        EXPECT_NEAR(data.front().line.x1(), c.firstX1, 1e-9);
        EXPECT_NEAR(data.front().line.x2(), c.firstX1 + step, 1e-9);
        EXPECT_NEAR(data.back().line.x2(), c.lastX2, 1e-9);
        EXPECT_NEAR(data.front().line.y1(), 369 - 328.0 * values[c.firstSample] / 254, 1e-9);
        EXPECT_NEAR(data.back().line.y2(), 369 - 328.0 * values.back() / 254, 1e-9);
    }
}

TEST(TrendGraph, FixedAndAutomaticScale)
{
    struct Case
    {
        std::vector<qint16> values;
        bool autoScale;
        std::vector<double> ys; // y of each sample
    };
    const Case cases[] = {
        {{0, 127, 254, 255}, false, {369, 205, 41, 369 - 328.0 * 255 / 254}},
        {{0, 64, 128}, true, {369, 205, 41}},
        {{0, 0, 0}, true, {369, 369, 369}},
    };
    for (const Case &c : cases) {
        Vantrel log;
        fill(log, c.values);
        GraphOptions o = view(false);
        o.autoScale = c.autoScale;
        TrendGraph graph;
        const auto data = dataOf(graph.drawGraph(log, o, 4, 20));
        ASSERT_EQ(data.size(), c.values.size() - 1);
        for (std::size_t i = 0; i + 1 < c.values.size(); ++i) {
            EXPECT_NEAR(data[i].line.y1(), c.ys[i], 1e-9) << i;
            EXPECT_NEAR(data[i].line.y2(), c.ys[i + 1], 1e-9) << i;
        }
    }
    Vantrel zeros;
    fill(zeros, {0, 0});
    EXPECT_EQ(TrendGraph::analyzeData(zeros), 0);
    Vantrel some;
    fill(some, {3, 128, 7});
    EXPECT_EQ(TrendGraph::analyzeData(some), 128);
}

TEST(TrendGraph, SegmentsStartingOutOfRangeAreRed)
{
    struct Case
    {
        std::vector<double> currents; // one sample each
        bool errorsInRed;
        double minCurrent, maxCurrent;
        std::vector<QRgb> colours; // one segment each
    };
    const Case cases[] = {
        // 10 -> 3.9 only ends out of range; 3.9 and 20.1 start out of range; 4 and 20 are in.
        {{10, 3.9, 4, 20.1, 20, 10, 25}, true, 4, 20, {kBlue, kRed, kBlue, kRed, kBlue, kBlue}},
        {{10, 3.9, 4, 20.1, 20, 10, 25}, false, 4, 20, {kBlue, kBlue, kBlue, kBlue, kBlue, kBlue}},
        {{0, 0.1, 5, 0}, true, 0, 0, {kBlue, kRed, kRed}},
    };
    for (const bool fullRange : {false, true}) {
        for (const Case &c : cases) {
            Vantrel log;
            for (const double current : c.currents)
                log.addLogLine(46377.5, 100, current, 0, kUnit);
            GraphOptions o = view(fullRange);
            o.errorsInRed = c.errorsInRed;
            TrendGraph graph;
            const auto data = dataOf(graph.drawGraph(log, o, c.minCurrent, c.maxCurrent));
            ASSERT_EQ(data.size(), c.colours.size());
            for (std::size_t i = 0; i < data.size(); ++i)
                EXPECT_EQ(data[i].colour, c.colours[i]) << i;
        }
    }
}

TEST(TrendGraph, RenderedPixels)
{
    QImage image(781, 410, QImage::Format_RGB32);
    GraphSurface::render(TrendGraph::firstDraw(true), image);
    for (int x = 78; x <= 702; ++x)
        ASSERT_EQ(image.pixel(x, 369), kWhite) << x;
    for (int y = 41; y <= 369; ++y)
        ASSERT_EQ(image.pixel(78, y), kWhite) << y;
    EXPECT_EQ(image.pixel(77, 369), kBlack);
    EXPECT_EQ(image.pixel(703, 369), kBlack);
    EXPECT_EQ(image.pixel(400, 41), kGrey); // the top grid line, two pixels thick
    EXPECT_EQ(image.pixel(400, 40), kGrey);
    EXPECT_EQ(image.pixel(400, 39), kBlack);
    EXPECT_EQ(image.pixel(148, 200), kGrey); // first vertical grid line at 148.39
    EXPECT_EQ(image.pixel(147, 200), kGrey);
    EXPECT_EQ(image.pixel(149, 200), kBlack);

    Vantrel log;
    fill(log, {0, 254});
    TrendGraph graph;
    GraphSurface::render(graph.drawGraph(log, view(true), 4, 20), image);
    EXPECT_EQ(image.pixel(78, 369), kBlue); // data over the frame
    EXPECT_EQ(image.pixel(390, 41), kBlue);
    EXPECT_EQ(image.pixel(391, 41), kGrey);
}

TEST(GraphSurface, ThinStraightLinesLightWhatQPainterLights)
{
    // Upright and level lines are set by hand; they must match the painter's pixels,
    // ends just below and above whole pixels and 1/64 steps included.
    std::mt19937 random(5);
    const double fractions[] = {0,   0.001, 0.0078125, 0.25,      0.4999,
                                0.5, 0.75,  0.99,      0.9921875, 0.999};
    auto coordinate = [&](int range) {
        return double(int(random() % unsigned(range))) + fractions[random() % 10];
    };
    const QRgb colours[] = {kBlue, kRed, kWhite};
    std::vector<DrawnLine> lines;
    for (int i = 0; i < 3000; ++i) {
        const bool upright = i % 2;
        const double across = coordinate(upright ? 790 : 415);
        const double a = coordinate(upright ? 420 : 790), b = coordinate(upright ? 420 : 790);
        if (std::fabs(a - b) < 1.0 / 32)
            continue;
        lines.push_back({colours[i % 3], 1,
                         upright ? QLineF(across, a, across, b) : QLineF(a, across, b, across)});
    }
    QImage byHand(781, 410, QImage::Format_RGB32);
    GraphSurface::render(lines, byHand);
    QImage painted(781, 410, QImage::Format_RGB32);
    painted.fill(Qt::black);
    QPainter painter(&painted);
    for (const DrawnLine &l : lines) {
        painter.setPen(QPen(QColor::fromRgb(l.colour), l.width));
        painter.drawLine(l.line);
    }
    painter.end();
    EXPECT_TRUE(byHand == painted);
}

// Topmost and bottommost row of data colour (blue or red) in column x; -1 when none.
std::pair<int, int> dataRows(const QImage &image, int x)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(x, y);
        if (p == kBlue || p == kRed) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    return {top, bottom};
}

// The lines as QPainter draws them with flat ends, which never sets a pixel in the column
// before a steep line's start (the square end of the surface's own pen sometimes does).
QImage flatEnded(const std::vector<DrawnLine> &lines)
{
    QImage image(781, 410, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (const DrawnLine &l : lines) {
        QPen pen(QColor::fromRgb(l.colour), l.width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(l.line);
    }
    return image;
}

bool isData(QRgb p)
{
    return p == kBlue || p == kRed;
}

// The first data pixel of `a` without one of `b` within one pixel (the 3 x 3 around it),
// or "none".
std::string firstUnmatched(const QImage &a, const QImage &b)
{
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!isData(a.pixel(x, y)))
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    if (!b.valid(x + dx, y + dy))
                        continue;
                    found = isData(b.pixel(x + dx, y + dy));
                }
            }
            if (!found)
                return std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "none";
}

bool hasRed(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y) {
        if (image.valid(x, y) && image.pixel(x, y) == kRed)
            return true;
    }
    return false;
}

TEST(TrendGraph, LongLogsDrawnPerColumnMatchTheSegmentDrawing)
{
    struct Case
    {
        const char *name;
        qint64 samples;
        std::function<qint16(qint64)> value;
    };
    std::mt19937 random(11);
    const Case cases[] = {
        {"noisy wave", 40000,
         [&](qint64 i) {
             return qint16(128 + 90 * std::sin(double(i) / 900) + int(random() % 41) - 20);
         }},
        {"flat", 5000, [](qint64) { return qint16(100); }},
        {"square", 3000, [](qint64 i) { return qint16(i % 2 ? 254 : 0); }},
        {"ramp", 100003, [](qint64 i) { return qint16(i * 255 / 100003); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vantrel log;
        for (qint64 i = 0; i < c.samples; ++i) {
            const qint16 v = c.value(i);
            log.addLogLine(0, v, v * 22.0 / 255, 0, kUnit); // below 4 and above 20 mA: red
        }
        GraphOptions o = view(true);
        o.gridLines = false;
        TrendGraph perColumn;
        TrendGraph everySegment;
        everySegment.setColumnDrawingFrom(std::numeric_limits<qint64>::max());
        const auto &columns = perColumn.drawGraph(log, o, 4, 20);
        EXPECT_LT(columns.size(), 3 * 626u); // a stroke and two join pieces a column
        EXPECT_EQ(everySegment.drawGraph(log, o, 4, 20).size(), std::size_t(c.samples - 1 + 2));
        QImage a(781, 410, QImage::Format_RGB32), b(781, 410, QImage::Format_RGB32);
        GraphSurface::render(columns, a);
        GraphSurface::render(everySegment.drawGraph(log, o, 4, 20), b);
        // The same picture to within a pixel, both ways round. (Drawing every segment also
        // sets the first pixel of a steep segment that starts at a column's left edge one
        // column to the left: a pixel off, so column extents alone would not compare.)
        EXPECT_EQ(firstUnmatched(a, b), "none");
        EXPECT_EQ(firstUnmatched(b, a), "none");
        // Red shows in the same columns, to within a column; TrendGraphColourTest.cpp
        // compares the colours pixel by pixel.
        const QImage flat = flatEnded(everySegment.drawGraph(log, o, 4, 20));
        for (int x = 0; x < 781; ++x) {
            const auto [ta, ba] = dataRows(a, x);
            const auto [tf, bf] = dataRows(flat, x);
            ASSERT_EQ(ta < 0, tf < 0) << x;
            EXPECT_LE(std::abs(ta - tf), 1) << x;
            EXPECT_LE(std::abs(ba - bf), 1) << x;
            if (hasRed(b, x)) {
                EXPECT_TRUE(hasRed(a, x - 1) || hasRed(a, x) || hasRed(a, x + 1)) << x;
            }
            if (hasRed(a, x)) {
                EXPECT_TRUE(hasRed(b, x - 1) || hasRed(b, x) || hasRed(b, x + 1)) << x;
            }
        }
    }
}

// The graph keeps what each column held from one draw to the next; a graph that followed the
// log as it grew must draw exactly what a fresh graph draws of the same log.
TEST(TrendGraph, FollowingAGrowingLogDrawsWhatAFreshGraphDraws)
{
    struct Case
    {
        const char *name;
        std::function<qint16(qint64)> value;
    };
    std::mt19937 random(5);
    const Case cases[] = {
        {"noisy wave",
         [&](qint64 i) {
             return qint16(128 + 90 * std::sin(double(i) / 700) + int(random() % 7) - 3);
         }},
        {"flat", [](qint64) { return qint16(100); }},
        {"one step of jitter", [&](qint64) { return qint16(50 + random() % 2); }},
        {"ramp", [](qint64 i) { return qint16(i / 40 % 256); }},
        {"spikes", [&](qint64 i) { return qint16(i % 997 == 0 ? 254 : 120 + random() % 3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vantrel log;
        auto grow = [&](qint64 samples) {
            for (qint64 k = 0; k < samples; ++k) {
                const qint16 v = c.value(log.getUBound());
                log.addLogLine(0, v, v * 22.0 / 255, 0, kUnit); // red below 4 and above 20 mA
            }
        };
        TrendGraph following;
        GraphOptions o = view(true);
        auto compare = [&] {
            TrendGraph fresh;
            const std::vector<DrawnLine> kept = following.drawGraph(log, o, 4, 20);
            const std::vector<DrawnLine> &want = fresh.drawGraph(log, o, 4, 20);
            ASSERT_EQ(kept.size(), want.size()) << log.getUBound() << " samples";
            const auto [k, w] = std::mismatch(kept.begin(), kept.end(), want.begin());
            ASSERT_TRUE(k == kept.end())
                << log.getUBound() << " samples, line " << k - kept.begin();
        };
        grow(TrendGraph::kColumnDrawingFrom);
        // Tick by tick, with the options changing now and then and a few draws of the
        // last-items view in between, then in steps of every size.
        for (int tick = 0; tick < 300; ++tick) {
            o.autoScale = tick % 200 >= 100;
            o.errorsInRed = tick % 150 < 120;
            o.fullRange = tick % 97 != 0;
            grow(1);
            compare();
        }
        for (int step = 0; step < 40; ++step) {
            grow(qint64(random() % (step % 3 ? 90 : 9000)) + 1);
            compare();
        }
        // The same log object cleared and grown again is announced to the graph.
        log.clearLog();
        following.forgetLog();
        grow(TrendGraph::kColumnDrawingFrom + 5000);
        compare();
        grow(1);
        compare();
    }
}

TEST(TrendGraph, LogsBeyondSixteenBitIndices)
{
    Vantrel log;
    for (qint64 i = 0; i < 40000; ++i)
        log.addLogLine(0, qint16(i % 256), 10, 0, kUnit);
    TrendGraph graph;
    const auto last = dataOf(graph.drawGraph(log, view(false), 4, 20));
    ASSERT_EQ(last.size(), 626u);
    EXPECT_NEAR(last.front().line.y1(), 369 - 328.0 * ((40000 - 627) % 256) / 254, 1e-9);
    // The newest sample lies at 78.1 + 39999 * 624.8 / 40000 = 702.88.
    GraphOptions o = view(true);
    o.gridLines = false;
    QImage image(781, 410, QImage::Format_RGB32);
    GraphSurface::render(graph.drawGraph(log, o, 4, 20), image);
    int right = -1;
    for (int x = 0; x < 781; ++x) {
        if (dataRows(image, x).first >= 0)
            right = x;
    }
    EXPECT_EQ(right, 702);
    // Column 102 holds sample 1536, where the values wrap from 255 to 0 (y 39.7 to 369).
    EXPECT_EQ(dataRows(image, 102), std::make_pair(39, 369));
}

TEST(TrendGraph, LevelsLieBetweenTheGridAndTheTraceAtTheTracesHeight)
{
    constexpr QRgb kOrange = 0xffff8c00;
    auto level = [](double y) { return DrawnLine{kOrange, 1, QLineF(79.1, y, 702.9, y)}; };
    struct Case
    {
        const char *what;
        bool gridLines;
        bool autoScale;
        std::vector<double> levels;
        std::vector<DrawnLine> want; // after the frame and the grid
    };
    const Case cases[] = {
        {"fixed scale", true, false, {127, 0, 254}, {level(205), level(369), level(41)}},
        {"scaled to 200", true, true, {100, 200}, {level(205), level(41)}},
        {"above and below the plot", true, false, {254.5, -0.5, 300}, {}},
        {"no grid", false, false, {63.5}, {level(287)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vantrel log;
        fill(log, {0, 200});
        GraphOptions o = view(false);
        o.gridLines = c.gridLines;
        o.autoScale = c.autoScale;
        TrendGraph plain;
        const std::vector<DrawnLine> without = plain.drawGraph(log, o, 4, 20);
        const std::size_t background = plain.backgroundSize();
        o.levels = c.levels;
        TrendGraph graph;
        const std::vector<DrawnLine> &with = graph.drawGraph(log, o, 4, 20);
        // The same picture with the levels after its background, which they are part of.
        std::vector<DrawnLine> want(without.begin(), without.begin() + std::ptrdiff_t(background));
        want.insert(want.end(), c.want.begin(), c.want.end());
        want.insert(want.end(), without.begin() + std::ptrdiff_t(background), without.end());
        expectLines(with, want);
        EXPECT_EQ(graph.backgroundSize(), background + c.want.size());
    }

    std::vector<DrawnLine> first = TrendGraph::firstDraw(true);
    first.push_back(level(205));
    expectLines(TrendGraph::firstDraw(true, {127}), first);
}

TEST(TrendGraph, ALevelIsDrawnUnderTheTraceAndLeavesTheAxisWhole)
{
    constexpr QRgb kOrange = 0xffff8c00;
    Vantrel log;
    fill(log, {100, 100}); // y 239.87, from x 78.1 to 390.5
    GraphOptions o = view(true);
    o.levels = {100, 63.5}; // the first on the trace, the second at y 287
    TrendGraph graph;
    QImage image(781, 410, QImage::Format_RGB32);
    GraphSurface::render(graph.drawGraph(log, o, 4, 20), image);
    std::vector<int> orange;
    for (int y = 220; y < 260; ++y) {
        if (image.pixel(460, y) == kOrange)
            orange.push_back(y);
    }
    ASSERT_EQ(orange.size(), 1u);
    EXPECT_EQ(image.pixel(300, orange[0]), kBlue);
    EXPECT_EQ(image.pixel(391, orange[0]), kOrange);

    EXPECT_EQ(image.pixel(78, 287), kWhite);
    EXPECT_EQ(image.pixel(79, 287), kOrange);
    EXPECT_EQ(image.pixel(702, 287), kOrange);
    EXPECT_EQ(image.pixel(703, 287), kBlack);
    EXPECT_EQ(image.pixel(460, 286), kBlack); // clear of the grid
    EXPECT_EQ(image.pixel(460, 288), kBlack);
}

TEST(TrendGraph, ALevelsReadingIsTheChannelsConversionBackwards)
{
    channel ch; // the defaults: 225 ohm, 5 V, 0..100
    ch.setResistance(225);
    ch.setMaxVoltage(5);
    ch.setMaxRange(100);
    // 40 is 10.4 mA, 2.34 V, A/D 119.34; 0 is 4 mA, 0.9 V; 100 is 20 mA; -25 is 0 mA.
    const std::pair<double, double> worked[] = {{40, 119.34}, {0, 45.9}, {100, 229.5}, {-25, 0}};
    for (const auto &[value, reading] : worked)
        EXPECT_NEAR(TrendGraph::readingOf(ch, value).value_or(-1), reading, 1e-9) << value;
    // Each reading's own value comes back to it but for the channel's rounding: half of
    // 0.1 mA (0.57 A/D) and half of 0.1 %LEL (0.09 A/D).
    for (int v = 0; v <= 255; ++v) {
        ch.setValue(qint16(v));
        EXPECT_NEAR(TrendGraph::readingOf(ch, ch.getConversionValue()).value_or(-1), v, 0.67) << v;
    }

    channel flat = ch;
    flat.setMinRange(100);
    EXPECT_FALSE(TrendGraph::readingOf(flat, 50));
    channel open = ch;
    open.setResistance(0);
    EXPECT_FALSE(TrendGraph::readingOf(open, 50));
    channel dead = ch;
    dead.setMaxVoltage(0);
    EXPECT_FALSE(TrendGraph::readingOf(dead, 50));
}

} // namespace
