#include "recorder/TrendGraph.h"

#include "core/AlarmLevelReadings.h"
#include "model/Vantrel.h"
#include "model/channel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGridRowStep = TrendGraph::kPlotHeight / 10;     // 32.8
constexpr double kGridColumnStep = 0.9 * TrendGraph::kWidth / 10; // 70.29, not PW / 10

void addFrame(std::vector<DrawnLine> &lines, QRgb colour, int width)
{
    using G = TrendGraph;
    lines.push_back({colour, width, QLineF(G::kLeft, G::kBaseline, G::kAxisEnd, G::kBaseline)});
    lines.push_back({colour, width, QLineF(G::kLeft, G::kTop, G::kLeft, G::kBaseline)});
}

// Ends in white, width 1, with the frame drawn over the grid.
void addGrid(std::vector<DrawnLine> &lines)
{
    using G = TrendGraph;
    for (int i = 1; i <= 10; ++i) {
        const double y = G::kBaseline - i * kGridRowStep;
        lines.push_back({G::kGrey, 2, QLineF(G::kLeft, y, G::kAxisEnd, y)});
        if (i < 9) {
            const double x = G::kLeft + i * kGridColumnStep;
            lines.push_back({G::kGrey, 2, QLineF(x, G::kTop, x, G::kBaseline)});
        }
    }
    addFrame(lines, G::kWhite, 1);
}

// The most samples a column takes in one by one; more get it built anew from the summary.
constexpr qint64 kLongestGrowth = 64;

double yOf(double value, double scale)
{
    return TrendGraph::kBaseline - TrendGraph::kPlotHeight * value / scale;
}

// From the column right of the axis, so the axis stays whole.
void addLevels(std::vector<DrawnLine> &lines, const std::vector<double> &levels, double scale)
{
    using G = TrendGraph;
    for (const double reading : levels) {
        const double y = yOf(reading, scale);
        if (std::isfinite(y) && y >= G::kTop && y <= G::kBaseline)
            lines.push_back({G::kLevelColour, 1, QLineF(G::kLeft + 1, y, G::kAxisEnd, y)});
    }
}

} // namespace

QString TrendGraph::viewCaption()
{
    static const QString caption =
        QStringLiteral("View last ") + QString::number(int(kPlotWidth)) + QStringLiteral(" items");
    return caption;
}

std::optional<double> TrendGraph::readingOf(const channel &ch, double value)
{
    return readingForValue(ch, value);
}

std::vector<DrawnLine> TrendGraph::firstDraw(bool gridLines, const std::vector<double> &levels)
{
    std::vector<DrawnLine> lines;
    QRgb colour = kWhite;
    int width = 2;
    if (gridLines) {
        addGrid(lines);
        width = 1;
    }
    addFrame(lines, colour, width);
    addLevels(lines, levels, kDefaultScale);
    return lines;
}

void TrendGraph::forgetLog()
{
    m_summary.clear();
    m_columns.clear();
    m_columnsLog = nullptr;
    m_columnsCount = 0;
}

double TrendGraph::analyzeData(const Vantrel &log)
{
    return log.maxWaarde();
}

const std::vector<DrawnLine> &TrendGraph::drawGraph(const Vantrel &log, const GraphOptions &options,
                                                    double minCurrent, double maxCurrent)
{
    m_lines.clear();
    m_minCurrent = minCurrent;
    m_maxCurrent = maxCurrent;
    addFrame(m_lines, kWhite, 1);
    if (options.gridLines)
        addGrid(m_lines);

    double scale = kDefaultScale;
    if (options.autoScale) {
        scale = analyzeData(log);
        if (scale == 0)
            scale = kDefaultScale;
    }
    addLevels(m_lines, options.levels, scale);
    m_background = m_lines.size();

    const qint64 n = log.getUBound();
    if (options.stretch) {
        drawStretch(log, *options.stretch, options, scale);
    } else if (!options.fullRange) {
        double s = double(n) - kPlotWidth - 2;
        if (s < 0)
            s = 0;
        drawSegments(log, std::llround(s), n - 1, 1, options, scale);
    } else if (n >= m_columnDrawingFrom) {
        drawColumns(log, 0, n, 0, kPlotWidth / double(n), options, scale);
    } else {
        drawSegments(log, 0, n - 1, kPlotWidth / double(n), options, scale);
    }
    return m_lines;
}

