#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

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
    log.addLogLine(46377.5, 128, 11.2, 45, QStringLiteral("%LEL"));
    EXPECT_EQ(log.getUBound(), 1);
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
    for (int i = 1; i < n; ++i)
        log.addLogLine(46377.5 + i, qint16(i % 256), i / 10.0, -i / 10.0,
                       i % 3 ? QStringLiteral("%LEL") : QStringLiteral("ppm"));
    ASSERT_EQ(log.getUBound(), n);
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
    log.addLogLine(1, 7, 4, 0, QString());
    EXPECT_EQ(log.getUBound(), 1);
    EXPECT_EQ(log.getWaarde(0), 7);
    EXPECT_EQ(log.maxWaarde(), 7);
}

TEST(Vantrel, KeepsTheLargestValueAsSamplesArrive)
{
    Vantrel log;
    const qint16 values[] = {-3, -7, 12, 5, 255, 0};
    const qint16 maxima[] = {-3, -3, 12, 12, 255, 255};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        log.addLogLine(0, values[i], 0, 0, QString());
        EXPECT_EQ(log.maxWaarde(), maxima[i]);
    }
}

} // namespace
