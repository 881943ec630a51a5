#include "recorder/GraphReadout.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "recorder/GraphMarkers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr std::optional<qint64> kNone = std::nullopt;

struct Case
{
    const char *what;
    qint64 samples;
    bool fullRange;
    double x;
    std::optional<qint64> sample;
};

// The last-items view places the newest samples one pixel apart from xL = 78.1 on (from
// sample round(n - 626.8) once there are more than the plot is wide); the full view spreads
// them 624.8 / n apart. Between samples the one left of the pointer holds. Positions on a
// boundary itself are a rounding apart from either side; the cases stay a little off them.
const Case kCases[] = {
    {"empty log", 0, false, 300, kNone},
    {"empty log, full view", 0, true, 300, kNone},
    {"left of the first sample", 10, false, 78.05, kNone},
    {"on the first sample", 10, false, 78.11, 0},
    {"the first sample's pixel", 10, false, 78.5, 0},
    {"just before the second", 10, false, 79.09, 0},
    {"on the second", 10, false, 79.11, 1},
    {"the last sample's pixel", 10, false, 87.5, 9},
    {"the last holds a step", 10, false, 88.09, 9},
    {"past the last one's step", 10, false, 88.11, kNone},
    {"far right of a short log", 10, false, 600, kNone},
    {"long log: first shown", 1000, false, 78.5, 373},
    {"long log: left of the view", 1000, false, 78.0, kNone},
    {"long log: at the axis' end", 1000, false, 702.5, 997},
    {"long log: the newest", 1000, false, 704.5, 999},
    {"long log: past the newest", 1000, false, 705.5, kNone},
    {"full: one sample fills the plot", 1, true, 78.11, 0},
    {"full: one sample, right end", 1, true, 702.8, 0},
    {"full: one sample, past the plot", 1, true, 702.95, kNone},
    {"full: left of the plot", 4, true, 78.0, kNone},
    {"full: first of four", 4, true, 234.28, 0},
    {"full: second of four", 4, true, 234.31, 1},
    {"full: the last holds to the axis' end", 4, true, 702.85, 3},
    {"full: past the axis' end", 4, true, 702.95, kNone},
    {"full: ten samples a pixel", 6248, true, 100.55, 224},
    {"full: ten samples a pixel, last", 6248, true, 702.85, 6247},
    {"full: no number", 10, true, std::numeric_limits<double>::quiet_NaN(), kNone},
};

TEST(GraphReadout, SampleUnderAnXHoldsUntilTheNext)
{
    for (const Case &c : kCases) {
        const GraphReadout readout(c.samples, TrendGraph::placing(c.samples, c.fullRange));
        EXPECT_EQ(readout.sampleAt(c.x), c.sample) << c.what;
    }
}

// The readout stands where the graph draws: each segment of the picture starts at the x of
// its sample, and the pointer on that x reads that sample, in both views.
TEST(GraphReadout, FindsTheSampleWhereTheGraphDrawsIt)
{
    for (const bool fullRange : {false, true}) {
        for (const qint64 n : {2, 7, 624, 625, 626, 627, 700, 1250}) {
            Vantrel log;
            for (qint64 i = 0; i < n; ++i)
                log.addLogLine(46377.5, qint16(i % 200), 10, 0, QStringLiteral("%LEL"));
            TrendGraph graph;
            GraphOptions options;
            options.gridLines = false;
            options.fullRange = fullRange;
            const std::vector<DrawnLine> &lines = graph.drawGraph(log, options, 4, 20);
            const std::size_t background = graph.backgroundSize();
            const GraphReadout readout(n, TrendGraph::placing(n, fullRange));
            ASSERT_EQ(qint64(lines.size() - background), n - 1 - readout.firstShown())
                << n << (fullRange ? " full" : " last");
            for (std::size_t k = background; k < lines.size(); ++k) {
                const qint64 sample = readout.firstShown() + qint64(k - background);
                const double x = lines[k].line.x1();
                EXPECT_NEAR(readout.xOf(sample), x, 1e-9) << n << " sample " << sample;
                EXPECT_EQ(readout.sampleAt(x + 1e-9), sample) << n << " sample " << sample;
            }
        }
    }
}

