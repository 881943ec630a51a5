/*
 * Turns OLE dates, days with the time of day as their fraction, into text in the locale's general
 * form or an ISO form with the UTC offset. The constructor picks the quickest path that verify()
 * finds equal to the locale's own output: time pieces built here, QLocale for the time alone, or
 * formatGeneralDate for the whole stamp. text() then reuses the last date, minute and text where
 * it can. It also keeps m_heldFrom and m_heldTo, the stamps from the first up to but not including
 * the second that give the same text; equal values mean none. The returned view looks into m_text,
 * so the next call changes it.
 */
#include "core/StampText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kLastDay = 2958466.0; // 1 Jan 10000

std::string bytesOf(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Takes 0 to 99. With one digit asked for, 7 gives "7" and 12 still gives "12"; with two, 7 gives
// "07".
void appendNumber(std::string &out, int value, int digits)
{
    if (digits == 2 || value >= 10)
        out += char('0' + value / 10);
    out += char('0' + value % 10);
}

} // namespace

StampText::StampText(const QLocale &locale, StampForm form)
    : m_locale(locale), m_iso(form == StampForm::Iso), m_format(generalDateFormat(locale))
{
    const QString prefix = m_format.date + QLatin1Char(' ');
    // Date and time can be formatted apart only where the general format is the date format, a
    // space and the rest; that rest becomes the time pattern.
    if (m_format.dateTime.startsWith(prefix)) {
        m_timeFormat = m_format.dateTime.mid(prefix.size());
        m_split = true;
    }
    m_fastTime = m_split && parseTime(m_timeFormat);
    // A failure first gives up the fast time and tests again with QLocale formatting the time. If
    // that differs too, the split goes as well and text() leaves each stamp to formatGeneralDate.
    if (!verify()) {
        m_fastTime = false;
        m_split = m_split && verify();
    }
    m_text.reserve(128);
}

// Reads a Qt time pattern the way QLocale does (quotes, repeat counts, the AM/PM forms).
// Letters it does not know, and milliseconds, leave the pattern to QLocale.
bool StampText::parseTime(const QString &format)
{
    // appendNumber writes ASCII digits, so a locale with digits of its own stays with QLocale.
    if (m_locale.zeroDigit() != QLatin1String("0"))
        return false;
    m_tokens.clear();
    bool amPm = false;
    auto literal = [&](const QString &text) {
        if (!m_tokens.empty() && m_tokens.back().kind == Token::Kind::Literal)
            m_tokens.back().text += bytesOf(text);
        else
            m_tokens.push_back({Token::Kind::Literal, 1, bytesOf(text), {}, {}});
    };
    const qsizetype size = format.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = format[i];
        // Two quotes in a row stand for one, inside quoted text or out: 'o''clock' gives o'clock.
        // A quote that is not closed takes the rest of the pattern.
        if (c == QLatin1Char('\'')) {
            ++i;
            if (i < size && format[i] == QLatin1Char('\'')) {
                literal(QStringLiteral("'"));
                ++i;
                continue;
            }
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
            // Longer runs are split: "hhh" is read as "hh" and then "h", because i moves on by the
            // capped count only.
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
            if (i + 1 < size &&
                (format[i + 1] == QLatin1Char('p') || format[i + 1] == QLatin1Char('P'))) {
                next = format[i + 1];
                repeat = 2;
            }
            QString am = m_locale.amText();
            QString pm = m_locale.pmText();
            // "A" and "AP" give capitals, "a" and "ap" small letters; the mixed "Ap" and "aP" keep
            // the locale's own spelling.
            if (u == 'A' && (repeat == 1 || next == QLatin1Char('P'))) {
                am = am.toUpper();
                pm = pm.toUpper();
            } else if (u == 'a' && (repeat == 1 || next == QLatin1Char('p'))) {
                am = am.toLower();
                pm = pm.toLower();
            }
            m_tokens.push_back({Token::Kind::AmPm, 1, {}, bytesOf(am), bytesOf(pm)});
        } else if (c.isLetter()) {
            return false;
        } else {
            literal(QString(repeat, c));
        }
        i += repeat;
    }
    // "h" counts 1..12 only where the pattern shows AM/PM.
    if (!amPm) {
        // So "h:mm" shows 15:00 as "15:00", while "h:mm AP" shows it as "3:00 PM" in an English
        // locale. This waits for the end of the pattern since the marker may come after the hour.
        for (Token &t : m_tokens) {
            if (t.kind == Token::Kind::Hour12)
                t.kind = Token::Kind::Hour24;
        }
    }
    return true;
}

