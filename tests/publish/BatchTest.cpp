// Publishing with a batch window, against a real broker: a channel's samples go together,
// and flattened they are the recordings' samples one for one, in order, also for a backlog
// that waited out an outage.
#include "PublishRig.h"

#include "core/Publisher.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QByteArray kSingle[2] = {"vantrel/site-7/ch1/sample", "vantrel/site-7/ch2/sample"};
const QByteArray kBatch[2] = {"vantrel/site-7/ch1/samples", "vantrel/site-7/ch2/samples"};

// How many samples each batch on `topic` carries, in the order they came.
std::vector<qsizetype> batchSizes(const std::vector<Received> &messages, const QByteArray &topic)
{
    std::vector<qsizetype> sizes;
    for (const Received &m : messages) {
        if (m.topic == topic)
            sizes.push_back(QJsonDocument::fromJson(m.payload).array().size());
    }
    return sizes;
}

class Batches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
    }

    PublishingSetup batched(int port) const
    {
        PublishingSetup setup = rig.setupFor(port);
        setup.batchMs = 100;
        return setup;
    }

    // `ticks` ticks wait out an outage in the outbox (no broker answers), then the broker
    // comes up and a new engine sends them: all the subscriber got once both channels' samples
    // are in. `setUp` runs on the first engine before it publishes.
    std::vector<Received> afterAnOutage(int ticks, const std::function<void()> &setUp = {})
    {
        m_broker = std::make_unique<Broker>(rig.dir.filePath(QStringLiteral("broker")));
        rig.startEngine();
        if (setUp)
            setUp();
        rig.engine->setPublishing(batched(m_broker->port()));
        rig.ticks(ticks);
        if (!rig.waitUntil([&] { return rig.engine->publishingState().backlog == 2 * ticks; },
                           10000)) {
            ADD_FAILURE() << "the backlog never held every sample";
            return {};
        }
        rig.engine.reset();

        if (!m_broker->start()) {
            ADD_FAILURE() << qPrintable(m_broker->log());
            return {};
        }
        Subscriber subscriber(m_broker->port());
        EXPECT_TRUE(subscriber.waitSubscribed());
        rig.startEngine();
        rig.engine->setPublishing(batched(m_broker->port()));
        EXPECT_TRUE(subscriber.waitFor(
            [&](const std::vector<Received> &m) {
                const std::vector<Received> flat = unbatched(m);
                return streamOf(flat, kSingle[0]).bySeq.size() >= std::size_t(ticks) &&
                       streamOf(flat, kSingle[1]).bySeq.size() >= std::size_t(ticks);
            },
            30000));
        return subscriber.messages();
    }

    PublishRig rig;
    std::unique_ptr<Broker> m_broker;
};

TEST_F(Batches, EachWindowsSamplesGoTogetherAndFlattenToTheRecordings)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine();
    rig.engine->setPublishing(batched(broker.port()));
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected))
        << qPrintable(rig.engine->publishingState().problem);
    rig.engine->startRecording(0);
    rig.engine->startRecording(1);

    // Groups of ticks far apart (each waits for its samples to arrive), so that the windows
    // fall between them.
    constexpr int kGroups = 6;
    constexpr int kPerGroup = 40;
    for (int g = 1; g <= kGroups; ++g) {
        rig.ticks(kPerGroup);
        ASSERT_TRUE(subscriber.waitFor(
            [&](const std::vector<Received> &m) {
                const std::vector<Received> flat = unbatched(m);
                return countOf(flat, kSingle[0]) >= g * kPerGroup &&
                       countOf(flat, kSingle[1]) >= g * kPerGroup;
            },
            20000))
            << "group " << g;
    }
    const std::vector<Received> messages = subscriber.messages();
    const std::vector<Received> flat = unbatched(messages);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(countOf(messages, kSingle[ch]), 0) << "no single message beside the batches";
        const std::vector<qsizetype> sizes = batchSizes(messages, kBatch[ch]);
        // At least one batch per group; fewer messages than samples.
        EXPECT_GE(sizes.size(), std::size_t(kGroups));
        EXPECT_LT(sizes.size(), std::size_t(kGroups * kPerGroup / 2));
        EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [](qsizetype n) { return n >= 1; }));

        const ChannelStream s = streamOf(flat, kSingle[ch]);
        ASSERT_TRUE(s.problem.isEmpty()) << qPrintable(s.problem);
        const Vantrel &log = rig.engine->recording(ch).log();
        ASSERT_EQ(log.getUBound(), kGroups * kPerGroup);
        ASSERT_EQ(qint64(s.bySeq.size()), kGroups * kPerGroup);
        EXPECT_EQ(s.bySeq.begin()->first, 0);
        qint64 i = 0;
        for (const auto &[seq, o] : s.bySeq) {
            const LogLine line = log.getLogLine(i++);
            ASSERT_EQ(o.value(QLatin1String("ad")).toInt(), line.aBinaryValue) << "seq " << seq;
            ASSERT_EQ(o.value(QLatin1String("current")).toDouble(), line.aAnalogvalue);
            ASSERT_EQ(o.value(QLatin1String("value")).toDouble(), line.aRealValue);
            ASSERT_EQ(o.value(QLatin1String("unit")).toString(), line.aUnit);
        }
    }
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

