// Publishing as the engine does it, against a real broker: every sample, in order, exact;
// outages, restarts, TLS, a refused password and a broker that never answers.
#include "PublishRig.h"

#include "core/Publisher.h"
#include "model/Vantrel.h"
#include "support/FaultFolders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QMutexLocker>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// The middle part is the station that PublishRig::setupFor sets. A change there must also be made
// here, in the alarm and status topics written out in later tests, and in the client name searched
// for in the broker's log.
const QByteArray kCh1 = "vantrel/site-7/ch1/sample";
const QByteArray kCh2 = "vantrel/site-7/ch2/sample";
const QByteArray kStatus = "vantrel/site-7/status";

class Publishing : public ::testing::Test
{
protected:
    // A skip in SetUp keeps the test's body from running, so a machine without the broker reports
    // skipped tests instead of failures.
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
    }

    // The samples of both channels from `firstTick` on, compared with what the recordings
    // took from the same ticks.
    // With `firstTick` < 0 the ticks came from the system's clock, and their times are not
    // compared.
    void expectRecorded(const std::vector<Received> &messages, int firstTick, qint64 count)
    {
        // The log is read here without the recording's mutex, so callers come once their ticks are
        // over. A failed ASSERT ends this helper, not the test that called it.
        for (int ch = 0; ch < 2; ++ch) {
            const ChannelStream s = streamOf(messages, ch == 0 ? kCh1 : kCh2);
            ASSERT_TRUE(s.problem.isEmpty()) << qPrintable(s.problem);
            ASSERT_EQ(qint64(s.bySeq.size()), count);
            const Vantrel &log = rig.engine->recording(ch).log();
            // Message and line are paired by position, so the recording must have begun with the
            // first published sample; one line more or less on either side fails here.
            ASSERT_EQ(log.getUBound(), count);
            // Counting starts at the first seq received. With exactly count entries and each
            // following seq present, there is neither a gap nor an extra sample.
            qint64 seq = s.bySeq.begin()->first;
            for (qint64 i = 0; i < count; ++i, ++seq) {
                ASSERT_TRUE(s.bySeq.count(seq)) << "seq " << seq << " of channel " << ch + 1;
                const QJsonObject &o = s.bySeq.at(seq);
                const LogLine line = log.getLogLine(i);
                // The rig's clock moves before the sample is taken, hence the + 1: tick 0 is
                // stamped 10:15:30.133 and tick 99 is stamped 10:15:31.123.
                const QDateTime time =
                    QDateTime(QDate(2026, 12, 24), QTime(10, 15, 30, 123), Qt::UTC)
                        .addMSecs(10 * qint64(firstTick + i + 1));
                if (firstTick >= 0) {
                    EXPECT_EQ(o.value(QLatin1String("time")).toString(),
                              time.toString(Qt::ISODateWithMs));
                }
                EXPECT_EQ(o.value(QLatin1String("ad")).toInt(), line.aBinaryValue);
                // Compared for equality, without a tolerance: a number rounded on its way into the
                // JSON text would fail.
                EXPECT_EQ(o.value(QLatin1String("current")).toDouble(), line.aAnalogvalue);
                EXPECT_EQ(o.value(QLatin1String("value")).toDouble(), line.aRealValue);
                EXPECT_EQ(o.value(QLatin1String("unit")).toString(), line.aUnit);
                // The callers set up no alarms and simulate values over the whole 0 to 255 range,
                // so the class and alarm state are the same for all samples.
                EXPECT_EQ(o.value(QLatin1String("class")).toString(), QLatin1String("measuring"));
                EXPECT_EQ(o.value(QLatin1String("alarm")).toString(), QLatin1String("none"));
                // Stops at the first wrong sample, as one systematic difference would otherwise be
                // printed thousands of times. It is also true after an earlier failure in the same
                // test, and then a single sample is compared.
                if (HasFailure())
                    return;
            }
        }
    }

    // A run whose broker was not there yet leaves 500 ticks of both channels in the outbox.
    void leaveABacklog(const Broker &broker)
    {
        // The broker passed in has not been started: its port is known, but nothing listens on it,
        // so the engine keeps trying to connect while the samples pile up.
        rig.startEngine();
        rig.engine->setPublishing(rig.setupFor(broker.port()));
        rig.ticks(500);
        // Two channels times 500 ticks make 1000 messages. The count is waited for because it may
        // trail the ticks.
        ASSERT_TRUE(
            rig.waitUntil([&] { return rig.engine->publishingState().backlog == 1000; }, 5000));
        EXPECT_EQ(rig.engine->publishingState().connection,
                  PublishingState::Connection::Connecting);
        // Ends the run, so the next startEngine has nothing but the journal folder to find the
        // thousand messages in.
        rig.engine.reset();
    }

    // Googletest builds a new fixture for each test, so each begins with empty folders, seq 0 and
    // tick 0. The brokers are locals of the test bodies and are gone before the rig removes its
    // temporary folder.
    PublishRig rig;
};

