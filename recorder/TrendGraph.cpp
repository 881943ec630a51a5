#include "recorder/TrendGraph.h"

#include "model/Vantrel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGridRowStep = TrendGraph::kPlotHeight / 10;        // 32.8
constexpr double kGridColumnStep = 0.9 * TrendGraph::kWidth / 10;    // 70.29, not PW / 10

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

// A column's body starts at a multiple of this many samples, so that the head before it
// costs a short query and the body lives until the column's first sample passes it.
constexpr qint64 kSplitAlignment = 256;
// The most samples a body takes in one by one; a longer way gets a query.
constexpr qint64 kLongestGrowth = 64;

LogSummary::Range rangeOf(const Vantrel &log, qint64 i)
{
    const qint16 v = log.getWaarde(i);
    const double c = log.getAnalogValue(i);
    return {v, v, c, c};
}

// True when a range without the sample `r` is still `range`: the sample lies strictly
// inside it, or the range holds one value only (in both value and current).
bool insideOf(const LogSummary::Range &range, const LogSummary::Range &r)
{
    const bool value = range.minValue == range.maxValue ||
                       (r.minValue > range.minValue && r.maxValue < range.maxValue);
    const bool current = range.minCurrent == range.maxCurrent ||
                         (r.minCurrent > range.minCurrent && r.maxCurrent < range.maxCurrent);
    return value && current;
}

double yOf(qint16 value, double scale)
{
    return TrendGraph::kBaseline - TrendGraph::kPlotHeight * value / scale;
}

} // namespace

QString TrendGraph::viewCaption()
{
    static const QString caption = QStringLiteral("View last ") +
                                   QString::number(int(kPlotWidth)) + QStringLiteral(" items");
    return caption;
}

