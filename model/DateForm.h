#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Time stamps are kept as OLE Automation dates: days since 30 December 1899 in local
// wall-clock time, the fraction being the time of day. Before the epoch the integer part
// counts back while the fraction still runs forward (-1.25 is 29 Dec 1899, 06:00).

// Day 0 of the OLE dates.
QDate oleEpoch();

double toOleDate(const QDateTime &localTime);

// Inverse of toOleDate, exact to the millisecond. Invalid for values outside the years
// 100..9999 or not finite.
QDateTime fromOleDate(double oleDate);

// The locale's general date: short date, a blank, long time, with a four-digit year and
// without a time zone ("12/21/2026 2:03:07 PM" in en_US, "21.12.2026 14:03:07" in de_DE).
// The C locale, which has no regional forms of its own, gives ISO "2026-12-21 14:03:07".
// A time of day that is midnight to the second gives the date alone. The text carries no
// zone, no brackets or separators that were left around one, and no pattern letter that Qt
// cannot write (see generalTimeFormat), and QLocale::toDateTime with generalDateFormat's
// dateTime reads it back to the second wherever Qt's own parser copes with the locale's
// digits and AM/PM texts.
QString formatGeneralDate(const QDateTime &localTime, const QLocale &locale);

// The format string formatGeneralDate uses for a time of day other than midnight; work that
// formats many stamps asks for it once. dateTime is always date + ' ' + the time pattern.
struct GeneralDateFormat
{
    QString date;     // the date alone
    QString dateTime; // date, blank, time
};
GeneralDateFormat generalDateFormat(const QLocale &locale);

// The time part of the general date, made from a locale's long time pattern: the zone ('t'
// outside quotes) goes together with the brackets that wrap it ("H:mm:ss (t)", "[t]", "（t）")
// and the blanks and separator that set it apart ("h:mm:ss AP, t", "t HH:mm:ss"); a full stop
// that abbreviates a word stays ("H:mm:ss 'ч'. t" gives "H:mm:ss 'ч'."). A day period ('B',
// 'b'), which Qt 6.4 prints as the bare letter, becomes the AM/PM field of shortTime
// ("AP", "ap") or goes where shortTime has none; an 'h' left without AM/PM counts 0..23, as
// in QLocale. Quoted text stays as written; blanks outside quotes collapse to one and none
// lead or trail.
QString generalTimeFormat(const QString &longTime, const QString &shortTime);