// Compares the two ends of the path: what a subscriber received against what the engine's own
// recordings took from the same ticks.
TEST_F(Publishing, EveryTickArrivesInOrderWithItsExactValues)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    // A broker passes messages on to those subscribed at the time, so the subscriber has to be in
    // place before the engine connects; otherwise the first samples would be missing.
    ASSERT_TRUE(subscriber.waitSubscribed());

    rig.startEngine();
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected))
        << qPrintable(rig.engine->publishingState().problem);
    rig.engine->startRecording(0);
    rig.engine->startRecording(1);
    // That is 100 s on the rig's clock, taken as fast as the loop runs. Both multipliers are odd,
    // so each channel goes through all 256 values before it repeats.
    constexpr int kTicks = 10000;
    rig.ticks(kTicks);

    // Measured from the end of the ticks. Samples already sent while they were taken count in the
    // rate as well, which is therefore printed and not checked.
    QElapsedTimer delivery;
    delivery.start();
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            return countOf(m, kCh1) >= kTicks && countOf(m, kCh2) >= kTicks;
        },
        60000));
    const qint64 ms = delivery.elapsed();
    // At least 1 ms is assumed, so a delivery that was already complete does not divide by zero.
    // With 4000 ms the rate is 20000000 / 4000 = 5000 messages/s.
    std::cout << "[ figures  ] " << 2 * kTicks << " samples delivered in " << ms << " ms ("
              << (2 * kTicks * 1000 / std::max<qint64>(ms, 1)) << " messages/s)\n";

    const std::vector<Received> messages = subscriber.messages();
    expectRecorded(messages, 0, kTicks);
    // expectRecorded accepts any first seq; a new journal folder has to begin at 0.
    EXPECT_EQ(streamOf(messages, kCh1).bySeq.begin()->first, 0);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Received &m) {
        return m.topic == kStatus && m.payload == "online";
    }));
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

// Samples on the real clock while the broker goes away for 30 s and returns, then requires the
// subscriber's samples to match the recordings over the whole run.
TEST_F(Publishing, AfterABrokerOutageEverySampleArrives)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine(true);
    qint64 highestBacklog = 0;
    // Follows each change told by the engine, because the peak of the backlog can lie between two
    // looks at publishingState.
    QObject::connect(rig.engine.get(), &Engine::publishingChanged, [&](const PublishingState &s) {
        highestBacklog = std::max(highestBacklog, s.backlog);
    });
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected));
    rig.engine->startRecording(0);
    rig.engine->startRecording(1);
    rig.engine->programTimer(10);

    // A condition that is never met runs the event loop for the full time, here 3 s of normal
    // operation; the false it returns is expected and ignored.
    rig.waitUntil([] { return false; }, 3000);
    broker.stop();
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connecting));
    EXPECT_FALSE(rig.engine->publishingState().problem.isEmpty());
    // Read after the loss was noticed. Ticks between the broker's stop and this line are not
    // counted, which can only make the backlog larger than the bound below.
    const qint64 takenAtOutage = rig.engine->recording(0).samples();
    rig.waitUntil([] { return false; }, 30000);
    const qint64 takenInOutage = rig.engine->recording(0).samples() - takenAtOutage;
    const qint64 backlogAtRestart = rig.engine->publishingState().backlog;
    // Both channels of every tick of the outage wait on disk; a busy machine takes fewer ticks
    // in the 30 s, and the count may trail the last few.
    EXPECT_GT(takenInOutage, 500);
    // An undisturbed 30 s gives about 3000 ticks and 6000 messages, so the backlog must be at
    // least 5900; the 100 allows for 50 ticks not yet counted.
    EXPECT_GE(backlogAtRestart, 2 * takenInOutage - 100) << takenInOutage << " ticks";
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    QElapsedTimer catchUp;
    catchUp.start();
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected, 20000));
    // Zero is not asked for here: the timer still adds up to 200 messages a second, so the count
    // need not rest at 0 even when sending keeps up.
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog < 50; }, 60000));
    const qint64 caughtUpMs = catchUp.elapsed();
    std::cout << "[ figures  ] backlog of " << backlogAtRestart << " after 30 s down, sent within "
              << caughtUpMs << " ms of the broker's restart (reconnection included)\n";
    // The timer stops before the recordings do. A tick between the two stopRecording calls would
    // reach one channel's recording and not the other, and the equal counts required below would
    // fail.
    rig.engine->programTimer(0);
    rig.engine->stopRecording(0);
    rig.engine->stopRecording(1);

    const qint64 taken = rig.engine->recording(0).samples();
    ASSERT_EQ(rig.engine->recording(1).samples(), taken);
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<Received> &m) {
            // Distinct seqs are counted, so a sample delivered twice around the outage cannot
            // stand in for one that is missing.
            return qint64(streamOf(m, kCh1).bySeq.size()) >= taken &&
                   qint64(streamOf(m, kCh2).bySeq.size()) >= taken;
        },
        30000))
        << streamOf(subscriber.messages(), kCh1).bySeq.size() << " of " << taken;
    // The times came from the system's clock and cannot be worked out from tick numbers; the -1
    // leaves them out, while values and order are still compared.
    expectRecorded(subscriber.messages(), -1, taken);
    EXPECT_GE(highestBacklog, backlogAtRestart);
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