// A stretch shows the steps that reach into its span, cut at its edges: zoomed in, the
// sample whose step covers the left edge reads there; zoomed out, many samples share a pixel.
TEST(GraphReadout, AStretchReadsTheStepsInItsSpan)
{
    struct StretchCase
    {
        const char *what;
        GraphStretch stretch;
        double x;
        std::optional<qint64> sample;
    };
    // 1000 samples; a stretch starts at the plot's left edge, 78.1, and is 626 pixels wide.
    const StretchCase cases[] = {
        {"left of the plot", {2.5, 2}, 78.05, kNone},
        {"the step that covers the edge", {2.5, 2}, 78.5, 2},
        {"the next one's start", {2.5, 2}, 79.15, 3},
        {"sample 5 at 83.1", {2.5, 2}, 83.11, 5},
        {"just before the edge of the span", {2.5, 2}, 704.05, 315},
        {"past the span", {2.5, 2}, 704.15, kNone},
        {"before the log's start", {-10, 4}, 100, kNone},
        {"the first sample, left part shown empty", {-10, 4}, 118.2, 0},
        {"past the log's end", {990, 4}, 118.2, kNone},
        {"the last sample", {990, 4}, 117.5, 9 + 990},
        {"zoomed out: ten samples a pixel", {0, 0.1}, 100.55, 224},
    };
    for (const StretchCase &c : cases) {
        const GraphReadout readout(1000, TrendGraph::placing(1000, false, c.stretch));
        EXPECT_EQ(readout.sampleAt(c.x), c.sample) << c.what;
    }
    const GraphReadout zoomed(1000, TrendGraph::placing(1000, false, GraphStretch{2.5, 2}));
    EXPECT_EQ(zoomed.firstShown(), 2);
    EXPECT_EQ(zoomed.lastShown(), 315);
    EXPECT_FALSE(zoomed.shows(316));
    EXPECT_TRUE(zoomed.shows(315));
    const GraphReadout atEnd(1000, TrendGraph::placing(1000, false, GraphStretch{990, 4}));
    EXPECT_EQ(atEnd.lastShown(), 999);
    const GraphReadout beforeStart(1000, TrendGraph::placing(1000, false, GraphStretch{-500, 1}));
    EXPECT_EQ(beforeStart.firstShown(), 0);
    EXPECT_EQ(beforeStart.lastShown(), 125);
}

TEST(GraphReadout, TextTellsNumberStampValuesAndUnit)
{
    const double stamp = toOleDate(QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7)));
    const LogLine line{stamp, 128, 12.5, 53.125, QStringLiteral("%LEL")};
    EXPECT_EQ(GraphReadout::text(41, line, QLocale(QLocale::English, QLocale::UnitedStates)),
              "Sample 41\n12/21/2026 2:03:07 PM\nA/D value: 128\nCurrent: 12.5 mA\n"
              "Value: 53.125 %LEL");
    EXPECT_EQ(GraphReadout::text(41, line, QLocale(QLocale::German, QLocale::Germany)),
              "Sample 41\n21.12.2026 14:03:07\nA/D value: 128\nCurrent: 12,5 mA\n"
              "Value: 53,125 %LEL");
    // No unit, and a stamp that is no date: nothing hangs off the value, the stamp is a number.
    const LogLine bare{1e9, -3, 0, -0.5, QString()};
    EXPECT_EQ(GraphReadout::text(0, bare, QLocale::c()),
              "Sample 0\n1000000000\nA/D value: -3\nCurrent: 0 mA\nValue: -0.5");
}

TEST(GraphMarkers, SecondClickSetsTheSecondAndAThirdStartsAgain)
{
    GraphMarkers m;
    EXPECT_TRUE(m.isEmpty());
    m.set(5);
    EXPECT_EQ(m.first(), 5);
    EXPECT_EQ(m.second(), kNone);
    m.set(9);
    EXPECT_EQ(m.first(), 5);
    EXPECT_EQ(m.second(), 9);
    m.set(2);
    EXPECT_EQ(m.first(), 2);
    EXPECT_EQ(m.second(), kNone);
    m.clear();
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.first(), kNone);
}

TEST(GraphMarkers, DurationText)
{
    const QLocale c = QLocale::c();
    const QLocale de(QLocale::German, QLocale::Germany);
    struct
    {
        qint64 ms;
        const QLocale &locale;
        const char *text;
    } cases[] = {
        {0, c, "0:00:00"},
        {65000, c, "0:01:05"},
        {3723000, c, "1:02:03"},
        {-65000, c, "-0:01:05"},
        {1500, c, "0:00:01.500"},
        {1500, de, "0:00:01,500"},
        {86400000 + 3600000, c, "1 d 1:00:00"},
        {-(3 * 86400000LL + 59999), c, "-3 d 0:00:59.999"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(GraphMarkers::durationText(k.ms, k.locale), k.text) << k.ms;
}

TEST(GraphMarkers, DifferenceOfTimeAndValue)
{
    const QDateTime t0(QDate(2026, 3, 29), QTime(1, 59, 0));
    const double a = toOleDate(t0);
    const double b = toOleDate(t0.addSecs(65));
    const LogLine first{a, 40, 8.5, 12.1, QStringLiteral("%LEL")};
    const LogLine second{b, 100, 14, 56.3, QStringLiteral("%LEL")};
    EXPECT_EQ(GraphMarkers::millisecondsBetween(a, b), 65000);
    EXPECT_EQ(GraphMarkers::differenceText(first, second, QLocale::c()),
              "Δt 0:01:05   Δ 44.2 %LEL");
    EXPECT_EQ(GraphMarkers::differenceText(second, first, QLocale::c()),
              "Δt -0:01:05   Δ -44.2 %LEL");
    LogLine other = second;
    other.aUnit = QStringLiteral("ppm");
    EXPECT_EQ(GraphMarkers::differenceText(first, other, QLocale::c()),
              "Δt 0:01:05   Δ 44.2 (%LEL to ppm)");
    // Stamps that are no dates still give their difference in days.
    EXPECT_EQ(GraphMarkers::millisecondsBetween(1e9, 1e9 + 0.5), 43200000);
}

} // namespace
