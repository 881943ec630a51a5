// vantrel-logger publishing to a real broker: what reaches the broker is what the files
// hold, sample for sample; and what a killed run kept in its outbox while the broker was
// down arrives once both are back.
#include "core/PublishOutbox.h"
#include "support/ChannelStream.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <cmath>

#ifndef _WIN32
#include "LoggerProcess.h"

namespace {

const QByteArray kStation = "s1";

QByteArray sampleTopic(int channel)
{
    return "vantrel/" + kStation + "/ch" + QByteArray::number(channel + 1) + "/sample";
}

// As the file writes a number: one decimal, a half away from zero, shortest form.
QByteArray fileNumber(double value)
{
    const double rounded = std::round(value * 10.0) / 10.0;
    return QByteArray::number(rounded == 0 ? 0.0 : rounded, 'g', 15);
}

// As the file writes a time on the C locale: local, to the second (a date alone at
// midnight).
QByteArray fileTime(const QJsonObject &sample)
{
    const QDateTime local =
        QDateTime::fromString(sample.value("time").toString(), Qt::ISODateWithMs).toLocalTime();
    return local
        .toString(local.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toLatin1();
}

// Empty when the samples, in order, are the file's first lines, else the first difference.
QString sameAsFile(const QByteArray &file, const std::vector<QJsonObject> &samples)
{
    const QList<QByteArray> lines = file.split('\n');
    for (size_t i = 0; i < samples.size(); ++i) {
        const qsizetype at = qsizetype(i);
        if (at + 1 >= lines.size())
            return QStringLiteral("sample %1 is past the file's %2 lines").arg(i).arg(at);
        const QJsonObject &o = samples[i];
        const QByteArray expected = fileTime(o) + ";" + QByteArray::number(o.value("ad").toInt()) +
                                    ";" + fileNumber(o.value("current").toDouble()) + ";" +
                                    fileNumber(o.value("value").toDouble()) + ";" +
                                    o.value("unit").toString().toUtf8();
        const QByteArray line = lines[at].trimmed();
        if (line.mid(line.indexOf(';') + 1).replace('"', "") != expected)
            return QStringLiteral("line %1 is %2, the sample %3")
                .arg(at)
                .arg(QString::fromUtf8(line),
                     QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    return {};
}

std::vector<QJsonObject> inOrder(const ChannelStream &stream)
{
    std::vector<QJsonObject> samples;
    for (const auto &[seq, o] : stream.bySeq)
        samples.push_back(o);
    return samples;
}

qint64 linesOf(const QByteArray &file)
{
    return file.count('\n');
}

class LoggerPublishing : public LoggerProcess
{
protected:
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no mosquitto broker installed";
    }

    // `raw`: the messages the subscriber received, as they came.
    void killedRunArrivesAfterTheRestart(const QStringList &extra, std::vector<Received> &raw);

    QStringList publishTo(int port) const
    {
        return {"--simulate",  "ramp",
                "--interval",  "10",
                "--mqtt-host", "127.0.0.1",
                "--mqtt-port", QString::number(port),
                "--station",   QString::fromLatin1(kStation)};
    }

    // The channel's files, oldest first.
    std::vector<QByteArray> filesOf(int channel) const
    {
        std::vector<QByteArray> out;
        for (const auto &[name, bytes] : filesWritten())
            if (name.startsWith(QStringLiteral("CH%1_").arg(channel + 1)))
                out.push_back(bytes);
        return out;
    }
};

TEST_F(LoggerPublishing, EverySampleWrittenArrivesInOrderAsTheFileHasItAndTheStatusEndsOffline)
{
    Broker broker(root.filePath("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());

    start(publishTo(broker.port()));
    waitForJournals(150);
    terminate();

    std::array<qint64, 2> written{};
    for (int ch = 0; ch < 2; ++ch) {
        const auto files = filesOf(ch);
        ASSERT_EQ(files.size(), 1u) << out.data();
        written[size_t(ch)] = linesOf(files[0]);
        EXPECT_GE(written[size_t(ch)], 150);
    }
    // The station's "offline" comes after everything it sent.
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<Received> &m) {
            return std::any_of(m.begin(), m.end(), [](const Received &r) {
                return r.topic == "vantrel/" + kStation + "/status" && r.payload == "offline";
            });
        },
        20000))
        << "samples missing: " << countOf(subscriber.messages(), sampleTopic(0)) << ", "
        << countOf(subscriber.messages(), sampleTopic(1));

    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        const ChannelStream stream = streamOf(subscriber.messages(), sampleTopic(ch));
        ASSERT_TRUE(stream.problem.isEmpty()) << stream.problem.toStdString();
        // No more and no fewer than the file holds, though sampling ran on to the stop.
        ASSERT_EQ(qint64(stream.bySeq.size()), written[size_t(ch)]);
        EXPECT_EQ(stream.bySeq.begin()->first, 0);
        const std::vector<QJsonObject> samples = inOrder(stream);
        EXPECT_EQ(sameAsFile(filesOf(ch)[0], samples), QString());
    }

    // A subscriber that comes later is told the station is gone.
    Subscriber later(broker.port());
    ASSERT_TRUE(later.waitFor(
        [](const std::vector<Received> &m) {
            return countOf(m, "vantrel/" + kStation + "/status") > 0;
        },
        10000));
    const std::vector<Received> told = later.messages();
    const auto status = std::find_if(told.begin(), told.end(), [](const Received &m) {
        return m.topic == "vantrel/" + kStation + "/status";
    });
    EXPECT_EQ(status->payload, "offline");
    EXPECT_TRUE(status->retained);
}

TEST_F(LoggerPublishing, WhatAKilledRunKeptWhileTheBrokerWasDownArrivesAfterTheRestart)
{
    std::vector<Received> raw;
    killedRunArrivesAfterTheRestart({}, raw);
}

// The batches, flattened, hold what the outbox kept and what the files hold, as above;
// and no sample goes on its own.
TEST_F(LoggerPublishing, WithABatchWindowWhatAKilledRunKeptArrivesInBatches)
{
    std::vector<Received> raw;
    killedRunArrivesAfterTheRestart({"--mqtt-batch", "100"}, raw);
    if (HasFatalFailure())
        return;
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(countOf(raw, sampleTopic(ch)), 0);
        const qint64 batches = countOf(raw, sampleTopic(ch) + 's');
        EXPECT_GT(batches, 0);
        EXPECT_LT(batches, countOf(unbatched(raw), sampleTopic(ch)) / 2);
    }
}

