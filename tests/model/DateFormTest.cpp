#include "model/DateForm.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TEST(OleDate, CountsDaysSinceTheEpochWithTheTimeAsFraction)
{
    EXPECT_EQ(toOleDate(local(1899, 12, 30)), 0.0);
    EXPECT_EQ(toOleDate(local(1900, 1, 1)), 2.0);
    EXPECT_EQ(toOleDate(local(2000, 1, 1, 12)), 36526.5);
    EXPECT_DOUBLE_EQ(toOleDate(local(2026, 12, 21, 14, 3, 7)), 46377.585497685184);
    EXPECT_EQ(toOleDate(local(1899, 12, 29, 6)), -1.25); // the fraction runs forward
}

TEST(OleDate, RoundTripsToTheMillisecond)
{
    const QDateTime stamps[] = {
        local(2026, 12, 21, 14, 3, 7, 1),   local(2026, 12, 21, 23, 59, 59, 999),
        local(2026, 12, 22, 0, 0, 0, 0),    local(9999, 12, 31, 23, 59, 59, 999),
        local(1899, 12, 29, 6, 0, 0, 1),    local(1850, 6, 1, 0, 0, 0, 5),
        local(2041, 3, 5, 12, 34, 56, 789),
    };
    for (const QDateTime &t : stamps)
        EXPECT_EQ(fromOleDate(toOleDate(t)), t) << t.toString().toStdString();
    // Every millisecond of one second late in a day keeps its value.
    const QDateTime base = local(2026, 12, 21, 23, 59, 59);
    for (int ms = 0; ms < 1000; ++ms)
        ASSERT_EQ(fromOleDate(toOleDate(base.addMSecs(ms))), base.addMSecs(ms)) << ms;
}