// Stopped, not gone: the connection stays open and nothing resets it. The station tells it
// from the keep-alive's silence, with that reason, and what the broker did not take goes once
// it answers again.
TEST_F(Publishing, ABrokerThatStopsAnsweringIsGivenUpForItsSilenceAndNothingIsLost)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine();
    std::vector<std::pair<PublishingState::Connection, QString>> told;
    QObject::connect(rig.engine.get(), &Engine::publishingChanged, [&](const PublishingState &s) {
        // The signal also comes when the backlog alone changes. Keeping an entry only if
        // connection or problem differs from the last one makes the position of the loss in this
        // list predictable.
        if (told.empty() || told.back() != std::pair(s.connection, s.problem))
            told.emplace_back(s.connection, s.problem);
    });
    PublishingSetup setup = rig.setupFor(broker.port());
    // The shortest interval allowed, since the test has to sit through several pings and one full
    // silence.
    setup.keepAliveSeconds = PublishingSetup::kMinKeepAliveSeconds;
    rig.engine->setPublishing(setup);
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected));
    rig.engine->startRecording(0);
    rig.engine->startRecording(1);
    rig.ticks(100);
    // With the backlog empty, the station has nothing to send, and the pings below are what keeps
    // the connection in use.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 10000));

    // Idle, the broker answers each ping, and the station keeps the connection.
    const auto pings = [&] {
        // The client name in the broker's log line tells the station's pings from those of the
        // subscriber.
        return broker.log().count(QStringLiteral("Sending PINGRESP to vantrel-site-7-"));
    };
    // Two answers mean the station has gone through more than one idle interval, so an idle
    // connection is not mistaken for a silent one.
    ASSERT_TRUE(rig.waitUntil([&] { return pings() >= 2; }, 60000)) << qPrintable(broker.log());
    EXPECT_EQ(rig.engine->publishingState().connection, PublishingState::Connection::Connected);
    EXPECT_EQ(told.back().first, PublishingState::Connection::Connected);
    // Index of the next change to be told; the check at the end expects the loss exactly there.
    const std::size_t connectedAt = told.size();

    const qint64 pid = broker.processId();
    ASSERT_GT(pid, 0);
    // SIGSTOP freezes the process, but the kernel keeps its sockets open. The station sees no
    // close and no reset, and data it writes may still be accepted into buffers that nobody reads.
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    // A failed ASSERT leaves the test at once, and the broker would stay frozen. Being declared
    // after the broker, this is destroyed first, so the process runs again before the broker's own
    // clean-up. SIGCONT does no harm to a process already running.
    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid_t(pid)};
    // These 200 messages fall into the silence; they are the ones that could be lost if writing to
    // the socket were taken for delivery.
    rig.ticks(100);
    const QString silent =
        QStringLiteral("The connection to 127.0.0.1:%1 was lost: no answer for %2 s")
            .arg(broker.port())
            .arg(setup.keepAliveSeconds);
    // The whole text is compared, so a loss noticed for another reason, or with another number of
    // seconds, does not pass.
    ASSERT_TRUE(
        rig.waitUntil([&] { return rig.engine->publishingState().problem == silent; }, 60000))
        << qPrintable(rig.engine->publishingState().problem);
    ::kill(pid_t(pid), SIGCONT);

    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected, 60000))
        << qPrintable(rig.engine->publishingState().problem);
    rig.ticks(100);
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            // 100 ticks before the silence, 100 during it and 100 after the reconnection, counted
            // by distinct seq.
            return streamOf(m, kCh1).bySeq.size() >= 300 && streamOf(m, kCh2).bySeq.size() >= 300;
        },
        60000))
        << streamOf(subscriber.messages(), kCh1).bySeq.size() << " of 300";
    // With firstTick 0 the times are compared too: samples held back during the silence must carry
    // the time they were taken, not the time they were sent.
    expectRecorded(subscriber.messages(), 0, 300);

    // Connected, then the silence told as the first reason, then connected again.
    ASSERT_GT(told.size(), connectedAt);
    // The first change after the steady connection must already carry the reason; a loss told
    // first without it or with another text fails here.
    EXPECT_EQ(told[connectedAt], std::pair(PublishingState::Connection::Connecting, silent));
    EXPECT_EQ(told.back().first, PublishingState::Connection::Connected);
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 10000));
}

