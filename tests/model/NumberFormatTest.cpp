/*
 * Pins down how doubles turn into text and text into numbers, with tables of inputs and exact
 * results that a loop sends through one function at a time. Formatting and strict parsing run
 * under an English and a German locale, so that a decimal point and a decimal comma are both
 * covered. The rounding tests fix which way a half goes, and the reading tests fix what happens to
 * text that is only partly a number. Apart from the two constant locales the tests share no state,
 * so they can run in any order.
 */
#include "model/NumberFormat.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

TEST(FormatGeneral, WritesTheShortestFormInEachLocale)
{
    struct Case
    {
        double value;
        const char *english;
        const char *german;
    };
    // At most 15 significant digits are kept, so 0.1 + 0.2, stored as 0.30000000000000004, shows
    // as 0.3. Plain notation holds for up to 15 integer digits: 123456789012345 stays plain while
    // 1e15, which has 16, takes an exponent. At the small end 0.0001 is still plain and 1.5e-5 is
    // not. No grouping separators appear.
    const Case cases[] = {
        {4.0, "4", "4"},
        {4.5, "4.5", "4,5"},
        {-25, "-25", "-25"},
        {0.1, "0.1", "0,1"},
        {-0.6, "-0.6", "-0,6"},
        {0.1 + 0.2, "0.3", "0,3"},
        {-0.0, "0", "0"},
        {1234567.5, "1234567.5", "1234567,5"},
        {83.74999999999999, "83.75", "83,75"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1e15, "1E+15", "1E+15"},
        {1.5e-5, "1.5E-05", "1,5E-05"},
        {0.0001, "0.0001", "0,0001"},
        {-1.23456789012345678e17, "-1.23456789012346E+17", "-1,23456789012346E+17"},
        {DBL_MAX, "1.79769313486232E+308", "1,79769313486232E+308"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatGeneral(c.value, kEnglish), QString::fromLatin1(c.english)) << c.value;
        EXPECT_EQ(formatGeneral(c.value, kGerman), QString::fromLatin1(c.german)) << c.value;
        EXPECT_EQ(formatGeneral(c.value, QLocale::c()), QString::fromLatin1(c.english));
    }
}

// Two steps decide the result: the value is first reduced to 15 significant digits, then a half
// goes away from zero. 1.45 is stored slightly below the half and would give 1.4 if rounded
// directly; its 15-digit form is 1.45000000000000, which gives 1.5.
TEST(RoundOneDecimal, RoundsHalvesAwayFromZeroOnTheFifteenDigitForm)
{
    const std::pair<double, double> cases[] = {
        {83.74999999999999, 83.8}, // 15 digits: 83.7500000000000
        {-0.65, -0.7},
        {0.04999999999999999, 0.1}, // 15 digits: 0.0500000000000000
        {0.05, 0.1},
        {0.04, 0.0},
        {1.45, 1.5}, // stored as 1.4499999999999999556
        {9.95, 10.0},
        {99.95, 100.0},
        {0.25, 0.3},
        {-0.25, -0.3},
        {11.2, 11.2},
        {22.2222222, 22.2},
        {-0.6250000000000006, -0.6},
        {1e20, 1e20},
        {123456789012345.67, 123456789012346.0},
        {4e-300, 0.0},
    };
    // The comparison is exact, so the result must be the very double that the expected literal
    // denotes, not one close to it.
    for (const auto &[in, expected] : cases)
        EXPECT_EQ(roundOneDecimal(in), expected) << in;
}

TEST(RoundOneDecimal, NeverGivesNegativeZero)
{
    for (double v : {-0.04, -0.0, -1e-10, -0.049}) {
        const double r = roundOneDecimal(v);
        // -0.0 compares equal to 0.0, so this check alone would let a negative zero through; the
        // sign bit has to be tested as well.
        EXPECT_EQ(r, 0.0) << v;
        EXPECT_FALSE(std::signbit(r)) << v;
        EXPECT_EQ(formatGeneral(r, kEnglish), QStringLiteral("0"));
    }
}