TrendGraph::Placing TrendGraph::placing(qint64 samples, bool fullRange,
                                        const std::optional<GraphStretch> &stretch)
{
    if (stretch)
        return {stretch->origin, stretch->step, kStretchSpan};
    if (samples <= 0)
        return {};
    if (fullRange)
        return {0, kPlotWidth / double(samples)};
    double s = double(samples) - kPlotWidth - 2;
    if (s < 0)
        s = 0;
    return {double(std::llround(s)), 1};
}

// Segments first..last-1, the first starting at xL, each `step` wide (accumulated).
void TrendGraph::drawSegments(const Vantrel &log, qint64 first, qint64 last, double step,
                              const GraphOptions &options, double scale)
{
    QRgb colour = kBlue;
    double x = 0;
    qint16 from = first < last ? log.getWaarde(first) : 0;
    for (qint64 i = first; i < last; ++i) {
        if (options.errorsInRed) {
            const double current = log.getAnalogValue(i);
            colour = current < m_minCurrent || current > m_maxCurrent ? kRed : kBlue;
        }
        const double a = x;
        x += step;
        const qint16 to = log.getWaarde(i + 1);
        m_lines.push_back(
            {colour, 1, QLineF(kLeft + a, yOf(from, scale), kLeft + x, yOf(to, scale))});
        from = to;
    }
}

void TrendGraph::drawStretch(const Vantrel &log, const GraphStretch &stretch,
                             const GraphOptions &options, double scale)
{
    const qint64 n = log.getUBound();
    const double origin = stretch.origin;
    const double step = stretch.step;
    if (n == 0 || !(step > 0) || !std::isfinite(origin))
        return;
    const double right = kLeft + kStretchSpan;
    auto xOf = [&](qint64 i) { return kLeft + (double(i) - origin) * step; };
    // The samples whose x lies on the stretch, edges included.
    const qint64 first = std::max<qint64>(0, qint64(std::ceil(origin)));
    const qint64 last = std::min(n - 1, qint64(std::floor(origin + kStretchSpan / step)));
    // Segment i to i + 1 where it reaches into the stretch, cut at its edges.
    auto segment = [&](qint64 i) {
        double x1 = xOf(i), x2 = xOf(i + 1);
        if (x2 <= kLeft || x1 >= right)
            return;
        double y1 = yOf(log.getWaarde(i), scale), y2 = yOf(log.getWaarde(i + 1), scale);
        if (x1 < kLeft) {
            y1 += (y2 - y1) * (kLeft - x1) / (x2 - x1);
            x1 = kLeft;
        }
        if (x2 > right) {
            y2 = y1 + (y2 - y1) * (right - x1) / (x2 - x1);
            x2 = right;
        }
        const QRgb colour = options.errorsInRed && outOfRange(log.getAnalogValue(i)) ? kRed : kBlue;
        m_lines.push_back({colour, 1, QLineF(x1, y1, x2, y2)});
    };
    // Per column from half the samples a full view needs for it (about one a pixel): a
    // stretch is drawn anew at each zoom and drag, and a thousand tall segments take longer
    // to paint than a frame lasts. The segments across its edges belong to no column.
    if (step * double(m_columnDrawingFrom) <= 2 * kPlotWidth) {
        if (first > 0)
            segment(first - 1);
        if (first <= last)
            drawColumns(log, first, last + 1, origin, step, options, scale);
        if (last + 1 < n)
            segment(last);
        return;
    }
    for (qint64 i = std::max<qint64>(0, qint64(std::floor(origin))); i < std::min(n - 1, last + 1);
         ++i)
        segment(i);
}

// A log that grew by a sample moves each end of a column by a sample at most: the column
// drops the steps that left it and takes in the new samples, with the steps of a longer
// run of samples found through the summary instead.
void TrendGraph::updateColumn(Column &column, const Vantrel &log, qint64 first, qint64 end)
{
    if (first == column.first && end == column.end)
        return;
    const qint64 from = std::max(first, column.end);
    if (column.first < 0 || first < column.first || end < column.end ||
        end - from > kLongestGrowth) {
        rebuildColumn(column, log, first, end);
    } else {
        if (first != column.first) {
            dropBefore(column.top, first);
            dropBefore(column.bottom, first);
        }
        for (qint64 i = from; i < end; ++i) {
            const double current = log.getAnalogValue(i);
            const Step step{i, current, log.getWaarde(i), outOfRange(current)};
            if (column.top.front < column.top.steps.size())
                column.lastSegmentCurrent = column.top.steps.back().current; // sample i - 1
            push(column.top, step, true);
            push(column.bottom, step, false);
        }
    }
    column.first = first;
    column.end = end;
    column.highest = column.top.steps[column.top.front].value;
    column.lowest = column.bottom.steps[column.bottom.front].value;
    column.lastCurrent = column.top.steps.back().current;
}

