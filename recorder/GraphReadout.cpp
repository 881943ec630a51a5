/*
 * Converts between x positions and sample numbers for one placing of the graph, and words a single
 * sample as text. The constructor raises a negative count to 0, so an empty log has -1 as its last
 * index. A span of 0 or less sets no right edge; otherwise that edge is exclusive in each lookup.
 */
#include "recorder/GraphReadout.h"

#include "model/DateForm.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"

#include <algorithm>
#include <cmath>

GraphReadout::GraphReadout(qint64 samples, const TrendGraph::Placing &placing)
    : m_samples(std::max<qint64>(samples, 0)), m_placing(placing)
{
}

namespace {

double rightEdge(const TrendGraph::Placing &placing)
{
    return TrendGraph::kLeft + placing.span;
}

} // namespace

bool GraphReadout::shows(qint64 sample) const
{
    if (sample < firstShown() || sample >= m_samples)
        return false;
    return m_placing.span <= 0 || xOf(sample) < rightEdge(m_placing);
}

qint64 GraphReadout::lastShown() const
{
    if (m_placing.span <= 0 || !(m_placing.step > 0))
        return m_samples - 1;
    // With origin 10, span 100 and step 8 this is ceil(22.5) - 1 = 22; a sample starting exactly
    // on the right edge is left out, as in shows().
    const double end = std::ceil(m_placing.origin + m_placing.span / m_placing.step) - 1;
    // Compared as doubles first, so a huge quotient is never cast to qint64.
    return end < double(m_samples - 1) ? std::max<qint64>(qint64(end), -1) : m_samples - 1;
}

std::optional<qint64> GraphReadout::sampleAt(double x) const
{
    const qint64 first = firstShown();
    const qint64 last = m_samples - 1;
    if (last < first || !std::isfinite(x) || !(m_placing.step > 0))
        return std::nullopt;
    if (m_placing.span > 0 ? x < TrendGraph::kLeft || x >= rightEdge(m_placing) : x < xOf(first))
        return std::nullopt;
    if (x >= xOf(last) + m_placing.step)
        return std::nullopt;
    // A first guess by division, put right against xOf itself: the picture places samples
    // with it, and the quotient can land a sample off at a boundary.
    const double guess = std::floor((x - TrendGraph::kLeft) / m_placing.step + m_placing.origin);
    // Clamping before the cast keeps it in range; the integer clamp catches double(last) rounding
    // up past last.
    qint64 i = std::clamp<qint64>(qint64(std::clamp<double>(guess, double(first), double(last))),
                                  first, last);
    while (i > first && xOf(i) > x)
        --i;
    while (i < last && xOf(i + 1) <= x)
        ++i;
    // Still true when x lies before the first shown sample's step.
    if (xOf(i) > x)
        return std::nullopt;
    return i;
}

QString GraphReadout::stampText(double oleDate, const QLocale &locale)
{
    const QDateTime time = fromOleDate(oleDate);
    return time.isValid() ? formatGeneralDate(time, locale) : formatGeneral(oleDate, locale);
}

QString GraphReadout::text(qint64 sample, const LogLine &line, const QLocale &locale)
{
    // One arg() call fills all places in a single pass, so a percent sign in the unit is not taken
    // for a placeholder.
    return QStringLiteral("Sample %1\n%2\nA/D value: %3\nCurrent: %4 mA\nValue: %5 %6")
        .arg(QString::number(sample), stampText(line.aTimeStamp, locale),
             QString::number(line.aBinaryValue), formatGeneral(line.aAnalogvalue, locale),
             formatGeneral(line.aRealValue, locale), line.aUnit)
        .trimmed();
}
