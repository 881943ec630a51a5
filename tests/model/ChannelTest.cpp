/*
 * Checks the way from a raw reading to a current in mA, on to a value in the channel's unit, and
 * to the texts for both. The reading is taken as a share of 255 of the maximum voltage, divided by
 * the resistance and rounded to 0.1 mA. That rounded current, not the exact one, is then scaled
 * from 4..20 mA onto the range and rounded again: 128 gives 11.155, so 11.2 mA and 45 %LEL.
 * Conversions that cannot be done throw ConversionError.
 */
#include "model/channel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

channel defaultChannel()
{
    channel c;
    c.setResistance(225);
    c.setMaxVoltage(5);
    c.setUnit(QStringLiteral("%LEL"));
    c.setMinRange(0);
    c.setMaxRange(100);
    return c;
}

struct Worked
{
    qint16 raw;
    double current;
    const char *currentStr;
    double value;
    const char *valueStr;
    // The text when range errors are asked for: outside 4..20 mA it names the error and the
    // current in place of the value.
    const char *withErrors;
};

// With 5 V, 225 ohm and 0..100 %LEL.
const Worked kWorked[] = {
    {0, 0, "0 mA", -25, "-25 %LEL", "Underrange (0 mA)"},
    {45, 3.9, "3.9 mA", -0.6, "-0.6 %LEL", "Underrange (3.9 mA)"},
    {46, 4, "4 mA", 0, "0 %LEL", "0 %LEL"},
    {128, 11.2, "11.2 mA", 45, "45 %LEL", "45 %LEL"},
    {200, 17.4, "17.4 mA", 83.8, "83.8 %LEL", "83.8 %LEL"},
    {230, 20, "20 mA", 100, "100 %LEL", "100 %LEL"},
    {231, 20.1, "20.1 mA", 100.6, "100.6 %LEL", "Overrange (20.1 mA)"},
    {255, 22.2, "22.2 mA", 113.8, "113.8 %LEL", "Overrange (22.2 mA)"},
};

QString german(const char *text)
{
    // Enough because these texts have no other full stop and no number long enough for grouping.
    return QString::fromLatin1(text).replace(QLatin1Char('.'), QLatin1Char(','));
}

TEST(Channel, ConvertsTheWorkedValuesInEachLocale)
{
    channel c = defaultChannel();
    for (const Worked &w : kWorked) {
        // One channel serves all rows, so a result left over from the row before would show.
        c.setValue(w.raw);
        EXPECT_EQ(c.getCurrent(), w.current) << w.raw;
        EXPECT_EQ(c.getConversionValue(), w.value) << w.raw;
        EXPECT_EQ(c.getCurrentStr(kEnglish), QString::fromLatin1(w.currentStr)) << w.raw;
        EXPECT_EQ(c.getConversionValueStr(false, kEnglish), QString::fromLatin1(w.valueStr));
        EXPECT_EQ(c.getConversionValueStr(true, kEnglish), QString::fromLatin1(w.withErrors));
        EXPECT_EQ(c.getCurrentStr(kGerman), german(w.currentStr)) << w.raw;
        EXPECT_EQ(c.getConversionValueStr(false, kGerman), german(w.valueStr));
        EXPECT_EQ(c.getConversionValueStr(true, kGerman), german(w.withErrors));
    }
}

TEST(Channel, AddsTheRangeStartToTheScaledValue)
{
    channel c = defaultChannel();
    c.setMinRange(10);
    c.setMaxRange(110);
    c.setValue(46); // 4 mA
    EXPECT_EQ(c.getConversionValue(), 10);
    c.setValue(230); // 20 mA
    EXPECT_EQ(c.getConversionValue(), 110);
    c.setValue(128); // 11.2 mA
    // 11.2 mA is 45 percent of a span of 100, plus the start of 10.
    EXPECT_EQ(c.getConversionValue(), 55);
}

TEST(Channel, AFreshChannelCannotConvertAndKeepsItsState)
{
    channel c;
    EXPECT_EQ(c.getValue(), 0);
    EXPECT_EQ(c.getUnit(), QString());
    EXPECT_EQ(c.getResistance(), 0.0);
    c.setValue(128);
    // The second round shows that a failed conversion leaves nothing behind that changes the next
    // one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_THROW(c.getCurrent(), ConversionError);
        EXPECT_THROW(c.getCurrentStr(kEnglish), ConversionError);
        EXPECT_THROW(c.getConversionValue(), ConversionError);
        EXPECT_THROW(c.getConversionValueStr(true, kEnglish), ConversionError);
        EXPECT_THROW(c.getConversionValueStr(false, kEnglish), ConversionError);
    }
    try {
        c.getCurrent();
    } catch (const ConversionError &e) {
        // The resistance is still 0 here, and it is the divisor.
        EXPECT_EQ(e.kind(), ConversionError::Kind::DivisionByZero);
    }
    EXPECT_EQ(c.getValue(), 128);
    c.setResistance(225);
    c.setMaxVoltage(5);
    EXPECT_EQ(c.getCurrent(), 11.2);
}

TEST(Channel, ReportsOverflowInsteadOfInfinity)
{
    channel huge = defaultChannel();
    huge.setMaxVoltage(1e308);
    huge.setResistance(1);
    huge.setValue(255);
    // At full scale this is 1e308 A, which no longer fits a double once it is turned into mA.
    EXPECT_THROW(huge.getCurrent(), ConversionError);

    channel wide = defaultChannel();
    // Each end fits a double, but the span of 3e308 does not. The current does not depend on the
    // range and still converts.
    wide.setMinRange(-1.5e308);
    wide.setMaxRange(1.5e308);
    wide.setValue(128);
    EXPECT_EQ(wide.getCurrent(), 11.2);
    try {
        wide.getConversionValue();
        ADD_FAILURE() << "no overflow reported";
    } catch (const ConversionError &e) {
        EXPECT_EQ(e.kind(), ConversionError::Kind::Overflow);
    }
}

TEST(Channel, JudgesTheRangeOnTheRoundedCurrent)
{
    channel c = defaultChannel();
    c.setResistance(250); // 5 V / 250 ohm: 20 mA at full scale
    c.setValue(50);       // 3.92 mA -> 3.9
    EXPECT_EQ(c.getConversionValueStr(true, kEnglish), QStringLiteral("Underrange (3.9 mA)"));
    // Unrounded, 3.99 mA would be an underrange; rounded to 4.0 it is the start of the range, so
    // the value is 0.
    c.setResistance(226);
    c.setValue(46); // 3.99 mA -> 4.0: in range
    EXPECT_EQ(c.getCurrent(), 4.0);
    EXPECT_EQ(c.getConversionValueStr(true, kEnglish), QStringLiteral("0 %LEL"));
}

} // namespace
