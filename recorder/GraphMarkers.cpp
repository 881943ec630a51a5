/*
 * Keeps up to two sample indices, filled in turn by clicks, and words what lies between two log
 * lines. differenceText gets the time from millisecondsBetween, has durationText format it and
 * adds the change in value; none of the three reads the markers, so any two lines will do.
 */
#include "recorder/GraphMarkers.h"

#include "model/DateForm.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"

#include <algorithm>
#include <cmath>

void GraphMarkers::set(qint64 sample)
{
    // The same sample may be set twice; the pair then shows a difference of zero.
    if (m_first && !m_second) {
        m_second = sample;
        return;
    }
    m_first = sample;
    m_second.reset();
}

qint64 GraphMarkers::millisecondsBetween(double fromStamp, double toStamp)
{
    const QDateTime from = fromOleDate(fromStamp);
    const QDateTime to = fromOleDate(toStamp);
    if (from.isValid() && to.isValid())
        return from.msecsTo(to);
    // Not dates any more: their difference in days is all there is.
    const double ms = std::round((toStamp - fromStamp) * 86400000.0);
    // The limits keep the conversion within qint64, and a difference that is not finite counts as
    // 0.
    return std::isfinite(ms) ? qint64(std::clamp(ms, -9.0e15, 9.0e15)) : 0;
}

QString GraphMarkers::durationText(qint64 milliseconds, const QLocale &locale)
{
    const bool negative = milliseconds < 0;
    // Negated as an unsigned number, because the lowest qint64 has no positive counterpart.
    const quint64 total = negative ? quint64(0) - quint64(milliseconds) : quint64(milliseconds);
    const quint64 ms = total % 1000;
    const quint64 seconds = total / 1000;
    const quint64 days = seconds / 86400;
    QString text = negative ? QStringLiteral("-") : QString();
    if (days > 0)
        text += QString::number(days) + QStringLiteral(" d ");
    // 90061005 ms are 90061 seconds: one day, then 25 % 24 = 1 hour, 1 minute and 1 second, which
    // reads "1 d 1:01:01.005" with a point as separator.
    text += QStringLiteral("%1:%2:%3")
                .arg(seconds / 3600 % 24)
                .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (ms > 0)
        text += locale.decimalPoint() + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
    return text;
}

QString GraphMarkers::differenceText(const LogLine &first, const LogLine &second,
                                     const QLocale &locale)
{
    const qint64 ms = millisecondsBetween(first.aTimeStamp, second.aTimeStamp);
    QString text = QStringLiteral("Δt %1   Δ %2")
                       .arg(durationText(ms, locale),
                            formatGeneral(second.aRealValue - first.aRealValue, locale));
    // Samples of one unit as a rule; where the unit changed on the way both are named.
    if (first.aUnit == second.aUnit) {
        if (!second.aUnit.isEmpty())
            text += QLatin1Char(' ') + second.aUnit;
    } else {
        text += QStringLiteral(" (%1 to %2)").arg(first.aUnit, second.aUnit);
    }
    return text;
}