// Two engines run one after the other on the same journal folder, and the subscriber must see one
// unbroken series from both.
TEST_F(Publishing, ABacklogOnDiskIsSentByTheNextRunAndSeqGoesOn)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    // The helper's ASSERTs return from the helper alone; this wrapper ends the test as well when
    // one of them fails.
    ASSERT_NO_FATAL_FAILURE(leaveABacklog(broker));

    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine();
    // Read at start, before publishing is set up.
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 1000; }, 5000));
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    // The new samples join the backlog of 500 a channel, so each channel must reach 800, numbered
    // 0 to 799.
    rig.ticks(300);
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            return countOf(m, kCh1) >= 800 && countOf(m, kCh2) >= 800;
        },
        30000));
    const std::vector<Received> messages = subscriber.messages();
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelStream s = streamOf(messages, ch == 0 ? kCh1 : kCh2);
        ASSERT_TRUE(s.problem.isEmpty()) << qPrintable(s.problem);
        ASSERT_EQ(s.bySeq.size(), 800u);
        EXPECT_EQ(s.bySeq.begin()->first, 0);
        for (const auto &[seq, o] : s.bySeq) {
            // Seq and tick number agree because ticksTaken goes on across the restart and no
            // sample was lost. Seq 600 must carry 4200 % 256 = 104 on the first channel and 7900 %
            // 256 = 220 on the second.
            const qint64 tick = seq;
            EXPECT_EQ(o.value(QLatin1String("ad")).toInt(),
                      ch == 0 ? tick * 7 % 256 : (tick * 13 + 100) % 256)
                << "seq " << seq;
        }
    }
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

// The outbox's file stops growing (a full disk) while the broker is away: said once with the
// system's reason, and once written again with how many were lost; the waiting count after a
// restart is what the disk holds; the subscriber sees exactly that many seq missing.
TEST_F(Publishing, AnOutboxThatCannotBeWrittenIsToldOnceAndTheGapInSeqIsWhatItSaidWasLost)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    rig.startEngine();
    QStringList told;
    QObject::connect(rig.engine.get(), &Engine::sinkTrouble,
                     [&](const QString &sink, const QString &what) { told << sink + ": " + what; });
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    rig.ticks(50);
    // All 100 messages must be in the file before its size is read below, as that size becomes the
    // limit.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 100; }, 5000));
    const QDir outbox(rig.services.journalFolder + QStringLiteral("/publish-outbox"));
    const QStringList segments = outbox.entryList({QStringLiteral("*.segment")});
    // The limit is derived from this one file, so the test relies on the outbox not having begun a
    // second segment.
    ASSERT_EQ(segments.size(), 1);
    const QString segment = outbox.filePath(segments[0]);
    {
        // The limit equals the present size: what is already in the file stays, and a write past
        // its end fails. It applies for this block, so that the 20 ticks after it can be written
        // again.
        FileSizeLimit full(rlim_t(QFileInfo(segment).size()));
        ASSERT_TRUE(full.holds());
        rig.ticks(30);
        // 30 ticks of two channels. The wait has to stay inside the block, or messages still on
        // their way to the file would be written after the limit had gone.
        ASSERT_TRUE(
            rig.waitUntil([&] { return rig.engine->publishingState().notKept == 60; }, 5000))
            << rig.engine->publishingState().notKept;
    }
    rig.ticks(20);
    // 100 from before the failure plus 2 * 20 from after it; the 60 refused messages do not count
    // as waiting.
    ASSERT_TRUE(rig.waitUntil(
        [&] { return rig.engine->publishingState().backlog == 140 && told.size() >= 2; }, 5000))
        << told.join(u'|').toStdString();
    // Sixty messages failed, yet there is one notice of the trouble and one of its end.
    ASSERT_EQ(told.size(), 2) << told.join(u'|').toStdString();
    EXPECT_TRUE(told[0].startsWith(QLatin1String("publisher: the outbox cannot be written (")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(segment)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(FileSizeLimit::reason())) << told[0].toStdString();
    EXPECT_EQ(told[1], QStringLiteral("publisher: the outbox is written again; 60 messages were "
                                      "not kept and are not published"));
    // The number of lost messages starts again from zero once it has been told, so a later failure
    // would not count these 60 a second time.
    EXPECT_EQ(rig.engine->publishingState().notKept, 0);

    // The new engine has no memory of the failure, so its 140 has to come from the files alone.
    rig.startEngine();
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 140; }, 5000))
        << rig.engine->publishingState().backlog;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            return countOf(m, kCh1) >= 70 && countOf(m, kCh2) >= 70;
        },
        30000));
    qint64 missing = 0;
    for (const QByteArray &topic : {kCh1, kCh2}) {
        // Ticks 50 to 79 used up their seqs although they were not kept, so the gap is visible to
        // a subscriber. A run that reused the numbers would hide the loss.
        EXPECT_EQ(streamOf(subscriber.messages(), topic).problem,
                  QStringLiteral("seq 80 came after 49"));
        // The stream's check reports the gap as a problem, so the seqs are collected again from
        // the raw payloads. The set sorts them and drops repeats.
        std::set<qint64> seen;
        for (const Received &m : subscriber.messages()) {
            if (m.topic == topic)
                seen.insert(QJsonDocument::fromJson(m.payload)["seq"].toInteger());
        }
        const std::vector<qint64> seqs(seen.begin(), seen.end());
        ASSERT_EQ(seqs.size(), 70u) << topic.data();
        EXPECT_EQ(seqs[49], 49);
        EXPECT_EQ(seqs[50], 80) << "the ticks the outbox could not keep";
        // The seqs start at 0, so the last one plus 1 is how many were given out: 99 + 1 - 70 = 30
        // missing a channel, 60 in all.
        missing += seqs.back() + 1 - qint64(seqs.size());
    }
    EXPECT_EQ(missing, 60);
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 0; }, 5000));
}