TEST_F(Batches, ABacklogAfterAnOutageGoesInBatchesNoLargerThanTheBound)
{
    constexpr int kTicks = 2 * Publisher::kMaxBatchSamples + 500;
    const std::vector<Received> messages = afterAnOutage(kTicks);
    const std::vector<Received> flat = unbatched(messages);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        const std::vector<qsizetype> sizes = batchSizes(messages, kBatch[ch]);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), Publisher::kMaxBatchSamples);
        // The backlog goes in full batches, the rest in the next window.
        EXPECT_GE(std::count(sizes.begin(), sizes.end(), Publisher::kMaxBatchSamples), 2);
        const ChannelStream s = streamOf(flat, kSingle[ch]);
        ASSERT_TRUE(s.problem.isEmpty()) << qPrintable(s.problem);
        ASSERT_EQ(qint64(s.bySeq.size()), kTicks);
        qint64 tick = 0;
        for (const auto &[seq, o] : s.bySeq) {
            ASSERT_EQ(seq, tick);
            const int ad = ch == 0 ? int(tick * 7 % 256) : int((tick * 13 + 100) % 256);
            ASSERT_EQ(o.value(QLatin1String("ad")).toInt(), ad) << "seq " << seq;
            ++tick;
        }
    }
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

// Samples so large (a long unit, with characters JSON must escape) that the byte bound closes
// each batch long before the sample bound: none above it, none split, all in order.
TEST_F(Batches, LargeSamplesCloseABatchAtTheByteBoundBeforeTheSampleBound)
{
    QString unit;
    while (unit.size() < 1500)
        unit += QStringLiteral("m³/h \"wet\" \\ ");
    constexpr int kTicks = 600;
    const std::vector<Received> messages = afterAnOutage(kTicks, [&] {
        for (int ch = 0; ch < 2; ++ch)
            rig.engine->model().channels[std::size_t(ch)]->setUnit(unit + QString::number(ch + 1));
        rig.engine->channelsChanged();
    });
    const std::vector<Received> flat = unbatched(messages);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        qsizetype largest = 0;
        qsizetype sampleBytes = 0; // the largest sample, as the batches carry it
        for (const Received &m : flat) {
            if (m.topic == kSingle[ch])
                sampleBytes = std::max(sampleBytes, m.payload.size());
        }
        qint64 next = 0;
        int batches = 0;
        for (const Received &m : messages) {
            if (m.topic != kBatch[ch])
                continue;
            ++batches;
            ASSERT_LE(m.payload.size(), Publisher::kMaxBatchBytes);
            largest = std::max(largest, m.payload.size());
            QJsonParseError error{};
            const QJsonArray batch = QJsonDocument::fromJson(m.payload, &error).array();
            ASSERT_EQ(error.error, QJsonParseError::NoError) << "a whole array in each message";
            ASSERT_LT(batch.size(), Publisher::kMaxBatchSamples);
            for (const QJsonValue v : batch) {
                const QJsonObject o = v.toObject();
                ASSERT_EQ(o.value(QLatin1String("seq")).toInteger(-1), next) << "in order, whole";
                ASSERT_EQ(o.value(QLatin1String("unit")).toString(),
                          unit + QString::number(ch + 1));
                ++next;
            }
        }
        EXPECT_EQ(next, kTicks) << "every sample, once";
        EXPECT_GE(batches, 3);
        // Filled up to the bytes: one more sample would not have fitted.
        EXPECT_GT(largest + sampleBytes + 1, Publisher::kMaxBatchBytes);
    }
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

} // namespace
