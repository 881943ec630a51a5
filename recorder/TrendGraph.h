#pragma once

#include "core/LogSummary.h"

#include <QLineF>
#include <QRgb>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

class Vantrel;
class channel;

// One line of the graph's picture, in the surface's pixel coordinates.
struct DrawnLine
{
    QRgb colour;
    int width;
    QLineF line;

    bool operator==(const DrawnLine &) const = default;
};

// A stretch of the log drawn instead of either view: the sample that lies at the plot's left
// edge, between two samples when zoomed in, and the pixels from one sample to the next.
struct GraphStretch
{
    double origin = 0;
    double step = 1;

    bool operator==(const GraphStretch &) const = default;
};

// The options the operator sets below the graph.
struct GraphOptions
{
    bool gridLines = true;
    bool autoScale = false;
    bool errorsInRed = true;
    bool fullRange = false; // "Full Range View"; otherwise the last-items view
    // Alarm levels as the A/D values they stand at (TrendGraph::readingOf): a dark orange
    // line across the plot at each, under the trace. None: the picture has no such line.
    std::vector<double> levels;
    // Set: this stretch over TrendGraph::kStretchSpan pixels from the plot's left edge, in
    // place of the view fullRange names.
    std::optional<GraphStretch> stretch;
};

// The recorder's trend graph as a list of lines, drawn in order onto a black surface of
// 781 x 410 pixels: white frame, optional dark grey grid, the log's A/D values as a blue
// polyline, red where a segment starts at a current outside [minCurrent, maxCurrent].
// Alarm levels, where there are any, lie between the grid and the trace, each at the height
// the trace has at that A/D value; a level outside the plot's height is left out.
//
// The full view of a log longer than twice the plot's pixel columns is drawn column by
// column: upright strokes from the lowest to the highest sample of each column, joined to
// the next column by the segment between them. The strokes are coloured as the segments
// they stand for would leave the column, later ones drawn over earlier ones. That gives
// the picture of drawing every segment, to within a pixel, at a cost set by the plot width.
// The graph keeps a summary of the log for it, and what each column held at the last draw,
// which the next draw of a grown log takes over; tell it with forgetLog() when the log
// object it was drawing is replaced or cleared.
//
// A stretch (GraphOptions::stretch) is drawn the same way: per pixel column from the summary
// from about one sample a pixel on, otherwise as segments cut at the edges of the stretch. Only the
// samples inside it are read. At one pixel a sample, ending at the log's last sample, it is the
// last-items view line for line.
class TrendGraph
{
public:
    static constexpr double kWidth = 781;
    static constexpr double kHeight = 410;
    static constexpr double kLeft = 0.1 * kWidth;        // xL
    static constexpr double kAxisEnd = 0.9 * kWidth;     // xR
    static constexpr double kTop = 0.1 * kHeight;        // yT
    static constexpr double kBaseline = 0.9 * kHeight;   // yB
    static constexpr double kPlotWidth = 0.8 * kWidth;   // PW
    static constexpr double kPlotHeight = 0.8 * kHeight; // PH
    static constexpr double kDefaultScale = 254;
    // From the first sample of the last-items view of a long log to its last, 1.2 pixels
    // past the axis; a stretch is as wide.
    static constexpr double kStretchSpan = 626;

    static constexpr QRgb kWhite = 0xffffffff;
    static constexpr QRgb kGrey = 0xff404040;
    static constexpr QRgb kBlue = 0xff0000ff;
    static constexpr QRgb kRed = 0xffff0000;
    static constexpr QRgb kLevelColour = 0xffff8c00; // dark orange

    // readingForValue (core/AlarmLevelReadings.h): where a level of that value lies.
    static std::optional<double> readingOf(const channel &ch, double value);

    // The caption of the last-items view option, "View last 624 items".
    static QString viewCaption();

    // The empty frame (and grid) a window shows when it loads, with the levels at the
    // fixed scale.
    static std::vector<DrawnLine> firstDraw(bool gridLines, const std::vector<double> &levels = {});

    // The picture of a log that holds at least one sample.
    const std::vector<DrawnLine> &drawGraph(const Vantrel &log, const GraphOptions &options,
                                            double minCurrent, double maxCurrent);

    // How many lines the last picture begins with that do not depend on the log as a rule:
    // the frame, the grid and the levels.
    std::size_t backgroundSize() const { return m_background; }