// Stopped as soon as it has reached the broker, with a backlog it could not have sent by
// then at its rate: a planned stop sends it all before "offline".
TEST_F(Publishing, APlannedStopHandsTheBacklogOverBeforeItSaysOffline)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_NO_FATAL_FAILURE(leaveABacklog(broker));

    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine();
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected));
    // Destroying the engine is the planned stop. It comes right after the connection is made, so
    // most of the 1000 messages have to be sent within this call.
    rig.engine.reset();

    const QByteArray status = "vantrel/site-7/status";
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<Received> &m) {
            // The wait ends when "offline" is the newest message received; the counts below then
            // show whether the backlog got through.
            return !m.empty() && m.back().topic == status && m.back().payload == "offline";
        },
        10000));
    const std::vector<Received> messages = subscriber.messages();
    for (const QByteArray &topic : {kCh1, kCh2}) {
        const ChannelStream s = streamOf(messages, topic);
        ASSERT_TRUE(s.problem.isEmpty()) << qPrintable(s.problem);
        EXPECT_EQ(s.bySeq.size(), 500u) << topic.data();
    }
}

// Feeds one channel four values and compares two topics: the state written into each sample, and
// the separate events that led to it.
TEST_F(Publishing, AlarmEventsGoToTheAlarmTopicAndEachSampleTellsItsChannelsState)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine();
    ChannelAlarmSetup watched;
    watched.health = LoopHealth::ne43();
    // setAlarmSetup answers with a text that is empty when the setup was accepted.
    ASSERT_TRUE(rig.engine->setAlarmSetup(0, watched).isEmpty());
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected));

    // A/D 128 is 11.2 mA; 0 is 0 mA, a transmitter failure by NE 43.
    struct Step
    {
        qint16 ad;
        bool acknowledgeBefore;
        const char *loopClass;
        const char *alarm;
    };
    // The loop fails low, is acknowledged while it still fails, then recovers. The second and
    // third steps have the same A/D value, so the change from "unacknowledged" to "active" comes
    // from the acknowledgement alone.
    const Step steps[] = {
        {128, false, "measuring", "none"},
        {0, false, "failure-low", "unacknowledged"},
        {0, true, "failure-low", "active"},
        {128, false, "measuring", "none"},
    };
    for (const Step &step : steps) {
        if (step.acknowledgeBefore) {
            rig.engine->alarms().acknowledgeAll();
            rig.engine->settle(); // at the time of the last tick, before the clock moves
        }
        rig.engine->simulate(0, step.ad);
        rig.step();
        rig.engine->sampleTimer_Timer();
    }
    const QByteArray alarmTopic = "vantrel/site-7/alarm";
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<Received> &m) {
            // Five events from four samples: entering the class and raising the alarm, the
            // acknowledgement, then leaving the class and clearing the alarm.
            return countOf(m, kCh1) >= 4 && countOf(m, alarmTopic) >= 5;
        },
        10000));
    const std::vector<Received> messages = subscriber.messages();
    const ChannelStream samples = streamOf(messages, kCh1);
    ASSERT_EQ(samples.bySeq.size(), 4u);
    // The outbox is new, so seq i belongs to steps[i].
    for (std::size_t i = 0; i < 4; ++i) {
        const QJsonObject &o = samples.bySeq.at(qint64(i));
        EXPECT_EQ(o.value(QLatin1String("ad")).toInt(), steps[i].ad);
        EXPECT_EQ(o.value(QLatin1String("class")).toString(), QLatin1String(steps[i].loopClass));
        EXPECT_EQ(o.value(QLatin1String("alarm")).toString(), QLatin1String(steps[i].alarm));
    }
    QStringList kinds;
    for (const Received &m : messages) {
        if (m.topic != alarmTopic)
            continue;
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        // Channels count from 1 in the messages and from 0 in the engine's calls.
        EXPECT_EQ(o.value(QLatin1String("channel")).toInt(), 1);
        kinds << o.value(QLatin1String("kind")).toString() + u' ' +
                     o.value(QLatin1String("alarm")).toString();
    }
    // The order matters as much as the content: the change of class is told before the alarm it
    // raises or clears.
    EXPECT_EQ(kinds, QStringList({"class-entered Failure low", "raised Transmitter failure low",
                                  "acknowledged Transmitter failure low", "class-left Failure low",
                                  "cleared Transmitter failure low"}));
}

