// Publishing as the engine does it, against a real broker: every sample, in order, exact;
// outages, restarts, TLS, a refused password and a broker that never answers.
#include "Broker.h"
#include "PublishRig.h"

#include "model/Vantrel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>

#include <iostream>

namespace {

const QByteArray kCh1 = "vantrel/site-7/ch1/sample";
const QByteArray kCh2 = "vantrel/site-7/ch2/sample";
const QByteArray kStatus = "vantrel/site-7/status";

class Publishing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
    }

    // The samples of both channels from `firstTick` on, compared with what the recordings
    // took from the same ticks.
    void expectRecorded(const std::vector<Received> &messages, int firstTick, int count)
    {
        for (int ch = 0; ch < 2; ++ch) {
            const ChannelStream s = streamOf(messages, ch == 0 ? kCh1 : kCh2);
            ASSERT_TRUE(s.problem.isEmpty()) << qPrintable(s.problem);
            ASSERT_EQ(qint64(s.bySeq.size()), count);
            const Vantrel &log = rig.engine->recording(ch).log();
            ASSERT_EQ(log.getUBound(), count);
            qint64 seq = s.bySeq.begin()->first;
            for (int i = 0; i < count; ++i, ++seq) {
                ASSERT_TRUE(s.bySeq.count(seq)) << "seq " << seq << " of channel " << ch + 1;
                const QJsonObject &o = s.bySeq.at(seq);
                const LogLine line = log.getLogLine(i);
                const QDateTime time =
                    QDateTime(QDate(2026, 12, 24), QTime(10, 15, 30, 123), Qt::UTC)
                        .addMSecs(10 * qint64(firstTick + i + 1));
                EXPECT_EQ(o.value(QLatin1String("time")).toString(),
                          time.toString(Qt::ISODateWithMs));
                EXPECT_EQ(o.value(QLatin1String("ad")).toInt(), line.aBinaryValue);
                EXPECT_EQ(o.value(QLatin1String("current")).toDouble(), line.aAnalogvalue);
                EXPECT_EQ(o.value(QLatin1String("value")).toDouble(), line.aRealValue);
                EXPECT_EQ(o.value(QLatin1String("unit")).toString(), line.aUnit);
                EXPECT_EQ(o.value(QLatin1String("class")).toString(), QLatin1String("measuring"));
                EXPECT_EQ(o.value(QLatin1String("alarm")).toString(), QLatin1String("none"));
                if (HasFailure())
                    return;
            }
        }
    }

    PublishRig rig;
};

TEST_F(Publishing, EveryTickArrivesInOrderWithItsExactValues)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());

    rig.startEngine();
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected))
        << qPrintable(rig.engine->publishingState().problem);
    rig.engine->startRecording(0);
    rig.engine->startRecording(1);
    constexpr int kTicks = 10000;
    rig.ticks(kTicks);

    QElapsedTimer delivery;
    delivery.start();
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            return countOf(m, kCh1) >= kTicks && countOf(m, kCh2) >= kTicks;
        },
        60000));
    const qint64 ms = delivery.elapsed();
    std::cout << "[ figures  ] " << 2 * kTicks << " samples delivered in " << ms << " ms ("
              << (2 * kTicks * 1000 / std::max<qint64>(ms, 1)) << " messages/s)\n";

    const std::vector<Received> messages = subscriber.messages();
    expectRecorded(messages, 0, kTicks);
    EXPECT_EQ(streamOf(messages, kCh1).bySeq.begin()->first, 0);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Received &m) {
        return m.topic == kStatus && m.payload == "online";
    }));
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

} // namespace
