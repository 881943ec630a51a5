/*
 * Converts between date-times and OLE dates, and builds the general date pattern of a locale.
 * splitPattern cuts a time pattern into pieces, generalTimeFormat edits those pieces to drop the
 * zone and replace the day period, and generalDateFormat puts the result behind the short date
 * with its year widened. formatGeneralDate then picks the pattern with or without the time.
 * Nothing is cached, so each call for a format takes the locale's patterns apart again.
 */
#include "model/DateForm.h"

#include <QList>

#include <cmath>

namespace {

constexpr double kMsPerDay = 86400000.0;

// A Qt date/time pattern taken apart the way QLocale reads it: runs of one ASCII letter are
// fields, quoted text is kept exactly as written, everything else is plain literal text.
struct PatternPiece
{
    enum class Kind
    {
        Field,
        Quoted,
        Plain
    } kind;
    QString text;
};

// ASCII only, unlike QChar::isLetter: an unquoted Cyrillic letter is literal text, not a field.
bool isPatternLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The pieces cover the pattern without gaps, so their texts joined give it back: "H:mm 'h'"
// becomes H, a colon, mm, a blank and 'h' with its quotes.
QList<PatternPiece> splitPattern(const QString &format)
{
    QList<PatternPiece> pieces;
    const qsizetype size = format.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        PatternPiece::Kind kind = PatternPiece::Kind::Plain;
        if (c == QLatin1Char('\'')) {
            kind = PatternPiece::Kind::Quoted;
            if (end < size && format[end] == QLatin1Char('\'')) {
                ++end; // '' is a quote of its own
            } else {
                while (end < size) {
                    if (format[end] == QLatin1Char('\'')) {
                        // A doubled quote inside quoted text stands for one quote and does not end
                        // it. Without a closing quote the piece runs to the end of the pattern.
                        if (end + 1 < size && format[end + 1] == QLatin1Char('\'')) {
                            end += 2;
                            continue;
                        }
                        ++end;
                        break;
                    }
                    ++end;
                }
            }
        } else if (isPatternLetter(c)) {
            kind = PatternPiece::Kind::Field;
            // Only the same letter extends a run, so "AP" comes out as two fields, A and P, which
            // amPmField joins again.
            while (end < size && format[end] == c)
                ++end;
        } else {
            while (end < size && format[end] != QLatin1Char('\'') && !isPatternLetter(format[end]))
                ++end;
        }
        pieces.append({kind, format.mid(i, end - i)});
        i = end;
    }
    return pieces;
}

bool isField(const PatternPiece &p, char16_t letter)
{
    return p.kind == PatternPiece::Kind::Field && p.text.front() == QChar(letter);
}

// The AM/PM field of a pattern as written there ("AP", "ap", "A"), or empty.
QString amPmField(const QList<PatternPiece> &pieces)
{
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!isField(pieces[i], u'a') && !isField(pieces[i], u'A'))
            continue;
        // Only the first letter of the run is taken, and a P counts only when it follows directly.
        // The case is kept, since it decides the case of the printed text.
        QString field = pieces[i].text.left(1);
        if (i + 1 < pieces.size() && (isField(pieces[i + 1], u'p') || isField(pieces[i + 1], u'P')))
            field += pieces[i + 1].text.front();
        return field;
    }
    return {};
}

bool isOpeningBracket(QChar c, QChar *closing)
{
    static const char16_t kPairs[][2] = {{u'(', u')'},           {u'[', u']'},
                                         {u'{', u'}'},           {u'\uff08', u'\uff09'},
                                         {u'\uff3b', u'\uff3d'}, {u'\u3010', u'\u3011'},
                                         {u'\u3014', u'\u3015'}};
    for (const auto &pair : kPairs) {
        if (c == QChar(pair[0])) {
            *closing = QChar(pair[1]);
            return true;
        }
    }
    return false;
}

// Takes the brackets that wrap a removed field out of the plain text around it.
void dropBrackets(QString &before, QString &after)
{
    // Blanks between the bracket and the field are skipped, so "( t )" is recognised as well.
    qsizetype open = before.size();
    while (open > 0 && before[open - 1].isSpace())
        --open;
    qsizetype close = 0;
    while (close < after.size() && after[close].isSpace())
        ++close;
    QChar closing;
    // Both sides must hold a matching pair, otherwise neither text changes: "(t]" keeps its
    // brackets.
    if (open == 0 || close == after.size() || !isOpeningBracket(before[open - 1], &closing) ||
        after[close] != closing)
        return;
    // The blanks between bracket and field go too: " (" before and ")" after leave " " and an
    // empty text.
    before.truncate(open - 1);
    after.remove(0, close + 1);
}

bool isSeparator(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}

// A full stop right after a word abbreviates it ("14:03:07 ч."), so it is no separator.
bool endsAbbreviation(const QString &text, const PatternPiece &before)
{
    if (!text.endsWith(QLatin1Char('.')))
        return false;
    if (text.size() > 1)
        return text[text.size() - 2].isLetter();
    // The stop stands alone, so the word can only be in the quoted piece before it. Its last
    // character is the closing quote, hence the look at the one before that; a size above 2 means
    // there is text between the quotes.
    return before.kind == PatternPiece::Kind::Quoted && before.text.size() > 2 &&
           before.text[before.text.size() - 2].isLetter();
}

