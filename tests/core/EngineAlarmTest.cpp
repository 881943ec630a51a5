// The alarms as the engine runs them, with no window anywhere: a scripted card, the ticks,
// the log in the journal folder, a restart and a kill.
#include "core/AlarmLog.h"
#include "core/Engine.h"
#include "model/SettingsStore.h"
#include "support/FakeCardDriver.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Dir = AlarmLevel::Direction;

// A card whose driver can stop, as the helper's does.
class StoppingCard : public FakeCardDriver
{
public:
    CardFault lastFault() const override { return fault; }
    QString faultReason() const override
    {
        return fault == CardFault::None ? QString() : QStringLiteral("The card's helper stopped.");
    }
    CardFault fault = CardFault::None;
};

QByteArray fileOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The log's lines from the event on, without the header and the two time columns.
QList<QByteArray> loggedEvents(const QString &path)
{
    QList<QByteArray> out;
    const QList<QByteArray> lines = fileOf(path).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const qsizetype afterDate = lines[i].indexOf("\";") + 2;
        out.append(lines[i].mid(lines[i].indexOf(';', afterDate) + 1).chopped(1));
    }
    return out;
}

const Alarm *find(const QList<Alarm> &alarms, const QString &name)
{
    for (const Alarm &a : alarms) {
        if (a.name() == name)
            return &a;
    }
    return nullptr;
}

class EngineAlarms : public ::testing::Test
{
protected:
    EngineAlarms() { restart(); }

    // A fresh engine on the same store and folders, as the program starts again.
    void restart()
    {
        engine.reset();
        engine = std::make_unique<Engine>(services);
        driver.openResult = 0;
        engine->startUp();
        engine->connectCard();
        engine->settle(); // what the last run left, back in the monitor
    }

    // Everything told so far carried out. A failure of the log comes back through the
    // monitor's thread before it is told here: one more round for it.
    void settleWithLog()
    {
        engine->settle();
        engine->settle();
    }

    // One tick a second with these A/D values (46 is 4 mA with the defaults). The steady
    // clock stands still, so the schedule takes no tick of its own.
    void tick(qint32 input1, qint32 input2 = 46)
    {
        driver.readings = {0, input1, input2};
        clock = clock.addSecs(1);
        engine->sampleTimer_Timer();
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    StoppingCard driver;
    QDateTime clock{QDate(2026, 12, 21), QTime(14, 3, 7)};
    Services services{
        .driver = &driver,
        .store = &store,
        .locale = QLocale::c(),
        .now = [this] { return clock; },
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
        .steadyClock = [] { return qint64(0); },
    };
    const QString logPath = dir.filePath(QStringLiteral("journals/alarms.csv"));
    std::unique_ptr<Engine> engine;
    // A gas channel: NE43, a warning at 20 %LEL and a latching alarm at 40 %LEL.
    const ChannelAlarmSetup gas{LoopHealth::ne43(),
                                {{Dir::Rising, 20}, {Dir::Rising, 40, 0, 0, true}}};
};

// The worked values of the default channel: A/D 128 is 11.2 mA and 45 %LEL, 46 is 4 mA and
// 0 %LEL, 0 is 0 mA and -25 %LEL.
TEST_F(EngineAlarms, RaisedFromTheTicksWithNoWindowAndNothingRecording)
{
    ASSERT_EQ(engine->setAlarmSetup(0, gas), QString());
    tick(128);
    const QDateTime raisedAt = clock;
    tick(46);
    tick(0);
    EXPECT_FALSE(engine->recording(0).isRecording());
    EXPECT_EQ(engine->recording(0).samples(), 0);

    const QList<Alarm> alarms = engine->alarms().alarms();
    ASSERT_EQ(alarms.size(), 3);
    const Alarm *alarm = find(alarms, QStringLiteral("Level 2"));
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(alarm->channel, 0);
    EXPECT_EQ(alarm->raised, raisedAt);
    EXPECT_EQ(alarm->peak, 45);
    EXPECT_EQ(alarm->unit, "%LEL");
    EXPECT_TRUE(alarm->isActive() && alarm->latched && alarm->returned);
    EXPECT_TRUE(engine->alarms().isSounding());
    engine->settle();
    EXPECT_EQ(loggedEvents(logPath), (QList<QByteArray>{
                                         "Raised;1;Level 1;45;%LEL;11.2;;1;",
                                         "Raised;1;Level 2;45;%LEL;11.2;;2;",
                                         "Cleared;1;Level 1;0;%LEL;4;45;1;",
                                         "Class entered;1;Failure low;-25;%LEL;0;;;",
                                         "Raised;1;Transmitter failure low;-25;%LEL;0;;3;",
                                     }));
}

TEST_F(EngineAlarms, TheCardsLossIsAnAlarmUntilItAnswersAgain)
{
    QString lost;
    QObject::connect(engine.get(), &Engine::cardLost, [&](const QString &why) { lost = why; });
    tick(128);
    EXPECT_TRUE(engine->alarms().alarms().isEmpty()) << "nothing set up, nothing lost";
    driver.fault = CardFault::Stopped;
    tick(128);
    const QDateTime lostAt = clock;
    ASSERT_EQ(lost, "The card's helper stopped.");
    EXPECT_FALSE(engine->isConnected());
    driver.fault = CardFault::None;
    tick(128); // not connected: the card is not read, nothing more is lost
    ASSERT_EQ(engine->alarms().alarms().size(), 1);
    EXPECT_TRUE(engine->alarms().alarms().front().isActive());

    clock = clock.addSecs(5);
    engine->connectCard();
    engine->settle();
    ASSERT_TRUE(engine->isConnected());
    engine->connectCard(); // found once
    engine->settle();
    const QList<Alarm> alarms = engine->alarms().alarms();
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms.front().kind, AlarmKind::CardLost);
    EXPECT_EQ(alarms.front().raised, lostAt);
    EXPECT_EQ(alarms.front().cleared, clock);
    EXPECT_EQ(loggedEvents(logPath),
              (QList<QByteArray>{"Card lost;;Card lost;;;;;1;The card's helper stopped.",
                                 "Card found;;Card lost;;;;;1;"}));
}