// Going back from the column's last sample, each step is the last sample before the one
// found last that lies above (below) it.
void TrendGraph::rebuildColumn(Column &column, const Vantrel &log, qint64 first, qint64 end)
{
    auto stepAt = [&](qint64 i) {
        const double current = log.getAnalogValue(i);
        return Step{i, current, log.getWaarde(i), outOfRange(current)};
    };
    auto build = [&](Staircase &stairs, bool falling) {
        stairs.steps.clear();
        stairs.front = 0;
        stairs.steps.push_back(stepAt(end - 1));
        for (;;) {
            const Step &last = stairs.steps.back();
            const qint64 j = falling ? summary().lastAbove(log, first, last.index, last.value)
                                     : summary().lastBelow(log, first, last.index, last.value);
            if (j < 0)
                break;
            stairs.steps.push_back(stepAt(j));
        }
        std::reverse(stairs.steps.begin(), stairs.steps.end());
        recount(stairs);
    };
    build(column.top, true);
    build(column.bottom, false);
    column.lastSegmentCurrent = end - first >= 2 ? log.getAnalogValue(end - 2) : 0;
}

// A new last sample outdoes the steps it reaches (a later segment over the same rows).
void TrendGraph::push(Staircase &stairs, const Step &step, bool falling)
{
    std::vector<Step> &steps = stairs.steps;
    while (steps.size() > stairs.front &&
           (falling ? steps.back().value <= step.value : steps.back().value >= step.value)) {
        stairs.outOfRange -= steps.back().outOfRange;
        steps.pop_back();
    }
    steps.push_back(step);
    stairs.outOfRange += step.outOfRange;
}

void TrendGraph::dropBefore(Staircase &stairs, qint64 first)
{
    std::vector<Step> &steps = stairs.steps;
    for (; stairs.front < steps.size() && steps[stairs.front].index < first; ++stairs.front)
        stairs.outOfRange -= steps[stairs.front].outOfRange;
    // Moved down now and then, so the steps take no more room than a column needs.
    if (stairs.front >= 16 && 2 * stairs.front >= steps.size()) {
        steps.erase(steps.begin(), steps.begin() + std::ptrdiff_t(stairs.front));
        stairs.front = 0;
    }
}

void TrendGraph::recount(Staircase &stairs)
{
    stairs.outOfRange = 0;
    for (std::size_t i = stairs.front; i < stairs.steps.size(); ++i) {
        Step &step = stairs.steps[i];
        step.outOfRange = outOfRange(step.current);
        stairs.outOfRange += step.outOfRange;
    }
}

// The column's final picture: the last segment's rows in its colour, and above and below
// them the rows each step holds in the colour of its own segment. Neighbouring rows of one
// colour are one stroke, drawn outermost first: each stroke ends on the row where the next
// one inwards starts, which the later segment holds.
void TrendGraph::drawStrokes(const Column &column, double x, bool errorsInRed, double scale)
{
    auto stroke = [&](qint16 high, qint16 low, QRgb colour) {
        // Upright, so no pixel strays into a neighbour column; a flat stroke is short and
        // level, as a line of no length would land on the rounded row instead.
        const double top = yOf(high, scale);
        const double bottom = yOf(low, scale);
        m_lines.push_back({colour, 1,
                           top == bottom ? QLineF(x + 0.25, top, x + 0.75, top)
                                         : QLineF(x + 0.5, top, x + 0.5, bottom)});
    };
    if (!errorsInRed) {
        stroke(column.highest, column.lowest, kBlue);
        return;
    }
    const std::size_t tops = column.top.steps.size() - column.top.front;
    const std::size_t bottoms = column.bottom.steps.size() - column.bottom.front;
    // The last sample is the last step of both; its own colour is that of the join.
    const bool lastRed = outOfRange(column.lastSegmentCurrent);
    const int others = int(tops + bottoms) - 2;
    const int othersRed =
        column.top.outOfRange + column.bottom.outOfRange - 2 * outOfRange(column.lastCurrent);
    if (othersRed == (lastRed ? others : 0)) {
        stroke(column.highest, column.lowest, lastRed ? kRed : kBlue);
        return;
    }
    const Step *const top = column.top.steps.data() + column.top.front;
    const Step *const bottom = column.bottom.steps.data() + column.bottom.front;
    auto colourOf = [](const Step &s) { return s.outOfRange ? kRed : kBlue; };
    const QRgb middle = lastRed ? kRed : kBlue;
    qint16 middleHigh = top[tops - 1].value;
    qint16 middleLow = middleHigh;
    for (std::size_t i = 0; i + 1 < tops;) {
        const QRgb colour = colourOf(top[i]);
        std::size_t j = i + 1;
        while (j + 1 < tops && colourOf(top[j]) == colour)
            ++j;
        if (j + 1 == tops && colour == middle)
            middleHigh = top[i].value;
        else
            stroke(top[i].value, top[j].value, colour);
        i = j;
    }
    for (std::size_t i = 0; i + 1 < bottoms;) {
        const QRgb colour = colourOf(bottom[i]);
        std::size_t j = i + 1;
        while (j + 1 < bottoms && colourOf(bottom[j]) == colour)
            ++j;
        if (j + 1 == bottoms && colour == middle)
            middleLow = bottom[i].value;
        else
            stroke(bottom[j].value, bottom[i].value, colour);
        i = j;
    }
    stroke(middleHigh, middleLow, middle);
}