// Widens a lone two-digit year ("yy") to four digits.
QString withFullYear(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            // A doubled quote flips the state twice and so leaves it as it was.
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted && c == QLatin1Char('y')) {
            qsizetype run = 0;
            while (i + run < format.size() && format[i + run] == QLatin1Char('y'))
                ++run;
            // Runs of any other length are copied unchanged: "dd.MM.yy" becomes "dd.MM.yyyy",
            // while "yyyy" stays.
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

QString generalTimeFormat(const QString &longTime, const QString &shortTime)
{
    QList<PatternPiece> pieces = splitPattern(longTime);
    const QString amPm = amPmField(splitPattern(shortTime));
    // Qt 6.4 prints a day period as the bare letter.
    for (qsizetype i = 0; i < pieces.size();) {
        if (isField(pieces[i], u'B') || isField(pieces[i], u'b')) {
            if (amPm.isEmpty()) {
                // The next piece moves into slot i, so the index must not advance.
                pieces.removeAt(i);
                continue;
            }
            pieces[i].text = amPm;
        }
        // Removing a day period can leave two plain pieces side by side. They are merged because
        // the zone loop below looks at just one piece on either side.
        if (i > 0 && pieces[i].kind == PatternPiece::Kind::Plain &&
            pieces[i - 1].kind == PatternPiece::Kind::Plain) {
            pieces[i - 1].text += pieces[i].text;
            pieces.removeAt(i);
            continue;
        }
        ++i;
    }
    for (qsizetype i = 0; i < pieces.size();) {
        if (!isField(pieces[i], u't')) {
            ++i;
            continue;
        }
        const bool plainBefore = i > 0 && pieces[i - 1].kind == PatternPiece::Kind::Plain;
        const bool plainAfter =
            i + 1 < pieces.size() && pieces[i + 1].kind == PatternPiece::Kind::Plain;
        QString before = plainBefore ? pieces[i - 1].text : QString();
        QString after = plainAfter ? pieces[i + 1].text : QString();
        dropBrackets(before, after);
        const qsizetype first = plainBefore ? i - 1 : i;
        const qsizetype last = plainAfter ? i + 1 : i;
        // Points into the list, so it has to be used before the pieces are removed below.
        const PatternPiece *left = first > 0 ? &pieces[first - 1] : nullptr;
        const bool right = last + 1 < pieces.size();
        // Between two fields the separator before the zone stays; at either end the one
        // towards the zone goes.
        QString joint;
        if (left && right) {
            // For "h:mm:ss t AP" the blank before the zone stays and the one after it goes,
            // leaving "h:mm:ss AP".
            joint = before.isEmpty() ? after : before;
        } else if (left) {
            joint = before;
            // With the zone last, separators are taken off from the end: ", " in "h:mm:ss AP, t"
            // vanishes completely, but a stop that belongs to a word ends the loop.
            while (!joint.isEmpty() && isSeparator(joint.back()) && !endsAbbreviation(joint, *left))
                joint.chop(1);
        } else {
            joint = after;
            while (!joint.isEmpty() && isSeparator(joint.front()))
                joint.remove(0, 1);
        }
        pieces.remove(first, last - first + 1);
        if (!joint.isEmpty())
            pieces.insert(first, {PatternPiece::Kind::Plain, joint});
        // Goes on at the joint or at whatever followed the zone, so a second zone field is found
        // as well.
        i = first;
    }
    QString out;
    // A blank is only remembered here and written once something follows it, which collapses runs
    // and leaves none at either end.
    bool blank = false;
    for (const PatternPiece &p : pieces) {
        if (p.kind != PatternPiece::Kind::Plain) {
            if (blank && !out.isEmpty())
                out += QLatin1Char(' ');
            blank = false;
            out += p.text;
            continue;
        }
        for (const QChar c : p.text) {
            if (c.isSpace()) {
                blank = true;
                continue;
            }
            if (blank && !out.isEmpty())
                out += QLatin1Char(' ');
            blank = false;
            out += c;
        }
    }
    return out;
}

QDate oleEpoch()
{
    return QDate(1899, 12, 30);
}

double toOleDate(const QDateTime &localTime)
{
    const QDateTime local = localTime.toLocalTime();
    const double days = double(oleEpoch().daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction is subtracted, so the time of day still runs forward: 28 Dec
    // 1899, 18:00 has days -2 and fraction 0.75 and gives -2.75.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime fromOleDate(double oleDate)
{
    // 1 Jan 100 and 31 Dec 9999, the range the classic date type knows.
    if (!std::isfinite(oleDate) || oleDate < -657434.0 || oleDate >= 2958466.0)
        return {};
    const double whole = std::trunc(oleDate);
    qint64 days = qint64(whole);
    // The absolute value undoes the sign used before the epoch: -2.75 gives day -2 and 64800000
    // ms, which is 18:00.
    qint64 ms = std::llround(std::fabs(oleDate - whole) * kMsPerDay);
    // Rounding can reach a full day, which QTime cannot hold. The carry goes forward on both sides
    // of the epoch, because the fraction does too.
    if (ms >= qint64(kMsPerDay)) {
        ms = 0;
        days += 1;
    }
    return QDateTime(oleEpoch().addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

GeneralDateFormat generalDateFormat(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM-dd HH:mm:ss")};
    const QString date = withFullYear(locale.dateFormat(QLocale::ShortFormat)).simplified();
    const QString time = generalTimeFormat(locale.timeFormat(QLocale::LongFormat),
                                           locale.timeFormat(QLocale::ShortFormat));
    return {date, date + QLatin1Char(' ') + time};
}

QString formatGeneralDate(const QDateTime &localTime, const QLocale &locale)
{
    const GeneralDateFormat format = generalDateFormat(locale);
    const QDateTime local = localTime.toLocalTime();
    // The pattern shows no milliseconds, so 00:00:00.999 counts as midnight too.
    const bool midnight = local.time().msecsSinceStartOfDay() < 1000;
    return locale.toString(local, midnight ? format.date : format.dateTime);
}
