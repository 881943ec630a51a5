#pragma once

#include "model/DateForm.h"

#include <QLocale>
#include <QString>

#include <string>
#include <vector>

// The general date form of OLE time stamps (formatGeneralDate) as 8-bit text, fast enough
// for exports of millions of lines: the date is formatted once per day and the time of day
// from the locale's pattern with plain integer arithmetic. The fast path proves itself
// against the locale when it is built; a pattern it does not know, or a locale that writes
// other digits, goes through QLocale for every new second instead (same text, slower).
class StampText
{
public:
    explicit StampText(const QLocale &locale);

    void append(std::string &out, double oleDate);

    bool isFast() const { return m_fastTime; }

private:
    struct Token
    {
        enum class Kind { Literal, Hour12, Hour24, Minute, Second, AmPm } kind;
        int digits = 1;       // 1: no leading zero, 2: two digits
        std::string text;     // Literal
        std::string am, pm;   // AmPm
    };

    bool parseTime(const QString &format);
    void appendTime(std::string &out, int secondOfDay) const;
    bool verify() const;
    std::string slowText(double oleDate) const;

    QLocale m_locale;
    GeneralDateFormat m_format;
    QString m_timeFormat;
    bool m_split = false;    // dateTime is date + ' ' + time
    bool m_fastTime = false; // m_tokens write the time of day
    std::vector<Token> m_tokens;

    qint64 m_day = -1;
    bool m_haveDay = false;
    std::string m_date;
    qint64 m_timeKey = -1; // second (fast) or millisecond (slow) of the cached time text
    std::string m_time;
};