    // Takes in the samples appended since the last draw, as drawing would; a recorder
    // that does not draw keeps its summary level with the log so.
    void takeIn(const Vantrel &log)
    {
        if (!m_shared)
            m_summary.sync(log);
    }
    // The summary of the logs to be drawn, kept level with each by its owner (a recording
    // keeps one anyway): the graph then keeps none of its own. Null: its own again.
    void useSummary(const LogSummary *summary) { m_shared = summary; }

    // Where the picture of a log of `samples` samples puts them across the plot: sample i at
    // x = kLeft + (i - origin) * step. The last-items view shows the newest samples one
    // pixel apart from a whole `origin`, the full view spreads all of them over the plot's
    // width, and a stretch is shown over `span` pixels from the plot's left edge (0: the
    // views, which end at the last sample).
    struct Placing
    {
        double origin = 0;
        double step = 1;
        double span = 0;
        double xOf(qint64 sample) const { return kLeft + (double(sample) - origin) * step; }
        // The first sample whose step reaches into the picture.
        qint64 firstShown() const
        {
            return span > 0 ? std::max<qint64>(0, qint64(std::floor(origin))) : qint64(origin);
        }
    };
    static Placing placing(qint64 samples, bool fullRange,
                           const std::optional<GraphStretch> &stretch = std::nullopt);

    // The largest A/D value of the log; 0 for an empty one.
    static double analyzeData(const Vantrel &log);

    void forgetLog();

    // From how many samples on the full view is drawn per pixel column, and a stretch from
    // half as many in the plot's width (tests, benchmarks).
    void setColumnDrawingFrom(qint64 samples) { m_columnDrawingFrom = samples; }
    static constexpr qint64 kColumnDrawingFrom = 2 * 625 + 1;

private:
    void drawSegments(const Vantrel &log, qint64 first, qint64 last, double step,
                      const GraphOptions &options, double scale);
    void drawStretch(const Vantrel &log, const GraphStretch &stretch, const GraphOptions &options,
                     double scale);
    // Samples [first, end) at x = kLeft + (i - origin) * step, per pixel column.
    void drawColumns(const Vantrel &log, qint64 first, qint64 end, double origin, double step,
                     const GraphOptions &options, double scale);

    // A sample of a column that lies above (or below) every later sample of it: the
    // segment from it stays in sight in the rows between its value and that of the next
    // step, as every later segment lies within those.
    struct Step
    {
        qint64 index;
        double current;
        qint16 value;
        bool outOfRange; // at the limits the columns were counted with
    };
    // A column's steps in sample order, ending in its last sample. Steps leave at the front
    // as the column's first sample moves on, and are outdone at the back by new samples.
    struct Staircase
    {
        std::vector<Step> steps; // from `front` on
        std::size_t front = 0;
        int outOfRange = 0; // how many of the steps are
    };
    // What a pixel column of the full view covered at the last draw: samples [first, end),
    // the steps from the top and from the bottom, and the segment into the next column.
    struct Column
    {
        qint64 first = -1;
        qint64 end = -1;
        Staircase top;                 // values falling
        Staircase bottom;              // values rising
        double lastSegmentCurrent = 0; // of sample end - 2
        // From the steps, so that a column of one colour is drawn without them.
        qint16 highest = 0;
        qint16 lowest = 0;
        double lastCurrent = 0; // of sample end - 1
        qint64 joinEnd = -1;
        qint16 joinFrom = 0;
        qint16 joinTo = 0;
        double joinCurrent = 0;
    };
    bool outOfRange(double current) const
    {
        return current < m_minCurrent || current > m_maxCurrent;
    }
    void updateColumn(Column &column, const Vantrel &log, qint64 first, qint64 end);
    void rebuildColumn(Column &column, const Vantrel &log, qint64 first, qint64 end);
    void push(Staircase &stairs, const Step &step, bool falling);
    void dropBefore(Staircase &stairs, qint64 first);
    void recount(Staircase &stairs);
    void drawStrokes(const Column &column, double x, bool errorsInRed, double scale);
    void columnJoin(Column &column, const Vantrel &log, qint64 end);

    std::vector<DrawnLine> m_lines;
    std::size_t m_background = 0;
    LogSummary m_summary;
    const LogSummary *m_shared = nullptr;
    const LogSummary &summary() const { return m_shared ? *m_shared : m_summary; }
    std::vector<Column> m_columns;
    const Vantrel *m_columnsLog = nullptr;
    qint64 m_columnsCount = 0;
    double m_minCurrent = 0;
    double m_maxCurrent = 0;
    double m_countedMin = 0; // the limits the columns' steps were counted at
    double m_countedMax = 0;
    qint64 m_columnDrawingFrom = kColumnDrawingFrom;
};