// Renders all but the seconds, cutting the text where they belong. For "HH:mm:ss" at 12:34 the
// pieces are "12:34:" with two second digits to follow, and an empty one for whatever comes after.
void StampText::buildMinute(int minuteOfDay)
{
    const int hour = minuteOfDay / 60;
    const int minute = minuteOfDay % 60;
    m_pieces.assign(1, Piece{});
    for (const Token &t : m_tokens) {
        std::string &out = m_pieces.back().text;
        switch (t.kind) {
        case Token::Kind::Literal:
            out += t.text;
            break;
        case Token::Kind::Hour12:
            // Hours 0 and 12 both show as 12.
            appendNumber(out, hour % 12 == 0 ? 12 : hour % 12, t.digits);
            break;
        case Token::Kind::Hour24:
            appendNumber(out, hour, t.digits);
            break;
        case Token::Kind::Minute:
            appendNumber(out, minute, t.digits);
            break;
        case Token::Kind::Second:
            m_pieces.back().secondDigits = t.digits;
            m_pieces.push_back({});
            break;
        case Token::Kind::AmPm:
            out += hour < 12 ? t.am : t.pm;
            break;
        }
    }
    m_minute = minuteOfDay;
}

void StampText::appendTime(std::string &out, int secondOfDay) const
{
    // Only the seconds are taken from the argument; hour and minute come from m_pieces, so
    // buildMinute must have run for this minute.
    const int second = secondOfDay % 60;
    for (const Piece &p : m_pieces) {
        out += p.text;
        if (p.secondDigits)
            appendNumber(out, second, p.secondDigits);
    }
}

// Finds the byte offsets in m_text where second digits will stand, for text() to overwrite later.
// With `timeStart` 11 and a first piece "12:34:", they stand at 17. A one-digit seconds field
// leaves no offsets, since going from 9 to 10 changes the length and the text must be built anew.
void StampText::noteSeconds(std::size_t timeStart)
{
    m_secondAt.clear();
    m_showsSeconds = false;
    std::size_t at = timeStart;
    for (const Piece &p : m_pieces) {
        at += p.text.size();
        if (p.secondDigits)
            m_showsSeconds = true;
        if (p.secondDigits == 1) {
            m_secondAt.clear();
            return;
        }
        if (p.secondDigits == 2) {
            m_secondAt.push_back(at);
            at += 2;
        }
    }
}

// Both paths against the locale itself, for every hour and the edges of minutes and
// seconds, then a whole stamp against formatGeneralDate.
bool StampText::verify()
{
    if (!m_split)
        return true;
    static const int kMinuteSecond[][2] = {{0, 0}, {0, 1}, {5, 9}, {10, 10}, {59, 59}};
    const QDate date(2026, 12, 21);
    const std::string dateText = bytesOf(m_locale.toString(date, m_format.date));
    for (int hour = 0; hour < 24; ++hour) {
        for (const auto &ms : kMinuteSecond) {
            const QTime time(hour, ms[0], ms[1]);
            const std::string expected = bytesOf(m_locale.toString(time, m_timeFormat));
            if (m_fastTime) {
                buildMinute(hour * 60 + ms[0]);
                std::string got;
                appendTime(got, time.msecsSinceStartOfDay() / 1000);
                if (got != expected)
                    return false;
            }
            const std::string whole = bytesOf(formatGeneralDate(QDateTime(date, time), m_locale));
            // Midnight is left out of the whole-stamp comparison, as text() shows the date alone
            // there.
            if (hour + ms[0] + ms[1] > 0 && whole != dateText + ' ' + expected)
                return false;
        }
    }
    // Drops the claim on the pieces left by the last test time, so the first real stamp builds its
    // own minute.
    m_minute = -1;
    return true;
}

void StampText::setDay(qint64 day)
{
    m_date = bytesOf(m_locale.toString(oleEpoch().addDays(day), m_format.date));
    m_day = day;
    m_haveDay = true;
}

// The least stamp of the day whose milliseconds, taken as text() takes them, reach `ms`
// (at most a day's). They only grow with the stamp, so a guess is moved an ulp at a time.
double StampText::firstStampReaching(qint64 day, qint64 ms)
{
    const double start = double(day);
    // llround(fabs(stamp - start) * kMsPerDay) >= ms, for a stamp from start on: the product
    // is not negative, and taking its whole part off is exact.
    auto reaches = [&](double stamp) {
        const double v = (stamp - start) * kMsPerDay;
        const qint64 whole = qint64(v);
        // Rounds halves up, as llround does for values that are not negative: 999.4 gives 999 and
        // 999.5 gives 1000.
        return whole + (v - double(whole) >= 0.5 ? 1 : 0) >= ms;
    };
    auto step = [](double stamp, int by) {
        // Neighbouring positive doubles have neighbouring bit patterns, so adding 1 or -1 to the
        // bits moves by one ulp. The `stamp > start` test below keeps a step down from going under
        // zero.
        return std::bit_cast<double>(std::bit_cast<quint64>(stamp) + quint64(qint64(by)));
    };
    double stamp = std::clamp(start + (double(ms) - 0.5) * (1 / kMsPerDay), start, start + 1);
    // Goes down until a stamp falls short or the day's start is reached, then up to the first that
    // reaches `ms`. Whichever side the guess lay on, the result is the least one.
    while (stamp > start && reaches(stamp))
        stamp = step(stamp, -1);
    while (!reaches(stamp))
        stamp = step(stamp, 1);
    return stamp;
}