// Each alarm message carries the id and the peak of its line in alarms.csv, the i-th message
// being the i-th line: a subscriber can tie the raise, acknowledgement and clearing of one
// alarm together and read the peak without the station's files.
TEST_F(Publishing, AlarmMessagesCarryTheIdAndPeakOfTheirAlarmLogLine)
{
    Broker broker(rig.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine();
    ChannelAlarmSetup watched;
    watched.levels = {AlarmLevel{AlarmLevel::Direction::Rising, 40, 5},
                      AlarmLevel{AlarmLevel::Direction::Rising, 60, 0}};
    ASSERT_TRUE(rig.engine->setAlarmSetup(0, watched).isEmpty());
    rig.engine->setPublishing(rig.setupFor(broker.port()));
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected));

    // Level 1 raised, acknowledged, its peak higher, then level 2 raised over it and both
    // cleared: two ids, one peak each.
    const struct
    {
        qint16 ad;
        // 64 lies below both levels, 140 raises level 1, and 150 raises nothing but moves the
        // peak. 200 raises level 2, and the return to 64 clears both, level 2 without having been
        // acknowledged.
        bool acknowledgeBefore;
    } steps[] = {{64, false}, {140, false}, {150, true}, {200, false}, {64, false}};
    for (const auto &step : steps) {
        if (step.acknowledgeBefore) {
            rig.engine->alarms().acknowledgeAll();
            rig.engine->settle();
        }
        rig.engine->simulate(0, step.ad);
        rig.step();
        rig.engine->sampleTimer_Timer();
    }
    const QByteArray alarmTopic = "vantrel/site-7/alarm";
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<Received> &m) { return countOf(m, alarmTopic) >= 5; }, 10000));
    rig.engine->settle(); // the log's lines on disk
    // Ordered by the messages' own seq, which puts them in the order of the log's lines whatever
    // order they arrived in; a message delivered twice is kept once.
    std::map<qint64, QJsonObject> bySeq;
    for (const Received &m : subscriber.messages()) {
        if (m.topic == alarmTopic) {
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            bySeq.emplace(o.value(QLatin1String("seq")).toInteger(), o);
        }
    }

    QFile file(rig.engine->alarms().logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    QList<QByteArray> lines = file.readAll().split('\n');
    // The heading and the empty piece behind the last line break are both taken off below, which
    // needs at least two entries.
    ASSERT_GE(lines.size(), 2);
    ASSERT_TRUE(lines.takeFirst().startsWith("Date;UTC;Event;Channel;Alarm;Value;Unit;Current;"
                                             "Peak;Id;Note"));
    ASSERT_TRUE(lines.takeLast().isEmpty()); // after the last CR LF
    // Must hold before the loop, which moves through messages and lines together and would
    // otherwise run past the end of the map.
    ASSERT_EQ(bySeq.size(), std::size_t(lines.size()));

    const QLocale c = QLocale::c();
    QStringList seen;
    std::set<QString> ids;
    auto message = bySeq.begin();
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.chopped(1).split(';'); // less the CR
        ASSERT_EQ(f.size(), 11) << line.constData();
        const QJsonObject &o = message++->second;
        SCOPED_TRACE(line.constData());
        // The log's UTC column and the message must show the same text, not just the same moment.
        EXPECT_EQ(o.value(QLatin1String("time")).toString(), QString::fromLatin1(f[1]));
        const QJsonValue id = o.value(QLatin1String("id"));
        const QJsonValue peak = o.value(QLatin1String("peak"));
        ASSERT_TRUE(id.isDouble());
        EXPECT_EQ(QString::number(id.toInteger()), QString::fromLatin1(f[9]));
        // Raising and acknowledging lines have no peak yet. The message must then say null, as a 0
        // could be read as a measured peak.
        if (f[8].isEmpty()) {
            EXPECT_TRUE(peak.isNull());
        } else {
            ASSERT_TRUE(peak.isDouble());
            EXPECT_EQ(peak.toDouble(), c.toDouble(QString::fromLatin1(f[8])));
        }
        ids.insert(QString::fromLatin1(f[9]));
        seen << o.value(QLatin1String("kind")).toString() + u' ' +
                    o.value(QLatin1String("alarm")).toString() + u' ' + QString::fromLatin1(f[8]);
    }
    // The lines meant, each clearing with the value at which level 2 was raised as its peak.
    const QString high = QString::fromLatin1(lines[2].split(';')[5]);
    EXPECT_EQ(c.toDouble(high), 83.8);
    EXPECT_EQ(seen, QStringList({"raised Level 1 ", "acknowledged Level 1 ", "raised Level 2 ",
                                 "cleared Level 1 " + high, "cleared Level 2 " + high}));
    // Five lines share two ids: level 1 raised, acknowledged and cleared under one, level 2 raised
    // and cleared under the other.
    EXPECT_EQ(ids.size(), 2u);
}