void LoggerPublishing::killedRunArrivesAfterTheRestart(const QStringList &extra,
                                                       std::vector<Received> &raw)
{
    Broker broker(root.filePath("broker")); // not started yet: its port answers nothing
    start(publishTo(broker.port()) + extra);
    waitForJournals(100);
    ASSERT_EQ(::kill(pid_t(logger.processId()), SIGKILL), 0);
    ASSERT_TRUE(logger.waitForFinished(10000));

    // What the outbox holds, read from a copy: opening it would rewrite its position.
    const QString kept = root.filePath("outbox-copy");
    QDir().mkpath(kept);
    const QDir outboxDir(root.filePath("state/journals/publish-outbox"));
    for (const QString &name : outboxDir.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(outboxDir.filePath(name), kept + "/" + name));
    std::vector<OutboxEntry> journaled;
    {
        PublishOutbox outbox(kept);
        ASSERT_EQ(outbox.open(), QString());
        while (auto entry = outbox.next())
            journaled.push_back(*entry);
    }
    std::array<qint64, 2> firstRun{};
    for (const OutboxEntry &e : journaled)
        for (int ch = 0; ch < 2; ++ch)
            firstRun[size_t(ch)] += e.topic == sampleTopic(ch) ? 1 : 0;
    ASSERT_GE(firstRun[0], 50) << "the outbox syncs about once a second";
    ASSERT_GE(firstRun[1], 50);

    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    const QStringList old = journalsLeftBehind(journals());
    start(publishTo(broker.port()) + extra);
    waitForJournals(50, old);
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            return std::any_of(m.begin(), m.end(), [](const Received &r) {
                return r.topic == "vantrel/" + kStation + "/status" && r.payload == "online";
            });
        },
        20000));
    terminate();

    // Every file has ended: the newest of each channel is the second run's.
    std::array<QByteArray, 2> secondRunFile;
    for (int ch = 0; ch < 2; ++ch) {
        const auto files = filesOf(ch);
        ASSERT_EQ(files.size(), 2u) << out.data();
        secondRunFile[size_t(ch)] = files[1];
    }
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<Received> &m) {
            const std::vector<Received> flat = unbatched(m);
            return countOf(flat, sampleTopic(0)) >= firstRun[0] + linesOf(secondRunFile[0]) &&
                   countOf(flat, sampleTopic(1)) >= firstRun[1] + linesOf(secondRunFile[1]);
        },
        20000));
    raw = subscriber.messages();
    const std::vector<Received> received = unbatched(raw);

    for (const OutboxEntry &e : journaled) {
        const bool arrived = std::any_of(received.begin(), received.end(), [&](const Received &m) {
            return m.topic == e.topic && m.payload == e.payload;
        });
        ASSERT_TRUE(arrived) << "lost: " << e.topic.data() << " " << e.payload.data();
    }

    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        // Each run's samples in order without a gap; the second run's numbers start past
        // the block the first one had reserved, which a kill leaves unused.
        std::vector<Received> runs[2];
        for (const Received &m : received) {
            if (m.topic != sampleTopic(ch))
                continue;
            const qint64 seq = QJsonDocument::fromJson(m.payload).object().value("seq").toInteger();
            runs[seq < firstRun[size_t(ch)] ? 0 : 1].push_back(m);
        }
        const ChannelStream first = streamOf(runs[0], sampleTopic(ch));
        const ChannelStream second = streamOf(runs[1], sampleTopic(ch));
        ASSERT_TRUE(first.problem.isEmpty()) << first.problem.toStdString();
        ASSERT_TRUE(second.problem.isEmpty()) << second.problem.toStdString();
        ASSERT_EQ(qint64(first.bySeq.size()), firstRun[size_t(ch)]);
        EXPECT_EQ(first.bySeq.begin()->first, 0);
        ASSERT_GE(qint64(second.bySeq.size()), linesOf(secondRunFile[size_t(ch)]));
        EXPECT_GE(second.bySeq.begin()->first, firstRun[size_t(ch)]);
        std::vector<QJsonObject> secondSamples = inOrder(second);
        secondSamples.resize(size_t(linesOf(secondRunFile[size_t(ch)])));
        EXPECT_EQ(sameAsFile(secondRunFile[size_t(ch)], secondSamples), QString());
        // The recovered file holds what the journal kept, the outbox what it kept: the
        // same samples, as far as both reach.
        const QByteArray recovered = filesOf(ch)[0];
        std::vector<QJsonObject> both = inOrder(first);
        both.resize(size_t(std::min<qint64>(qint64(both.size()), linesOf(recovered))));
        EXPECT_EQ(sameAsFile(recovered, both), QString());
    }
}

} // namespace
#endif
