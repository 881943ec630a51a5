/*
 * Checks the sample log from its fresh state through growth, clearing and the running maximum,
 * then the compact form made with a channel's conversion. A log of n samples must answer for the
 * indices 0 to n, where n is an empty entry, so getUBound is also the number of samples. The two
 * helpers hold that rule at both ends of the range. The plain tests compare what they read with
 * the formula that produced it, while the compact one keeps its own copy of every appended line
 * and compares with that.
 */
#include "model/Vantrel.h"
#include "model/channel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Reads the entry through the whole line as well as the single getters, since they must agree. A
// null and an empty QString compare equal, so the unit check accepts either.
void expectEmptyEntry(const Vantrel &log, qint64 index)
{
    const LogLine line = log.getLogLine(index);
    EXPECT_EQ(line.aTimeStamp, 0);
    EXPECT_EQ(line.aBinaryValue, 0);
    EXPECT_EQ(line.aAnalogvalue, 0);
    EXPECT_EQ(line.aRealValue, 0);
    EXPECT_EQ(line.aUnit, QString());
    EXPECT_EQ(log.getWaarde(index), 0);
    EXPECT_EQ(log.getAnalogValue(index), 0);
}

// Each getter has to throw by itself. The index is signed, so callers pass -1 as well as the first
// index past the empty entry, and the printed index tells which one failed.
void expectOutOfRange(const Vantrel &log, qint64 index)
{
    EXPECT_THROW(log.getLogLine(index), std::out_of_range) << index;
    EXPECT_THROW(log.getWaarde(index), std::out_of_range) << index;
    EXPECT_THROW(log.getAnalogValue(index), std::out_of_range) << index;
}

TEST(Vantrel, AFreshLogHoldsOneEmptyEntry)
{
    const Vantrel log;
    EXPECT_EQ(log.getUBound(), 0);
    expectEmptyEntry(log, 0);
    expectOutOfRange(log, 1);
    expectOutOfRange(log, -1);
}

TEST(Vantrel, AppendsInOrderWithTheEmptyEntryLast)
{
    Vantrel log;
    // The numbers fit together: 128 of 255 at 5 V through 225 ohm is about 11.2 mA, and (11.2 - 4)
    // * 6.25 = 45.
    log.addLogLine(46377.5, 128, 11.2, 45, QStringLiteral("%LEL"));
    EXPECT_EQ(log.getUBound(), 1);
    // The out-parameters start at -1, which the stored sample has nowhere, so one that is left
    // unwritten fails the comparison.
    double ts = -1, analog = -1, real = -1;
    qint16 raw = -1;
    QString unit;
    log.getLogLine(0, ts, raw, analog, real, unit);
    EXPECT_EQ(ts, 46377.5);
    EXPECT_EQ(raw, 128);
    EXPECT_EQ(analog, 11.2);
    EXPECT_EQ(real, 45);
    EXPECT_EQ(unit, QStringLiteral("%LEL"));
    expectEmptyEntry(log, 1);
    expectOutOfRange(log, 2);

    const int n = 200000; // crosses the storage's block boundaries
    // Starts at 1 because sample 0 is already in the log. That keeps the index equal to i and
    // makes the bound n at the end.
    for (int i = 1; i < n; ++i)
        log.addLogLine(46377.5 + i, qint16(i % 256), i / 10.0, -i / 10.0,
                       i % 3 ? QStringLiteral("%LEL") : QStringLiteral("ppm"));
    ASSERT_EQ(log.getUBound(), n);
    // A stride of 997 leaves 1 when divided by 3, so the probes 1, 998, 1995 meet %LEL, %LEL and
    // ppm in turn and also spread over the raw values.
    for (int i = 1; i < n; i += 997) {
        const LogLine line = log.getLogLine(i);
        ASSERT_EQ(line.aTimeStamp, 46377.5 + i);
        ASSERT_EQ(line.aBinaryValue, i % 256);
        ASSERT_EQ(log.getWaarde(i), i % 256);
        ASSERT_EQ(log.getAnalogValue(i), i / 10.0);
        ASSERT_EQ(line.aRealValue, -i / 10.0);
        ASSERT_EQ(line.aUnit, i % 3 ? QStringLiteral("%LEL") : QStringLiteral("ppm"));
    }
    expectEmptyEntry(log, n);
    expectOutOfRange(log, n + 1);
    expectOutOfRange(log, -1);
    EXPECT_EQ(log.maxWaarde(), 255);
}

