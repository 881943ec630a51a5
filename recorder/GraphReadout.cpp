#include "recorder/GraphReadout.h"

#include "model/DateForm.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"

#include <algorithm>
#include <cmath>

GraphReadout::GraphReadout(qint64 samples, bool fullRange)
    : m_samples(std::max<qint64>(samples, 0)), m_placing(TrendGraph::placing(samples, fullRange))
{
}

std::optional<qint64> GraphReadout::sampleAt(double x) const
{
    const qint64 first = m_placing.first;
    const qint64 last = m_samples - 1;
    if (last < first || !std::isfinite(x) || x < xOf(first) || x >= xOf(last) + m_placing.step)
        return std::nullopt;
    // A first guess by division, put right against xOf itself: the picture places samples
    // with it, and the quotient can land a sample off at a boundary.
    const double guess = std::floor((x - TrendGraph::kLeft) / m_placing.step);
    qint64 i = std::clamp<qint64>(first + qint64(guess), first, last);
    while (i > first && xOf(i) > x)
        --i;
    while (i < last && xOf(i + 1) <= x)
        ++i;
    return i;
}

QString GraphReadout::stampText(double oleDate, const QLocale &locale)
{
    const QDateTime time = fromOleDate(oleDate);
    return time.isValid() ? formatGeneralDate(time, locale) : formatGeneral(oleDate, locale);
}

QString GraphReadout::text(qint64 sample, const LogLine &line, const QLocale &locale)
{
    return QStringLiteral("Sample %1\n%2\nA/D value: %3\nCurrent: %4 mA\nValue: %5 %6")
        .arg(QString::number(sample), stampText(line.aTimeStamp, locale),
             QString::number(line.aBinaryValue), formatGeneral(line.aAnalogvalue, locale),
             formatGeneral(line.aRealValue, locale), line.aUnit)
        .trimmed();
}
