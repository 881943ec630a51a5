/*
 * Turns OLE date numbers into 8-bit date and time text, keeping the last date and the last time of
 * day so that a run of nearby stamps mostly copies finished text. The constructor splits the
 * locale's pattern into date and time, compiles the time part into tokens and checks the result,
 * which settles the path that append takes for the life of the object. Since append updates those
 * two cached texts, one object serves one thread at a time.
 */
#include "recorder/StampText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

// Day 0 of an OLE date: 2.5 is noon on 1 January 1900.
const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

std::string bytesOf(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Takes values from 0 to 99 only, as it writes at most two digits: 7 gives "7" with digits 1 and
// "07" with digits 2, while 12 gives "12" with either.
void appendNumber(std::string &out, int value, int digits)
{
    if (digits == 2 || value >= 10)
        out += char('0' + value / 10);
    out += char('0' + value % 10);
}

} // namespace

StampText::StampText(const QLocale &locale)
    : m_locale(locale), m_format(generalDateFormat(locale))
{
    const QString prefix = m_format.date + QLatin1Char(' ');
    if (m_format.dateTime.startsWith(prefix)) {
        m_timeFormat = m_format.dateTime.mid(prefix.size());
        m_split = true;
    }
    m_fastTime = m_split && parseTime(m_timeFormat);
    // The first check covers the tokens and the split together. If it fails, the tokens are given
    // up and the second check judges the split alone; if that fails too, every stamp goes through
    // slowText.
    if (!verify()) {
        m_fastTime = false;
        m_split = m_split && verify();
    }
}

// Reads a Qt time pattern the way QLocale does (quotes, repeat counts, the AM/PM forms).
// Letters it does not know, and milliseconds, leave the pattern to QLocale.
bool StampText::parseTime(const QString &format)
{
    // The digits appendNumber writes are ASCII, so a locale with other digits can't use the
    // tokens.
    if (m_locale.zeroDigit() != QLatin1String("0"))
        return false;
    m_tokens.clear();
    bool amPm = false;
    // Joins neighbouring literals into one token, so appendTime has fewer steps per stamp.
    auto literal = [&](const QString &text) {
        if (!m_tokens.empty() && m_tokens.back().kind == Token::Kind::Literal)
            m_tokens.back().text += bytesOf(text);
        else
            m_tokens.push_back({Token::Kind::Literal, 1, bytesOf(text), {}, {}});
    };
    const qsizetype size = format.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            ++i;
            if (i < size && format[i] == QLatin1Char('\'')) {
                literal(QStringLiteral("'"));
                ++i;
                continue;
            }
            // Inside quotes a doubled quote stands for one apostrophe, so 'o''clock' yields
            // o'clock. A quote that is never closed runs to the end of the pattern.
            QString text;
            while (i < size) {
                if (format[i] == QLatin1Char('\'')) {
                    if (i + 1 < size && format[i + 1] == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    break;
                }
                text += format[i++];
            }
            if (i < size)
                ++i;
            literal(text);
            continue;
        }
        qsizetype repeat = 1;
        while (i + repeat < size && format[i + repeat] == c)
            ++repeat;
        const char16_t u = c.unicode();
        if (u == 'h' || u == 'H' || u == 'm' || u == 's') {
            // The cut count is also what i advances by, so "hhh" becomes a two-digit hour followed
            // by a one-digit hour.
            repeat = std::min<qsizetype>(repeat, 2);
            const Token::Kind kind = u == 'h'   ? Token::Kind::Hour12
                                     : u == 'H' ? Token::Kind::Hour24
                                     : u == 'm' ? Token::Kind::Minute
                                                : Token::Kind::Second;
            m_tokens.push_back({kind, int(repeat), {}, {}, {}});
        } else if (u == 'a' || u == 'A') {
            amPm = true;
            repeat = 1;
            QChar next;
            if (i + 1 < size && (format[i + 1] == QLatin1Char('p') || format[i + 1] == QLatin1Char('P'))) {
                next = format[i + 1];
                repeat = 2;
            }
            QString am = m_locale.amText();
            QString pm = m_locale.pmText();
            // "A" and "AP" give capitals, "a" and "ap" small letters; a mixed pair such as "Ap"
            // keeps the locale's own spelling.
            if (u == 'A' && (repeat == 1 || next == QLatin1Char('P'))) {
                am = am.toUpper();
                pm = pm.toUpper();
            } else if (u == 'a' && (repeat == 1 || next == QLatin1Char('p'))) {
                am = am.toLower();
                pm = pm.toLower();
            }
            m_tokens.push_back({Token::Kind::AmPm, 1, {}, bytesOf(am), bytesOf(pm)});
        } else if (c.isLetter()) {
            // The tokens gathered so far stay behind, but nothing reads them while m_fastTime is
            // false.
            return false;
        } else {
            literal(QString(repeat, c));
        }
        i += repeat;
    }
    // "h" counts 1..12 only where the pattern shows AM/PM.
    if (!amPm) {
        for (Token &t : m_tokens) {
            if (t.kind == Token::Kind::Hour12)
                t.kind = Token::Kind::Hour24;
        }
    }
    return true;
}