TEST(Vantrel, ClearGivesTheFreshStateAgain)
{
    Vantrel log;
    for (int i = 0; i < 70000; ++i)
        log.addLogLine(i, 200, 17.4, 83.8, QStringLiteral("%LEL"));
    log.clearLog();
    EXPECT_EQ(log.getUBound(), 0);
    EXPECT_EQ(log.maxWaarde(), 0);
    expectEmptyEntry(log, 0);
    expectOutOfRange(log, 1);
    // The small value after the clear shows that the maximum starts anew: had the old 200 survived
    // anywhere, maxWaarde would not be 7.
    log.addLogLine(1, 7, 4, 0, QString());
    EXPECT_EQ(log.getUBound(), 1);
    EXPECT_EQ(log.getWaarde(0), 7);
    EXPECT_EQ(log.maxWaarde(), 7);
}

TEST(Vantrel, KeepsTheLargestValueAsSamplesArrive)
{
    Vantrel log;
    // The first sample is negative although an empty log reports 0, so the maximum has to start
    // from the first sample and not from 0. Then -7 leaves it at -3, 12 raises it, 5 does not, and
    // 255 stays when 0 follows.
    const qint16 values[] = {-3, -7, 12, 5, 255, 0};
    const qint16 maxima[] = {-3, -3, 12, 12, 255, 255};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        log.addLogLine(0, values[i], 0, 0, QString());
        EXPECT_EQ(log.maxWaarde(), maxima[i]);
    }
}

} // namespace

