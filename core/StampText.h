#pragma once

#include "model/CsvForm.h"
#include "model/DateForm.h"

#include <QLocale>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

// The general date form of OLE time stamps (formatGeneralDate) as 8-bit text, fast enough
// for exports of millions of lines: the date is formatted once per day and the time of day
// from the locale's pattern with plain integer arithmetic, the hours and minutes once per
// minute. The fast path proves itself against the locale when it is built; a pattern it
// does not know, or a locale that writes other digits, goes through QLocale for every new
// time of day instead (same text, slower).
//
// In the ISO form the stamp is "2026-12-31 15:23:04.490+01:00" in every locale: the local
// time to the millisecond and the offset the local zone has then. The stamp carries no
// zone, so in the hour a clock set back repeats, both passes of it get the same offset.
class StampText
{
public:
    explicit StampText(const QLocale &locale, StampForm form = StampForm::Desktop);

    // The text of the stamp; valid until the next call.
    std::string_view text(double oleDate);

    // The stamps [heldFrom(), heldTo()) for which text() would give the text of the last call
    // again: an export's samples share one text a second, and this settles them. Both ends
    // are +0 or more; the range may be empty.
    double heldFrom() const { return m_heldFrom; }
    double heldTo() const { return m_heldTo; }

    bool isFast() const { return m_fastTime; }

private:
    struct Token
    {
        enum class Kind
        {
            Literal,
            Hour12,
            Hour24,
            Minute,
            Second,
            AmPm
        } kind;
        int digits = 1;     // 1: no leading zero, 2: two digits
        std::string text;   // Literal
        std::string am, pm; // AmPm
    };
    // The time of one minute: text pieces with the seconds between them.
    struct Piece
    {
        std::string text;
        int secondDigits = 0; // 0: no seconds after this piece
    };

    std::string_view isoText(double oleDate);
    bool parseTime(const QString &format);
    void appendTime(std::string &out, int secondOfDay) const;
    void buildMinute(int minuteOfDay);
    void noteSeconds(std::size_t timeStart);
    bool verify();
    void setDay(qint64 day);
    static double firstStampReaching(qint64 day, qint64 ms);

    QLocale m_locale;
    bool m_iso = false;
    GeneralDateFormat m_format;
    QString m_timeFormat;
    bool m_split = false;    // dateTime is date + ' ' + time
    bool m_fastTime = false; // m_tokens write the time of day
    std::vector<Token> m_tokens;

    bool m_haveDay = false;
    qint64 m_day = 0;
    std::string m_date;
    int m_minute = -1;
    std::vector<Piece> m_pieces;
    // The stamp m_text was made for.
    bool m_haveKey = false;
    qint64 m_keyDay = 0;
    int m_keyMs = -1;
    // Stamps that give m_text too: [m_heldFrom, m_heldTo), empty while unknown.
    double m_heldFrom = 0;
    double m_heldTo = 0;
    int m_minuteStart = 0; // millisecond of the day its minute starts at
    int m_second = -1;
    std::string m_text;
    // Where m_text holds two-digit seconds (all of its seconds are), for the next second
    // of the same minute; empty when it has none or one-digit ones.
    std::vector<std::size_t> m_secondAt;
    bool m_showsSeconds = false;
};