// The changes of connection and problem a run told, each once, in order (backlog changes
// alone left out).
std::vector<std::pair<PublishingState::Connection, QString>>
toldChanges(const std::vector<PublishingState> &states)
{
    std::vector<std::pair<PublishingState::Connection, QString>> out;
    for (const PublishingState &s : states) {
        // Compared with the last entry kept, not with all of them: Connecting, Refused, Connecting
        // stays three entries, so a state that flickers between retries shows up.
        if (out.empty() || out.back() != std::pair(s.connection, s.problem))
            out.emplace_back(s.connection, s.problem);
    }
    return out;
}

// Uses one engine throughout: the password is put right by a second setPublishing, without a
// restart, and the samples taken while refused must then arrive.
TEST_F(Publishing, AWrongPasswordIsRefusedOnceAndNothingIsLostOnceItIsRight)
{
    const QString passwords = rig.dir.filePath(QStringLiteral("passwords"));
    QProcess mkpasswd;
    // -c creates the file and -b takes the password from the command line, so the tool asks
    // nothing and can run unattended.
    mkpasswd.start(QStringLiteral("mosquitto_passwd"),
                   {QStringLiteral("-c"), QStringLiteral("-b"), passwords,
                    QStringLiteral("station"), QStringLiteral("s3cret pass")});
    ASSERT_TRUE(mkpasswd.waitForFinished(10000) && mkpasswd.exitCode() == 0)
        << mkpasswd.readAllStandardError().constData();
    Broker broker(
        rig.dir.filePath(QStringLiteral("broker")),
        {QStringLiteral("allow_anonymous false"), QStringLiteral("password_file ") + passwords});
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber subscriber(broker.port(), "station", "s3cret pass");
    ASSERT_TRUE(subscriber.waitSubscribed());

    rig.startEngine();
    std::vector<PublishingState> told;
    QObject::connect(rig.engine.get(), &Engine::publishingChanged,
                     [&](const PublishingState &s) { told.push_back(s); });
    PublishingSetup setup = rig.setupFor(broker.port());
    setup.user = QStringLiteral("station");
    setup.password = QStringLiteral("wrong");
    rig.engine->setPublishing(setup);
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Refused));
    EXPECT_EQ(rig.engine->publishingState().problem,
              QStringLiteral("The broker refused the connection: not authorised (the user name, "
                             "the password or the certificate)."));
    // Retries meanwhile (0.5 s, 1 s, 2 s), and the sampling goes on.
    for (int i = 0; i < 35; ++i) {
        rig.ticks(10);
        // 35 rounds of 100 ms add up to the 3.5 s of the first three retry delays, while 350 ticks
        // are taken between them.
        rig.waitUntil([] { return false; }, 100);
    }
    const auto changes = toldChanges(told);
    // Several attempts were refused by now, but the state was told once: a retry must not switch
    // back to Connecting each time.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].first, PublishingState::Connection::Connecting);
    EXPECT_EQ(changes[1].first, PublishingState::Connection::Refused);
    EXPECT_GE(broker.log().count(QLatin1String("not authorised")), 3) << "it retried";
    EXPECT_FALSE(broker.log().contains(QLatin1String("wrong")));
    // 350 ticks of two channels, all kept while the broker refused the station.
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().backlog == 700; }, 2000));

    setup.password = QStringLiteral("s3cret pass");
    rig.engine->setPublishing(setup);
    ASSERT_TRUE(rig.waitForState(PublishingState::Connection::Connected));
    rig.ticks(100);
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            // 350 samples from the time of the refusal and 100 from after it, for each channel.
            return countOf(m, kCh1) >= 450 && countOf(m, kCh2) >= 450;
        },
        20000));
    for (const QByteArray &topic : {kCh1, kCh2}) {
        const ChannelStream s = streamOf(subscriber.messages(), topic);
        EXPECT_TRUE(s.problem.isEmpty()) << qPrintable(s.problem);
        EXPECT_EQ(s.bySeq.size(), 450u);
    }
}

