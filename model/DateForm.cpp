#include "model/DateForm.h"

#include <cmath>

namespace {

const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

// Removes the time zone ('t' outside quotes) from a Qt time format.
QString withoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.simplified();
}

// Widens a lone two-digit year ("yy") to four digits.
QString withFullYear(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted && c == QLatin1Char('y')) {
            qsizetype run = 0;
            while (i + run < format.size() && format[i + run] == QLatin1Char('y'))
                ++run;
            out += QString(run == 2 ? 4 : run, QLatin1Char('y'));
            i += run;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

double toOleDate(const QDateTime &localTime)
{
    const QDateTime local = localTime.toLocalTime();
    const double days = double(kOleEpoch.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime fromOleDate(double oleDate)
{
    // 1 Jan 100 and 31 Dec 9999, the range the classic date type knows.
    if (!std::isfinite(oleDate) || oleDate < -657434.0 || oleDate >= 2958466.0)
        return {};
    const double whole = std::trunc(oleDate);
    qint64 days = qint64(whole);
    qint64 ms = std::llround(std::fabs(oleDate - whole) * kMsPerDay);
    if (ms >= qint64(kMsPerDay)) {
        ms = 0;
        days += 1;
    }
    return QDateTime(kOleEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

GeneralDateFormat generalDateFormat(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM-dd HH:mm:ss")};
    const QString date = withFullYear(locale.dateFormat(QLocale::ShortFormat)).simplified();
    const QString time = withoutZone(locale.timeFormat(QLocale::LongFormat));
    return {date, (date + QLatin1Char(' ') + time).simplified()};
}

QString formatGeneralDate(const QDateTime &localTime, const QLocale &locale)
{
    const GeneralDateFormat format = generalDateFormat(locale);
    const QDateTime local = localTime.toLocalTime();
    const bool midnight = local.time().msecsSinceStartOfDay() < 1000;
    return locale.toString(local, midnight ? format.date : format.dateTime);
}
