#include "model/DateForm.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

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

} // namespace