namespace {

// A channel with the defaults: 225 ohm, 5 V, 0..100 %LEL.
channel defaultChannel()
{
    channel ch;
    ch.setResistance(225);
    ch.setMaxVoltage(5);
    ch.setUnit(QStringLiteral("%LEL"));
    ch.setMinRange(0);
    ch.setMaxRange(100);
    return ch;
}

// The stamps a clock gives: whole milliseconds since the OLE epoch, as toOleDate makes them.
double clockStamp(qint64 ms)
{
    // The integer division splits off the days before anything is floating point: 46377 days and
    // 43200000 ms give 46377 + 0.5. Dividing the whole count in one step could round the last bit
    // differently.
    return double(ms / 86400000) + double(ms % 86400000) / 86400000.0;
}

// A log made with the channel's conversion reads back exactly what was appended, what the
// conversion gives as well as what it does not (an odd card's 300, a sample of other
// parameters, a stamp that no clock made, the clock put back an hour or stalled), read at
// random and in order, in less than two bytes a sample.
TEST(CompactVantrel, ReadsBackEveryEntryExactlyInLessThanTwoBytesASample)
{
    channel ch = defaultChannel();
    const auto conversion = SampleConversion::of(ch);
    // Must stop the test here, as an empty optional may not be dereferenced below.
    ASSERT_TRUE(conversion.has_value());
    Vantrel log(*conversion);
    std::vector<LogLine> appended;
    // Three times 65536 and 123 more, so the log ends in a partly filled block.
    const qint64 n = 3 * 65536 + 123;
    qint64 ms = 46377LL * 86400000 + 43200000;
    for (qint64 i = 0; i < n; ++i) {
        // The jitter term runs from -2 to 2, so a step is 8 to 12 ms: i = 0 gives 8 and i = 1
        // gives 12.
        ms += 10 + (i * 7919) % 5 - 2; // a 10 ms tick and its jitter
        if (i == 100000)
            ms -= 3600000; // daylight saving ends
        if (i == 150000)
            ms += 5000; // a stall
        LogLine l;
        l.aTimeStamp = clockStamp(ms);
        // A billionth of a day is 86.4 microseconds, no whole millisecond, yet large enough to
        // survive in a double of this size.
        if (i % 9973 == 5)
            l.aTimeStamp += 1e-9;
        // 37 is odd, so 256 samples in a row pass through every value from 0 to 255 once.
        l.aBinaryValue = qint16((i * 37) % 256);
        ch.setValue(l.aBinaryValue);
        l.aAnalogvalue = ch.getCurrent();
        l.aRealValue = ch.getConversionValue();
        l.aUnit = QStringLiteral("%LEL");
        if (i == 7) {
            l.aBinaryValue = 300; // beyond a byte
            l.aAnalogvalue = 26.1;
        } else if (i == 70000) {
            l.aAnalogvalue = 11.25; // not what the conversion gives
        } else if (i == 70001) {
            l.aUnit = QStringLiteral("ppm");
        } else if (i == 128 * 40) {
            l.aTimeStamp = -1.25; // before the epoch, at a group's start
        }
        log.addLogLine(l.aTimeStamp, l.aBinaryValue, l.aAnalogvalue, l.aRealValue, l.aUnit);
        appended.push_back(l);
    }
    // A failed ASSERT leaves only this lambda, so the loops go on and report each wrong index. The
    // stamps are compared as bytes, which is stricter than ==.
    auto expectLine = [&](qint64 i, const LogLine &got) {
        const LogLine &want = appended[std::size_t(i)];
        ASSERT_EQ(std::memcmp(&got.aTimeStamp, &want.aTimeStamp, sizeof(double)), 0) << i;
        ASSERT_EQ(got.aBinaryValue, want.aBinaryValue) << i;
        ASSERT_EQ(log.getWaarde(i), want.aBinaryValue) << i;
        ASSERT_EQ(got.aAnalogvalue, want.aAnalogvalue) << i;
        ASSERT_EQ(log.getAnalogValue(i), want.aAnalogvalue) << i;
        ASSERT_EQ(got.aRealValue, want.aRealValue) << i;
        ASSERT_EQ(got.aUnit, want.aUnit) << i;
    };
    ASSERT_EQ(log.getUBound(), n);
    for (qint64 i = 0; i < n; ++i)
        expectLine(i, log.getLogLine(i));
    Vantrel::Reader reader(log);
    auto readerLine = [&](qint64 i) {
        LogLine l;
        reader.getLogLine(i, l.aTimeStamp, l.aBinaryValue, l.aAnalogvalue, l.aRealValue, l.aUnit);
        return l;
    };
    for (qint64 i = 0; i < n; ++i)
        expectLine(i, readerLine(i));
    // The reader stands at n - 1 after the loop above, so these reads jump back twice, then cross
    // from 127 to 128, and end with a long leap forward.
    for (qint64 i : {qint64(99999), qint64(5), qint64(6), qint64(127), qint64(128), n - 1})
        expectLine(i, readerLine(i));
    EXPECT_EQ(log.getLogLine(n).aUnit, QString());
    EXPECT_THROW(log.getWaarde(n + 1), std::out_of_range);
    EXPECT_EQ(log.maxWaarde(), 300);
    // n is 196731, so the bound is 2 * 262267 = 524534 bytes. The extra 65536 allows for the last
    // block, which holds only 123 samples.
    EXPECT_LE(log.memoryBytes(), 2 * (n + 65536)) << "whole blocks of a byte a sample and its time";
}

TEST(CompactVantrel, AChannelThatCannotConvertHasNoConversion)
{
    channel ch = defaultChannel();
    // Current is voltage over resistance, so 0 ohm leaves no finite current to convert to.
    ch.setResistance(0);
    EXPECT_FALSE(SampleConversion::of(ch).has_value());
}

} // namespace