void StampText::appendTime(std::string &out, int secondOfDay) const
{
    // Expects 0 to 86399. For example, 50707 gives hour 14, minute 5 and second 7.
    const int hour = secondOfDay / 3600;
    const int minute = secondOfDay / 60 % 60;
    const int second = secondOfDay % 60;
    for (const Token &t : m_tokens) {
        switch (t.kind) {
        case Token::Kind::Literal:
            out += t.text;
            break;
        case Token::Kind::Hour12:
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            appendNumber(out, hour % 12 == 0 ? 12 : hour % 12, t.digits);
            break;
        case Token::Kind::Hour24:
            appendNumber(out, hour, t.digits);
            break;
        case Token::Kind::Minute:
            appendNumber(out, minute, t.digits);
            break;
        case Token::Kind::Second:
            appendNumber(out, second, t.digits);
            break;
        case Token::Kind::AmPm:
            out += hour < 12 ? t.am : t.pm;
            break;
        }
    }
}

// Both paths against the locale itself, for every hour and the edges of minutes and
// seconds, then a whole stamp against formatGeneralDate.
bool StampText::verify() const
{
    if (!m_split)
        return true;
    static const int kMinuteSecond[][2] = {{0, 0}, {0, 1}, {5, 9}, {10, 10}, {59, 59}};
    for (int hour = 0; hour < 24; ++hour) {
        for (const auto &ms : kMinuteSecond) {
            const QTime time(hour, ms[0], ms[1]);
            const std::string expected = bytesOf(m_locale.toString(time, m_timeFormat));
            if (m_fastTime) {
                std::string got;
                appendTime(got, time.msecsSinceStartOfDay() / 1000);
                if (got != expected)
                    return false;
            }
            const QDate date(2026, 12, 21);
            const std::string whole =
                bytesOf(formatGeneralDate(QDateTime(date, time), m_locale));
            // Midnight is left out of this comparison because append writes the bare date there,
            // without a space and time.
            if (ms[0] + ms[1] + hour > 0 &&
                whole != bytesOf(m_locale.toString(date, m_format.date)) + ' ' + expected)
                return false;
        }
    }
    return true;
}

std::string StampText::slowText(double oleDate) const
{
    return bytesOf(formatGeneralDate(fromOleDate(oleDate), m_locale));
}

void StampText::append(std::string &out, double oleDate)
{
    // The day and time of day exactly as fromOleDate takes them apart.
    if (!m_split || !std::isfinite(oleDate) || oleDate < -657434.0 || oleDate >= 2958466.0) {
        out += slowText(oleDate);
        return;
    }
    const double whole = std::trunc(oleDate);
    qint64 day = qint64(whole);
    // The fraction counts forward from the day even for negative dates: -1.25 is day -1 plus
    // 21600000 ms, so 06:00 on 29 December 1899.
    qint64 ms = std::llround(std::fabs(oleDate - whole) * kMsPerDay);
    // Rounding can fill the whole day: 2.999999999999 gives 86400000 ms, which becomes day 3 at 0
    // ms. Without the carry the time would lie outside the day.
    if (ms >= qint64(kMsPerDay)) {
        ms = 0;
        day += 1;
    }
    // Day -1 is a real date, so m_day's starting value can't mark an empty cache; m_haveDay does.
    if (!m_haveDay || day != m_day) {
        m_date = bytesOf(m_locale.toString(kOleEpoch.addDays(day), m_format.date));
        m_day = day;
        m_haveDay = true;
        m_timeKey = -1;
    }
    out += m_date;
    if (ms < 1000)
        return; // midnight to the second: the date alone
    // At least 1000 ms remain here, so the key is never the -1 that marks an empty time cache. On
    // the fast path, stamps 14:05:07.100 and 14:05:07.900 share one key and one text.
    const qint64 key = m_fastTime ? ms / 1000 : ms;
    if (key != m_timeKey) {
        m_time.clear();
        if (m_fastTime)
            appendTime(m_time, int(key));
        else
            m_time = bytesOf(m_locale.toString(QTime::fromMSecsSinceStartOfDay(int(ms)),
                                               m_timeFormat));
        m_timeKey = key;
    }
    out += ' ';
    out += m_time;
}