std::vector<DrawnLine> TrendGraph::firstDraw(bool gridLines)
{
    std::vector<DrawnLine> lines;
    QRgb colour = kWhite;
    int width = 2;
    if (gridLines) {
        addGrid(lines);
        width = 1;
    }
    addFrame(lines, colour, width);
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

const std::vector<DrawnLine> &TrendGraph::drawGraph(const Vantrel &log,
                                                    const GraphOptions &options,
                                                    double minCurrent, double maxCurrent)
{
    m_lines.clear();
    m_minCurrent = minCurrent;
    m_maxCurrent = maxCurrent;
    addFrame(m_lines, kWhite, 1);
    if (options.gridLines)
        addGrid(m_lines);
    m_background = m_lines.size();

    double scale = kDefaultScale;
    if (options.autoScale) {
        scale = analyzeData(log);
        if (scale == 0)
            scale = kDefaultScale;
    }

    const qint64 n = log.getUBound();
    if (!options.fullRange) {
        double s = double(n) - kPlotWidth - 2;
        if (s < 0)
            s = 0;
        drawSegments(log, std::llround(s), n - 1, 1, options, scale);
    } else if (n >= m_columnDrawingFrom) {
        drawColumns(log, options, scale);
    } else {
        drawSegments(log, 0, n - 1, kPlotWidth / double(n), options, scale);
    }
    return m_lines;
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

// The range of samples [first, end), from what the column held at the last draw where it
// can: a log that grew by a sample moves each end of a column by a sample at most.
LogSummary::Range TrendGraph::columnRange(Column &column, const Vantrel &log, qint64 first,
                                          qint64 end)
{
    const qint64 split = (first + kSplitAlignment - 1) & ~(kSplitAlignment - 1);
    const qint64 headEnd = std::min(split, end);
    auto query = [&](qint64 from, qint64 to) {
        return from < to ? m_summary.query(log, from, to) : LogSummary::none();
    };
    // Takes samples [from, to) into `range` one by one, or by a query when they are many.
    auto grow = [&](LogSummary::Range &range, qint64 from, qint64 to) {
        if (to - from > kLongestGrowth) {
            LogSummary::merge(range, query(from, to));
            return;
        }
        for (qint64 i = from; i < to; ++i)
            LogSummary::merge(range, rangeOf(log, i));
    };
    if (column.split != split || first < column.first || end < column.end) {
        column.head = query(first, headEnd);
        column.body = query(split, end);
    } else {
        // The head lost its first samples: its range stands unless one of them was an end,
        // or none of its samples is left.
        const qint64 oldHeadEnd = std::min(split, column.end);
        bool headKept = first < oldHeadEnd;
        for (qint64 i = column.first; i < first && headKept; ++i)
            headKept = insideOf(column.head, rangeOf(log, i));
        if (headKept)
            grow(column.head, oldHeadEnd, headEnd);
        else
            column.head = query(first, headEnd);
        grow(column.body, std::max(column.end, split), end);
    }
    column.first = first;
    column.end = end;
    column.split = split;
    LogSummary::Range range = column.head;
    LogSummary::merge(range, column.body);
    return range;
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
// column light the rows between the column's lowest and highest sample, so one upright
// stroke stands for them, followed by the segment into the next column.
void TrendGraph::drawColumns(const Vantrel &log, const GraphOptions &options, double scale)
{
    m_summary.sync(log);
    const qint64 n = log.getUBound();
    if (&log != m_columnsLog || n < m_columnsCount) {
        m_columns.clear();
        m_columnsLog = &log;
    }
    m_columnsCount = n;
    const double step = kPlotWidth / double(n);
    auto xOf = [&](qint64 i) { return kLeft + double(i) * step; };
    auto firstAtOrRightOf = [&](double column) {
        qint64 i = std::max<qint64>(0, qint64(std::ceil((column - kLeft) / step)));
        while (i > 0 && xOf(i - 1) >= column)
            --i;
        while (i < n && xOf(i) < column)
            ++i;
        return i;
    };
    auto outOfRange = [&](double lo, double hi) { return lo < m_minCurrent || hi > m_maxCurrent; };

    const double firstColumn = std::floor(xOf(0));
    const double lastColumn = std::floor(xOf(n - 1));
    m_columns.resize(std::max(m_columns.size(), std::size_t(lastColumn - firstColumn) + 1));
    qint64 first = 0;
    for (double column = firstColumn; first < n; ++column) {
        Column &cached = m_columns[std::size_t(column - firstColumn)];
        const qint64 end = column >= lastColumn ? n : firstAtOrRightOf(column + 1);
        if (end == first)
            continue;
        const LogSummary::Range range = columnRange(cached, log, first, end);
        QRgb colour = kBlue;
        if (options.errorsInRed) {
            // The log's last sample starts no segment.
            const qint64 segmentsEnd = std::min(end, n - 1);
            if (segmentsEnd == end)
                colour = outOfRange(range.minCurrent, range.maxCurrent) ? kRed : kBlue;
            else if (segmentsEnd > first) {
                const LogSummary::Range r = m_summary.query(log, first, segmentsEnd);
                colour = outOfRange(r.minCurrent, r.maxCurrent) ? kRed : kBlue;
            }
        }
        if (end - first >= 2) {
            // Upright, so no pixel strays into a neighbour column; a flat column gets a short
            // level stroke, as a line of no length would land on the rounded row instead.
            const double top = yOf(range.maxValue, scale);
            const double bottom = yOf(range.minValue, scale);
            const QLineF stroke = top == bottom ? QLineF(column + 0.25, top, column + 0.75, top)
                                                : QLineF(column + 0.5, top, column + 0.5, bottom);
            m_lines.push_back({colour, 1, stroke});
        }
        if (end < n) {
            // The segment into the next column, as two upright pieces split where it
            // crosses the column edge. The rasteriser works on coordinates cut to 1/64
            // pixel, which moves the crossing of a steep segment a long way: split the
            // same way (a pixel row off at most).
            columnJoin(cached, log, end);
            QRgb joinColour = kBlue;
            if (options.errorsInRed) {
                const double c = cached.joinCurrent;
                joinColour = outOfRange(c, c) ? kRed : kBlue;
            }
            auto cut = [](double v) { return std::floor(v * 64) / 64; };
            const double xa = cut(xOf(end - 1)), xb = cut(xOf(end));
            const double ya = yOf(cached.joinFrom, scale);
            const double yb = yOf(cached.joinTo, scale);
            const double ym = ya + (yb - ya) * (column + 1 - xa) / (xb - xa);
            constexpr double kShortest = 1.0 / 32;
            if (std::fabs(ym - ya) >= kShortest)
                m_lines.push_back({joinColour, 1, QLineF(column + 0.5, ya, column + 0.5, ym)});
            if (std::fabs(yb - ym) >= kShortest)
                m_lines.push_back({joinColour, 1, QLineF(column + 1.5, ym, column + 1.5, yb)});
        }
        first = end;
    }
}