// Takes one engine through two setups that must be refused and one that must connect, each with
// its own reason. The working one comes last, because the samples at the end need its connection.
TEST_F(Publishing, TlsWithTheStationsCertificate)
{
    const QString certs = rig.dir.filePath(QStringLiteral("certs"));
    QDir().mkpath(certs);
    ASSERT_TRUE(makeCertificates(certs));
    const auto cert = [&](const char *name) { return certs + u'/' + QLatin1String(name); };
    Broker broker(rig.dir.filePath(QStringLiteral("broker")),
                  {QStringLiteral("listener PORT 127.0.0.1"),
                   QStringLiteral("cafile ") + cert("ca.crt"),
                   QStringLiteral("certfile ") + cert("server.crt"),
                   QStringLiteral("keyfile ") + cert("server.key"),
                   QStringLiteral("require_certificate true"), QStringLiteral("PLAIN")});
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    // The subscriber uses the broker's plain port and needs no certificate, so what fails in the
    // cases below is the station's connection.
    Subscriber subscriber(broker.plainPort());
    ASSERT_TRUE(subscriber.waitSubscribed());
    rig.startEngine();

    PublishingSetup setup = rig.setupFor(broker.port());
    setup.tls = true;
    const QString broker127 = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    struct Case
    {
        const char *what;
        QString caFile, certFile, keyFile;
        PublishingState::Connection expected;
        // The beginning is enough, because the rest of a handshake failure's text comes from the
        // TLS library.
        QString problem; // how it begins
    };
    const Case cases[] = {
        // The broker sends its authority along: OpenSSL finds it self-signed and not trusted.
        {"an authority that did not sign the broker's certificate",
         cert("client.crt"),
         {},
         {},
         PublishingState::Connection::Refused,
         QStringLiteral("The broker's certificate at %1 was not accepted: self-signed "
                        "certificate in certificate chain.")
             .arg(broker127)},
        {"no client certificate where the broker requires one",
         cert("ca.crt"),
         {},
         {},
         PublishingState::Connection::Refused,
         QStringLiteral("The TLS handshake with %1 failed: ").arg(broker127)},
        {"the station's certificate",
         cert("ca.crt"),
         cert("client.crt"),
         cert("client.key"),
         PublishingState::Connection::Connected,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setup.caFile = c.caFile;
        setup.certFile = c.certFile;
        setup.keyFile = c.keyFile;
        rig.engine->setPublishing(setup);
        // The state of the case before may still be the same: wait for this one's reason.
        ASSERT_TRUE(rig.waitUntil(
            [&] {
                const PublishingState state = rig.engine->publishingState();
                // Any text starts with an empty one, so the case without a problem needs its own
                // check that the state's problem is empty too.
                return state.connection == c.expected &&
                       (c.problem.isEmpty() ? state.problem.isEmpty()
                                            : state.problem.startsWith(c.problem));
            },
            10000))
            << qPrintable(rig.engine->publishingState().problem);
    }
    rig.ticks(100);
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<Received> &m) {
            return countOf(m, kCh1) >= 100 && countOf(m, kCh2) >= 100;
        },
        20000));
    EXPECT_TRUE(streamOf(subscriber.messages(), kCh2).problem.isEmpty());
}

// Sampling must go on while the publisher waits for an answer to its connection. The test looks
// for a long hole in the recorded time stamps, not just for a sufficient number of samples.
TEST_F(Publishing, ABrokerThatNeverAnswersHoldsUpNoTick)
{
    // Takes the connection and reads, and says nothing.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which serverPort then gives.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> peers;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // The sockets belong to the server and are deleted with it; peers merely shows that a
        // connection came in. These handlers run on the event loop, which waitUntil keeps going.
        while (QTcpSocket *peer = silent.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, [peer] { peer->readAll(); });
            peers.push_back(peer);
        }
    });
    rig.startEngine(true);
    rig.engine->setPublishing(rig.setupFor(silent.serverPort()));
    rig.engine->startRecording(0);
    rig.engine->programTimer(10);
    const QString expected =
        QStringLiteral("The broker at 127.0.0.1:%1 did not answer.").arg(silent.serverPort());
    // The 5 s on top of the connect's bound are for a slow machine; the reason itself must name
    // this port.
    EXPECT_TRUE(rig.waitUntil([&] { return rig.engine->publishingState().problem == expected; },
                              Publisher::kConnectTimeoutMs + 5000));
    // Half a second more of sampling, so the gaps just after the attempt was given up are looked
    // at too.
    rig.waitUntil([] { return false; }, 500);
    rig.engine->programTimer(0);
    rig.engine->stopRecording(0);
    EXPECT_FALSE(peers.empty());
    const ChannelRecording &r = rig.engine->recording(0);
    // At 10 ms a tick the bound alone holds kConnectTimeoutMs / 10 ticks; half of them are enough
    // here.
    EXPECT_GT(r.samples(), Publisher::kConnectTimeoutMs / 10 / 2);
    // A sampling thread held up by the connect would leave one hole as long as the connect's
    // bound; a busy machine costs scattered ticks, never seconds in one piece.
    double longestGapMs = 0;
    {
        // The sampling thread writes the same log, so its lines are read under the recording's
        // mutex.
        QMutexLocker lock(&r.mutex());
        // Starts at 1 because each line is compared with the one before it.
        for (qint64 i = 1; i < r.log().getUBound(); ++i) {
            // Time stamps are in days, and a day has 86400000 ms: a difference of 0.000001 is 86.4
            // ms.
            const double gap =
                (r.log().getLogLine(i).aTimeStamp - r.log().getLogLine(i - 1).aTimeStamp) *
                86400000.0;
            longestGapMs = std::max(longestGapMs, gap);
        }
    }
    EXPECT_LT(longestGapMs, Publisher::kConnectTimeoutMs / 2.0);
    // Each tick leaves two messages although one channel is recorded. Publishing began before the
    // recording and nothing was taken by the broker, so the backlog may be higher than twice the
    // samples, but not lower.
    EXPECT_TRUE(rig.waitUntil(
        [&] { return rig.engine->publishingState().backlog >= 2 * r.samples(); }, 2000));
}

} // namespace