TEST(LeadingNumber, ReadsTheLeadingNumberWithAPoint)
{
    // Blanks are skipped even between digits, so "1 2 3" reads as 123. D works as an exponent
    // letter like E, and an exponent without digits is dropped: "1e+" is 1. Reading stops at the
    // first character that does not fit, and text without a leading number gives 0 rather than an
    // error.
    const std::pair<const char *, double> cases[] = {
        {"250", 250}, {"250 ohm", 250},  {"2.5k", 2.5},   {"abc", 0},     {"", 0},
        {"12,5", 12}, {"1 2 3", 123},    {" -3.5", -3.5}, {"\t\n42", 42}, {"1e3", 1000},
        {"1D2", 100}, {"1.5E-1x", 0.15}, {"1e", 1},       {"1e+", 1},     {"+.5", 0.5},
        {".", 0},     {"-", 0},          {"--5", 0},      {"5-", 5},      {"1.2.3", 1.2},
        {"0.1", 0.1}, {"-0", 0},         {"1e-999", 0},   {"007", 7},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(leadingNumber(QString::fromLatin1(text)), expected) << text;
    // Overflow is held at the largest finite double with its sign, so callers do not get an
    // infinity.
    EXPECT_EQ(leadingNumber(QStringLiteral("1e999")), DBL_MAX);
    EXPECT_EQ(leadingNumber(QStringLiteral("-1e999")), -DBL_MAX);
}

TEST(LeadingNumber, AcceptsTheLocaleSeparatorWhenAsked)
{
    EXPECT_EQ(leadingNumber(QStringLiteral("12,5"), QLatin1Char(',')), 12.5);
    EXPECT_EQ(leadingNumber(QStringLiteral("12.5"), QLatin1Char(',')), 12.5);
    // Whichever separator comes first is the decimal one; the second ends the number, hence 1.2.
    EXPECT_EQ(leadingNumber(QStringLiteral("1,2.5"), QLatin1Char(',')), 1.2);
}

TEST(ToInt16Even, RoundsHalvesToEvenAndRefusesWhatDoesNotFit)
{
    // The range is judged after rounding. 32767.5 goes to the even 32768 and no longer fits, while
    // -32768.5 goes to the even -32768 and does.
    const std::pair<double, std::optional<qint16>> cases[] = {
        {12.5, 12},     {13.5, 14},       {-0.5, 0},     {-1.5, -2},
        {225.0, 225},   {32767.4, 32767}, {32767.5, {}}, {-32768.5, -32768},
        {-32769.0, {}}, {1e300, {}},      {NAN, {}},     {INFINITY, {}},
    };
    for (const auto &[in, expected] : cases)
        EXPECT_EQ(toInt16Even(in), expected) << in;
}

TEST(ParseLocaleNumber, TakesTheLocaleFormAndFailsOnText)
{
    EXPECT_EQ(parseLocaleNumber(QStringLiteral("12.5"), kEnglish), 12.5);
    EXPECT_EQ(parseLocaleNumber(QStringLiteral("12,5"), kGerman), 12.5);
    EXPECT_EQ(parseLocaleNumber(QStringLiteral(" 7 "), kGerman), 7.0);
    EXPECT_EQ(parseLocaleNumber(QStringLiteral("1e5"), kEnglish), 1e5);
    // Written under another locale: still read.
    EXPECT_EQ(parseLocaleNumber(QStringLiteral("12.5"), kGerman), 12.5);
    // The whole text must be a number, unlike with leadingNumber. Grouping is refused too, so
    // "1,000" is not taken as 1000, and an overflow gives no value instead of the largest double.
    for (const char *bad : {"", "abc", "five", "1,000", "12,5", "inf", "nan", "1e999", "--1"})
        EXPECT_EQ(parseLocaleNumber(QString::fromLatin1(bad), kEnglish), std::nullopt) << bad;
}

TEST(ParseFlag, TakesTrueFalseInAnyCaseAndNumbers)
{
    // A number counts as true unless it is zero. Text that is neither a word nor a number gives no
    // value, which keeps it distinct from false.
    const std::pair<const char *, std::optional<bool>> cases[] = {
        {"True", true}, {"TRUE", true}, {"false", false}, {"False", false}, {"0", false},
        {"-1", true},   {"2", true},    {"maybe", {}},    {"", {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parseFlag(QString::fromLatin1(text), kEnglish), expected) << text;
}

} // namespace