TEST_F(EngineAlarms, ALatchedAlarmNobodyAcknowledgedOutlivesTheEngine)
{
    ASSERT_EQ(engine->setAlarmSetup(0, gas), QString());
    tick(128);
    const QDateTime raisedAt = clock;
    tick(46); // back: the warning clears, the latched alarm waits

    restart();
    EXPECT_EQ(engine->alarmSetup(0), gas) << "the setup came back from the store";
    EXPECT_EQ(engine->alarmSetup(1), ChannelAlarmSetup());
    QList<Alarm> alarms = engine->alarms().alarms();
    ASSERT_EQ(alarms.size(), 1);
    const Alarm kept = alarms.front();
    EXPECT_EQ(kept.name(), "Level 2");
    EXPECT_EQ(kept.id, 2u);
    EXPECT_EQ(kept.raised, raisedAt);
    EXPECT_EQ(kept.peak, 45);
    EXPECT_TRUE(kept.isActive() && kept.latched && kept.returned && !kept.acknowledged);
    EXPECT_TRUE(engine->alarms().isSounding());

    tick(46); // still back: nothing new
    engine->alarms().acknowledge(kept.id);
    engine->settle();
    alarms = engine->alarms().alarms();
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms.front().cleared, clock);
    tick(128); // the next alarms go on from the last run's numbers
    ASSERT_EQ(engine->alarms().alarms().size(), 3);
    EXPECT_EQ(engine->alarms().alarms().back().id, 4u);

    engine->settle();
    const QByteArray log = fileOf(logPath);
    EXPECT_EQ(log.count("Date;UTC"), 1) << "one log across both runs";
    EXPECT_EQ(loggedEvents(logPath).mid(3), (QList<QByteArray>{
                                                "Acknowledged;1;Level 2;0;%LEL;4;;2;",
                                                "Cleared;1;Level 2;0;%LEL;4;45;2;",
                                                "Raised;1;Level 1;45;%LEL;11.2;;3;",
                                                "Raised;1;Level 2;45;%LEL;11.2;;4;",
                                            }));
}