void TrendGraph::columnJoin(Column &column, const Vantrel &log, qint64 end)
{
    if (column.joinEnd == end)
        return;
    column.joinFrom = log.getWaarde(end - 1);
    column.joinTo = log.getWaarde(end);
    column.joinCurrent = log.getAnalogValue(end - 1);
    column.joinEnd = end;
}

// Per pixel column c the samples whose x lies in [c, c + 1): their segments within the
// column light the rows between the column's lowest and highest sample, so upright strokes
// stand for them, followed by the segment into the next column.
void TrendGraph::drawColumns(const Vantrel &log, qint64 first, qint64 end, double origin,
                             double step, const GraphOptions &options, double scale)
{
    takeIn(log);
    const qint64 n = log.getUBound();
    if (&log != m_columnsLog || n < m_columnsCount) {
        m_columns.clear();
        m_columnsLog = &log;
    }
    m_columnsCount = n;
    auto xOf = [&](qint64 i) { return kLeft + (double(i) - origin) * step; };
    auto firstAtOrRightOf = [&](double column) {
        qint64 i = std::max(first, qint64(std::ceil((column - kLeft) / step + origin)));
        while (i > first && xOf(i - 1) >= column)
            --i;
        while (i < end && xOf(i) < column)
            ++i;
        return i;
    };
    if (m_minCurrent != m_countedMin || m_maxCurrent != m_countedMax) {
        m_countedMin = m_minCurrent;
        m_countedMax = m_maxCurrent;
        for (Column &column : m_columns) {
            recount(column.top);
            recount(column.bottom);
        }
    }

    const double firstColumn = std::floor(xOf(first));
    const double lastColumn = std::floor(xOf(end - 1));
    m_columns.resize(std::max(m_columns.size(), std::size_t(lastColumn - firstColumn) + 1));
    qint64 from = first;
    for (double column = firstColumn; from < end; ++column) {
        Column &cached = m_columns[std::size_t(column - firstColumn)];
        const qint64 to = column >= lastColumn ? end : firstAtOrRightOf(column + 1);
        if (to == from)
            continue;
        updateColumn(cached, log, from, to);
        if (to - from >= 2)
            drawStrokes(cached, column, options.errorsInRed, scale);
        if (to < end) {
            // The segment into the next column, as two upright pieces split where it
            // crosses the column edge. The rasteriser works on coordinates cut to 1/64
            // pixel, which moves the crossing of a steep segment a long way: split the
            // same way (a pixel row off at most).
            columnJoin(cached, log, to);
            QRgb joinColour = kBlue;
            if (options.errorsInRed && outOfRange(cached.joinCurrent))
                joinColour = kRed;
            auto cut = [](double v) { return std::floor(v * 64) / 64; };
            const double xa = cut(xOf(to - 1)), xb = cut(xOf(to));
            const double ya = yOf(cached.joinFrom, scale);
            const double yb = yOf(cached.joinTo, scale);
            const double ym = ya + (yb - ya) * (column + 1 - xa) / (xb - xa);
            constexpr double kShortest = 1.0 / 32;
            if (std::fabs(ym - ya) >= kShortest)
                m_lines.push_back({joinColour, 1, QLineF(column + 0.5, ya, column + 0.5, ym)});
            if (std::fabs(yb - ym) >= kShortest)
                m_lines.push_back({joinColour, 1, QLineF(column + 1.5, ym, column + 1.5, yb)});
        }
        from = to;
    }
}