std::string_view StampText::isoText(double oleDate)
{
    const QDateTime local = fromOleDate(oleDate);
    m_heldTo = m_heldFrom;
    if (!local.isValid()) {
        m_text.clear();
        return m_text;
    }
    // A text holds for its millisecond, as fromOleDate takes it, within the day.
    const double whole = std::trunc(oleDate);
    const qint64 day = qint64(whole);
    const int ms = local.time().msecsSinceStartOfDay();
    // A range is kept only when the local date is the day named by the whole part; otherwise the
    // range stays empty.
    if (!std::signbit(oleDate) && local.date() == oleEpoch().addDays(day)) {
        m_heldFrom = oleDate;
        m_heldTo = firstStampReaching(day, ms + 1);
    }
    const int offset = local.offsetFromUtc() / 60;
    // The sign is written apart from the digits: an offset of -90 minutes gives "-01:30", where
    // dividing -90 itself would put a minus into both numbers.
    const int minutes = offset < 0 ? -offset : offset;
    const QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                         QLatin1Char(offset < 0 ? '-' : '+') +
                         QStringLiteral("%1:%2")
                             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    m_text = text.toStdString();
    return m_text;
}

std::string_view StampText::text(double oleDate)
{
    if (m_iso)
        return isoText(oleDate);
    if (!m_split || !std::isfinite(oleDate) || oleDate < -657434.0 || oleDate >= kLastDay) {
        // m_text no longer belongs to the remembered day and time, so the next stamp must not
        // build on it.
        m_haveKey = false;
        m_heldTo = m_heldFrom;
        m_text = bytesOf(formatGeneralDate(fromOleDate(oleDate), m_locale));
        return m_text;
    }
    // The day and time of day exactly as fromOleDate takes them apart.
    const double whole = std::trunc(oleDate);
    qint64 day = qint64(whole);
    // The fraction counts forward from midnight even for negative stamps: -1.25 is day -1 with
    // 0.25 of a day, 21600000 ms or 06:00.
    int ms = int(std::llround(std::fabs(oleDate - whole) * kMsPerDay));
    // A fraction just below 1 can round to a full day: 0.9999999999 gives 86400000 ms, which is
    // midnight of day 1.
    if (ms >= int(kMsPerDay)) {
        ms = 0;
        day += 1;
    }
    if (ms < 1000)
        ms = 0; // midnight to the second: the date alone
    // The stamps held to give this text: from this one on up to the next second for the date
    // alone or the fast time, the next millisecond for QLocale's. Never the stamps that step
    // to the next day, nor negative ones, whose time runs back.
    if (std::signbit(oleDate) || day != qint64(whole)) {
        m_heldTo = m_heldFrom;
    } else {
        // With the fast time, 5432 ms holds up to 6000; with QLocale's it holds only up to 5433.
        m_heldFrom = oleDate;
        m_heldTo =
            firstStampReaching(day, ms == 0 || m_fastTime ? ms / 1000 * 1000 + 1000 : ms + 1);
    }

    if (m_haveKey && day == m_keyDay) {
        if (!m_fastTime && ms == m_keyMs)
            return m_text;
        // Later in the minute of the text at hand: at most the seconds' digits change.
        if (m_fastTime && ms > 0 && m_keyMs > 0 && ms >= m_minuteStart &&
            ms < m_minuteStart + 60000) {
            const int second = (ms - m_minuteStart) / 1000;
            // An unchanged second, or a pattern without seconds, leaves the text as it is.
            if (second == m_second || !m_showsSeconds)
                return m_text;
            if (!m_secondAt.empty()) {
                // At 45247000 ms in the minute starting at 45240000 (12:34), the second is 7 and
                // "07" is written in place.
                for (const std::size_t at : m_secondAt) {
                    m_text[at] = char('0' + second / 10);
                    m_text[at + 1] = char('0' + second % 10);
                }
                m_second = second;
                m_keyMs = ms;
                return m_text;
            }
        }
    }

    if (!m_haveDay || day != m_day)
        setDay(day);
    m_text.assign(m_date);
    m_secondAt.clear();
    m_second = -1;
    if (ms > 0) {
        m_text += ' ';
        if (m_fastTime) {
            const int secondOfDay = ms / 1000;
            // Pieces depend on the minute of the day, not the date, so they carry over to another
            // day.
            if (secondOfDay / 60 != m_minute)
                buildMinute(secondOfDay / 60);
            m_minuteStart = secondOfDay / 60 * 60000;
            m_second = secondOfDay % 60;
            // Must come before appendTime: the size of m_text is still the place where the time
            // begins.
            noteSeconds(m_text.size());
            appendTime(m_text, secondOfDay);
        } else {
            m_text += bytesOf(m_locale.toString(QTime::fromMSecsSinceStartOfDay(ms), m_timeFormat));
        }
    }
    m_haveKey = true;
    m_keyDay = day;
    m_keyMs = ms;
    return m_text;
}