TEST(OleDate, RejectsValuesOutsideTheCalendar)
{
    EXPECT_FALSE(fromOleDate(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(fromOleDate(1e12).isValid());
    EXPECT_FALSE(fromOleDate(-1e12).isValid());
}

TEST(GeneralDate, IsShortDateAndLongTimeWithAFullYearAndNoZone)
{
    const QDateTime t = local(2026, 12, 21, 14, 3, 7);
    EXPECT_EQ(formatGeneralDate(t, kEnglish), QStringLiteral("12/21/2026 2:03:07 PM"));
    EXPECT_EQ(formatGeneralDate(t, kGerman), QStringLiteral("21.12.2026 14:03:07"));
    EXPECT_EQ(formatGeneralDate(t, QLocale::c()), QStringLiteral("2026-12-21 14:03:07"));
}

TEST(GeneralDate, MidnightGivesTheDateAlone)
{
    const QDateTime t = local(2026, 12, 22);
    EXPECT_EQ(formatGeneralDate(t, kEnglish), QStringLiteral("12/22/2026"));
    EXPECT_EQ(formatGeneralDate(t, kGerman), QStringLiteral("22.12.2026"));
    EXPECT_EQ(formatGeneralDate(t, QLocale::c()), QStringLiteral("2026-12-22"));
    EXPECT_EQ(formatGeneralDate(local(2026, 12, 22, 0, 0, 1), kGerman),
              QStringLiteral("22.12.2026 00:00:01"));
}

TEST(GeneralTime, DropsTheZoneWithWhatSetItApart)
{
    struct Case
    {
        const char *longTime;
        const char *shortTime;
        const char *general;
    };
    const Case cases[] = {
        {"h:mm:ss AP t", "h:mm AP", "h:mm:ss AP"},
        {"H:mm:ss (t)", "H:mm", "H:mm:ss"},
        {"HH:mm:ss\uff08t\uff09", "HH:mm", "HH:mm:ss"},
        {"APh:mm:ss [t]", "APh:mm", "APh:mm:ss"},
        {"h:mm:ss AP, t", "h:mm AP", "h:mm:ss AP"},
        {"t APh:mm:ss", "APh:mm", "APh:mm:ss"},
        {"h:mm:ss [t] AP", "h:mm AP", "h:mm:ss AP"},
        // An abbreviating full stop belongs to its word; quoted text is never touched.
        {"H:mm:ss 'ч'. t", "H:mm 'ч'.", "H:mm:ss 'ч'."},
        {"'Klock' H.mm:ss (t)", "'Kl'. H.mm", "'Klock' H.mm:ss"},
        {"HH:mm:ss '(t)' t", "HH:mm", "HH:mm:ss '(t)'"},
        {"HH 'h  ' mm 'o''clock', t", "HH:mm", "HH 'h  ' mm 'o''clock'"},
        // A day period Qt cannot write takes the short time's AM/PM, or goes.
        {"Bh:mm:ss [t]", "ah:mm", "ah:mm:ss"},
        {"Bh:mm:ss [t]", "Bh:mm", "h:mm:ss"},
        {"h:mm:ss B t", "HH:mm", "h:mm:ss"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(generalTimeFormat(QString::fromUtf8(c.longTime), QString::fromUtf8(c.shortTime)),
                  QString::fromUtf8(c.general))
            << c.longTime;
    }
}

const QDateTime kAfternoon = local(2026, 12, 21, 14, 3, 7);
const QDateTime kMorning = local(2026, 12, 21, 9, 5, 1);

// Locales whose long time wraps the zone, sets it apart, leads with it or has a day period;
// that end in an abbreviation or spell words out (which must stay); and as_IN, brx_IN and
// ee_GH, which Qt 6.4 cannot read back (a leading AM/PM whose texts differ in length).
TEST(GeneralDate, LocalesWithOddLongTimesGiveCleanStamps)
{
    struct Case
    {
        const char *locale;
        const char *afternoon;
        const char *morning;
    };
    const Case cases[] = {
        {"es_ES", "21/12/2026 14:03:07", "21/12/2026 9:05:01"},
        {"ca_ES", "21/12/2026 14:03:07", "21/12/2026 9:05:01"},
        {"eu_ES", "2026/12/21 14:03:07", "2026/12/21 09:05:01"},
        {"hr_HR", "21. 12. 2026. 14:03:07", "21. 12. 2026. 09:05:01"},
        {"be_BY", "21.12.2026 14:03:07", "21.12.2026 09:05:01"},
        {"sq_AL", "21.12.2026 2:03:07 E PASDITES", "21.12.2026 9:05:01 E PARADITES"},
        {"nds_DE", "21.12.2026 Klock 14.03:07", "21.12.2026 Klock 9.05:01"},
        {"fa_IR", "۲۰۲۶/۱۲/۲۱ ۱۴:۰۳:۰۷", "۲۰۲۶/۱۲/۲۱ ۹:۰۵:۰۱"},
        {"zh_TW", "2026/12/21 14:03:07", "2026/12/21 9:05:01"},
        {"zh_Hant_HK", "21/12/2026 下午2:03:07", "21/12/2026 上午9:05:01"},
        {"yue_HK", "2026/12/21 下午2:03:07", "2026/12/21 上午9:05:01"},
        {"zh_CN", "2026/12/21 14:03:07", "2026/12/21 09:05:01"},
        {"bg_BG", "21.12.2026 г. 14:03:07 ч.", "21.12.2026 г. 9:05:01 ч."},
        {"ja_JP", "2026/12/21 14時03分07秒", "2026/12/21 9時05分01秒"},
        {"as_IN", "২১-১২-২০২৬ অপৰাহ্ন ২.০৩.০৭", "২১-১২-২০২৬ পূৰ্বাহ্ন ৯.০৫.০১"},
        {"brx_IN", "2026-12-21 बेलासे 2:03:07", "2026-12-21 फुं 9:05:01"},
        {"ee_GH", "12/21/2026 ƔETRƆ ga 2:03:07", "12/21/2026 ŊDI ga 9:05:01"},
    };
    for (const Case &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(formatGeneralDate(kAfternoon, locale), QString::fromUtf8(c.afternoon))
            << c.locale;
        EXPECT_EQ(formatGeneralDate(kMorning, locale), QString::fromUtf8(c.morning)) << c.locale;
    }
}

// The letters a stamp may show: those of the locale's own short time and date, and the
// words its long time spells out. A letter the short time pattern holds outside Qt's time
// fields comes out bare (zh_TW's day period "B") and does not count.
QSet<char32_t> allowedLetters(const QLocale &locale, const QDateTime &t)
{
    auto isLetter = [](char32_t c) { return QChar::isLetter(c); };
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    QSet<char32_t> bare;
    bool quoted = false;
    for (const QChar c : shortTime) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c.unicode() < 128 && c.isLetter() &&
                 !QStringLiteral("hHmszaApPt").contains(c))
            bare.insert(c.unicode());
    }
    QSet<char32_t> letters;
    const QString shown = locale.toString(t.time(), shortTime) + locale.toString(t.date());
    for (const char32_t c : shown.toUcs4()) {
        if (isLetter(c) && !bare.contains(c))
            letters.insert(c);
    }
    quoted = false;
    for (const char32_t c : locale.timeFormat(QLocale::LongFormat).toUcs4()) {
        if (c == U'\'')
            quoted = !quoted;
        else if (isLetter(c) && (quoted || c >= 128))
            letters.insert(c);
    }
    return letters;
}

// Qt 6.4 reads neither digits outside the BMP nor a leading AM/PM whose texts differ in
// length, not even in the short time it wrote itself; asked to, its parser reads past the
// end of its buffer (AddressSanitizer: heap-buffer-overflow in QDateTimeParser), so such
// locales are known by their data and never handed to it.
bool qtReadsTimeOf(const QLocale &locale)
{
    if (locale.zeroDigit().size() > 1)
        return false;
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    const bool leadingAmPm =
        shortTime.startsWith(QLatin1Char('A')) || shortTime.startsWith(QLatin1Char('a'));
    return !leadingAmPm || locale.amText().size() == locale.pmText().size();
}

TEST(GeneralDate, EveryLocaleGivesAStampItCanReadBack)
{
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 500);
    static const QRegularExpression bracket(QStringLiteral("[()\\[\\]{}\uff08\uff09\uff3b\uff3d"
                                                           "\u3010\u3011\u3014\u3015]"));
    const QDateTime times[] = {kAfternoon, kMorning, local(2026, 12, 21, 23, 59, 59),
                               local(2026, 12, 21, 0, 0, 1)};
    for (const QLocale &locale : locales) {
        const QString format = generalDateFormat(locale).dateTime;
        for (const QDateTime &t : times) {
            const QString stamp = formatGeneralDate(t, locale);
            SCOPED_TRACE(locale.bcp47Name().toStdString() + " \"" + stamp.toStdString() + '"');
            ASSERT_FALSE(stamp.isEmpty());
            EXPECT_FALSE(stamp.contains(bracket));
            EXPECT_FALSE(stamp.front().isSpace());
            // Punctuation ends it only where the locale's own short time ends so ("ч.").
            const QChar last = stamp.back();
            if (last.isPunct() || last.isSymbol() || last.isSpace()) {
                EXPECT_TRUE(locale.toString(t.time(), QLocale::ShortFormat).endsWith(last));
            }
            const QSet<char32_t> letters = allowedLetters(locale, t);
            for (const char32_t c : stamp.toUcs4()) {
                EXPECT_TRUE(!QChar::isLetter(c) || letters.contains(c))
                    << QString::fromUcs4(&c, 1).toStdString();
            }
            if (qtReadsTimeOf(locale)) {
                EXPECT_EQ(locale.toDateTime(stamp, format), t);
            }
        }
    }
}

} // namespace