#ifndef _WIN32
// A copy of this process raises a latched alarm and is killed before it can do anything
// else: what it put on the disk brings the alarm back.
TEST_F(EngineAlarms, ALatchedAlarmOutlivesAKill)
{
    ASSERT_EQ(engine->setAlarmSetup(0, gas), QString());
    // A fork keeps only the thread that forks: this engine ends first, threads and all, and
    // the copy starts one of its own from the setup in the store.
    engine.reset();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        restart();
        tick(128);
        // Told once the alarm is where a kill cannot take it: on the disk.
        engine->settle();
        const char raised = engine->alarms().isSounding() ? 'r' : 'n';
        if (::write(fds[1], &raised, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char said = 0;
    const bool answered = ::poll(&ready, 1, 30000) == 1 && ::read(fds[0], &said, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(answered) << "the child did not tell";
    ASSERT_EQ(said, 'r');
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    clock = clock.addSecs(60);
    restart();
    const QList<Alarm> alarms = engine->alarms().alarms();
    ASSERT_EQ(alarms.size(), 2);
    const Alarm *latched = find(alarms, QStringLiteral("Level 2"));
    ASSERT_NE(latched, nullptr);
    EXPECT_TRUE(latched->isActive() && latched->latched && !latched->acknowledged);
    EXPECT_EQ(latched->raised, clock.addSecs(-59));
    // Still past the level at the next tick: the same alarms, none raised again.
    tick(128);
    engine->settle();
    EXPECT_EQ(engine->alarms().alarms().size(), 2);
    EXPECT_EQ(loggedEvents(logPath), (QList<QByteArray>{
                                         "Raised;1;Level 1;45;%LEL;11.2;;1;",
                                         "Raised;1;Level 2;45;%LEL;11.2;;2;",
                                     }));
}
#endif

TEST_F(EngineAlarms, ALogThatCannotBeWrittenStopsNoSample)
{
    {
        QFile blocker(services.journalFolder); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    restart();
    QStringList told;
    QObject window; // told on the windows' thread, as a window is
    QObject::connect(&engine->alarms(), &AlarmMonitor::logFailed, &window,
                     [&](const QString &reason) { told.append(reason); });
    ASSERT_EQ(engine->setAlarmSetup(0, gas), QString());
    engine->startRecording(0);
    for (const int value : {128, 46, 128, 46})
        tick(value);
    settleWithLog();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(engine->recording(0).samples(), 4);
    EXPECT_EQ(engine->alarms().alarms().size(), 3); // the warning twice, the latched alarm
}

void runEventLoopUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// As the program runs it: the sampling raises the alarm on its thread, the windows' thread
// (the test's) is told through its event loop and commands from there.
TEST(ThreadedEngineAlarms, RaisedOnTheSamplingThreadAndToldOnTheWindowsThread)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("store.ini")));
    store.saveSetting(QStringLiteral("Interval"), QStringLiteral("10"));
    FakeCardDriver driver;
    driver.openResult = 0;
    driver.readings = {0, 128, 46};
    Services services{
        .driver = &driver,
        .store = &store,
        .locale = QLocale::c(),
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
    };
    {
        Engine engine(services, {.threads = true});
        // Listening before anything ticks: the monitor tells once until it is read, so a
        // listener that came after the first alarm would wait in vain.
        QObject window; // on the windows' thread
        QThread *toldOn = nullptr;
        QObject::connect(&engine.alarms(), &AlarmMonitor::changed, &window,
                         [&] { toldOn = QThread::currentThread(); });
        engine.startUp();
        engine.connectCard();
        ASSERT_EQ(engine.setAlarmSetup(0, {LoopHealth(), {{Dir::Rising, 40, 0, 0, true}}}),
                  QString());
        runEventLoopUntil([&] { return toldOn && !engine.alarms().alarms().isEmpty(); });
        ASSERT_FALSE(engine.alarms().alarms().isEmpty());
        EXPECT_EQ(toldOn, QThread::currentThread());
        const Alarm alarm = engine.alarms().alarms().front();
        EXPECT_EQ(alarm.peak, 45);

        engine.alarms().acknowledge(alarm.id);
        runEventLoopUntil([&] { return engine.alarms().alarms().front().acknowledged; });
        const Alarm acknowledged = engine.alarms().alarms().front();
        EXPECT_TRUE(acknowledged.acknowledged);
        EXPECT_TRUE(acknowledged.isActive()) << "still past the level";
    }
    const QByteArray log = fileOf(dir.filePath(QStringLiteral("journals/alarms.csv")));
    EXPECT_TRUE(log.contains(";Raised;1;Level 1;45;%LEL;11.2;;1;\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(";Acknowledged;1;Level 1;45;%LEL;11.2;;1;\r\n"));
}

} // namespace
