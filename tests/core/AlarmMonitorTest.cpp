// The alarm monitor on its own: fed samples as the sampling feeds it, commanded as a window
// commands it, on one thread, with no log folder.
#include "core/AlarmMonitor.h"
#include "model/NumberFormat.h"
#include "model/SampleConversion.h"
#include "model/channel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Dir = AlarmLevel::Direction;

AlarmLevel rising(double value, double hysteresis = 0, double delay = 0, bool latching = false)
{
    return {Dir::Rising, value, hysteresis, delay, latching};
}

AlarmLevel falling(double value, double hysteresis = 0, double delay = 0, bool latching = false)
{
    return {Dir::Falling, value, hysteresis, delay, latching};
}

TEST(AlarmSetup, LevelsAreCheckedWithAReason)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *what;
        QList<AlarmLevel> levels;
        const char *problem;
    } cases[] = {
        {"warning 20 %LEL, alarm 40 %LEL latching", {rising(20), rising(40, 0, 0, true)}, ""},
        {"oxygen 19.5 %Vol falling, with hysteresis and delay", {falling(19.5, 0.5, 10)}, ""},
        {"a falling level above a rising one", {rising(10), falling(20)}, ""},
        {"three levels", {rising(10), rising(20), rising(30)}, ""},
        {"the longest delay", {rising(20, 0, 3600)}, ""},
        {"four levels",
         {rising(10), rising(20), rising(30), rising(40)},
         "A channel has at most 3 alarm levels."},
        {"negative hysteresis", {rising(20, -0.1)}, "Level 1: The hysteresis must not be below 0."},
        {"negative delay", {rising(20, 0, -1)}, "Level 1: The delay must be from 0 to 3600 s."},
        {"delay past an hour",
         {rising(20), rising(40, 0, 3600.5)},
         "Level 2: The delay must be from 0 to 3600 s."},
        {"NaN level", {rising(nan)}, "Level 1: The level must be a number."},
        {"NaN hysteresis", {rising(20, nan)}, "Level 1: The hysteresis must be a number."},
        {"NaN delay", {rising(20, 0, nan)}, "Level 1: The delay must be from 0 to 3600 s."},
    };
    for (const auto &c : cases) {
        ChannelAlarmSetup setup;
        setup.levels = c.levels;
        EXPECT_EQ(setup.problem(), QString::fromUtf8(c.problem)) << c.what;
    }
}

// What happens at one moment of a sequence: a sample, or a command of the operator.
struct Step
{
    enum class Kind
    {
        Sample,
        Acknowledge, // the active alarm of `level`
        AcknowledgeAll,
        Silence,
    } kind;
    double t; // s from the start
    double value = 0;
    double current = 12;
    int level = 0;
};

Step at(double t, double value, double current = 12)
{
    return {Step::Kind::Sample, t, value, current};
}
Step ack(double t, int level)
{
    return {Step::Kind::Acknowledge, t, 0, 0, level};
}
Step ackAll(double t)
{
    return {Step::Kind::AcknowledgeAll, t};
}
Step silence(double t)
{
    return {Step::Kind::Silence, t};
}

class Monitor : public ::testing::Test
{
protected:
    Monitor() { reset({}); }

    // A new monitor watching channel 0 as set up; the events it tells are noted from now on
    // as "<s from the start> <type> <what>[ peak <peak>]".
    void reset(const QList<AlarmLevel> &levels, LoopHealth health = {})
    {
        ChannelAlarmSetup setup{health, levels};
        ASSERT_TRUE(setup.problem().isEmpty()) << setup.problem().toStdString();
        events.clear();
        monitor = std::make_unique<AlarmMonitor>(services);
        monitor->start({setup, ChannelAlarmSetup()});
        QObject::connect(monitor.get(), &AlarmMonitor::occurred, [this](const AlarmEvent &e) {
            std::string line = QString::number(start.msecsTo(e.time) / 1000.0).toStdString() + ' ' +
                               AlarmEvent::typeText(e.type).toStdString() + ' ' +
                               e.what.toStdString();
            if (!std::isnan(e.peak))
                line += " peak " + QString::number(e.peak).toStdString();
            events.push_back(line);
        });
    }

    void run(const std::vector<Step> &steps)
    {
        for (const Step &s : steps) {
            clock = start.addMSecs(qint64(s.t * 1000));
            switch (s.kind) {
            case Step::Kind::Sample:
                monitor->evaluate(0, clock, s.current, s.value, QStringLiteral("%LEL"));
                break;
            case Step::Kind::Acknowledge:
                for (const Alarm &a : monitor->alarms()) {
                    if (a.isActive() && a.kind == AlarmKind::Level && a.level == s.level)
                        monitor->acknowledge(a.id);
                }
                break;
            case Step::Kind::AcknowledgeAll:
                monitor->acknowledgeAll();
                break;
            case Step::Kind::Silence:
                monitor->silence();
                break;
            }
        }
    }

    // Each alarm as "Level 2 active latched acknowledged returned silenced" (what holds).
    std::vector<std::string> states() const
    {
        std::vector<std::string> out;
        for (const Alarm &a : monitor->alarms()) {
            std::string s = a.name().toStdString() + (a.isActive() ? " active" : " cleared");
            if (a.latched)
                s += " latched";
            if (a.acknowledged)
                s += " acknowledged";
            if (a.returned)
                s += " returned";
            if (a.silenced)
                s += " silenced";
            out.push_back(s);
        }
        return out;
    }

    QTemporaryDir dir;
    const QDateTime start{QDate(2026, 12, 21), QTime(14, 3, 7)};
    QDateTime clock = start;
    Services services{.now = [this] { return clock; }}; // no journal folder: no log
    std::unique_ptr<AlarmMonitor> monitor;
    std::vector<std::string> events;
};

TEST_F(Monitor, LevelSequences)
{
    const struct
    {
        const char *what;
        QList<AlarmLevel> levels;
        std::vector<Step> steps;
        std::vector<std::string> events;
        std::vector<std::string> alarms;
        bool sounding;
    } cases[] = {
        {"rising: raised at the level, cleared below it, the highest value its peak",
         {rising(20)},
         {at(0, 10), at(1, 19.9), at(2, 20), at(3, 25), at(4, 22), at(5, 19.9)},
         {"2 Raised Level 1", "5 Cleared Level 1 peak 25"},
         {"Level 1 cleared"},
         false},
        {"hysteresis: cleared only once back by it, raised again only at the level",
         {rising(20, 2)},
         {at(0, 21), at(1, 18.5), at(2, 18.1), at(3, 18), at(4, 19.5), at(5, 20)},
         {"0 Raised Level 1", "3 Cleared Level 1 peak 21", "5 Raised Level 1"},
         {"Level 1 cleared", "Level 1 active"},
         true},
        {"falling (oxygen 19.5 %Vol): the lowest value its peak",
         {falling(19.5)},
         {at(0, 20.9), at(1, 19.6), at(2, 19.5), at(3, 18.7), at(4, 19.5), at(5, 19.6)},
         {"2 Raised Level 1", "5 Cleared Level 1 peak 18.7"},
         {"Level 1 cleared"},
         false},
        {"delay: raised once past the level that long; a dip starts it again",
         {rising(20, 0, 10)},
         {at(0, 25), at(5, 30), at(6, 19), at(7, 21), at(16, 23), at(17, 22), at(18, 10)},
         {"17 Raised Level 1", "18 Cleared Level 1 peak 23"},
         {"Level 1 cleared"},
         false},
        {"delay: not raised when the value goes back before it ends",
         {falling(19.5, 0, 30)},
         {at(0, 19), at(29.9, 18), at(30, 19.6), at(60, 19.6)},
         {},
         {},
         false},
        {"latching: stays after the value is back until acknowledged",
         {rising(40, 0, 0, true)},
         {at(0, 45), at(1, 30), at(2, 10), ack(3, 1)},
         {"0 Raised Level 1", "3 Acknowledged Level 1", "3 Cleared Level 1 peak 45"},
         {"Level 1 cleared latched acknowledged returned"},
         false},
        {"latching, acknowledged while past: cleared when the value is back",
         {rising(40, 0, 0, true)},
         {at(0, 45), ack(1, 1), at(2, 50), at(3, 39.9)},
         {"0 Raised Level 1", "1 Acknowledged Level 1", "3 Cleared Level 1 peak 50"},
         {"Level 1 cleared latched acknowledged"},
         false},
        {"latching: back and past again is the same alarm, its peak the highest of both",
         {rising(40, 0, 0, true)},
         {at(0, 45), at(1, 10), at(2, 48), at(3, 41), ack(4, 1), at(5, 10)},
         {"0 Raised Level 1", "4 Acknowledged Level 1", "5 Cleared Level 1 peak 48"},
         {"Level 1 cleared latched acknowledged"},
         false},
        {"not latching, acknowledged: active until the value is back",
         {rising(20)},
         {at(0, 25), ack(1, 1), at(2, 30), ack(3, 1), at(4, 19), ack(5, 1)},
         {"0 Raised Level 1", "1 Acknowledged Level 1", "4 Cleared Level 1 peak 30"},
         {"Level 1 cleared acknowledged"},
         false},
        {"warning 20 %LEL and latching alarm 40 %LEL",
         {rising(20), rising(40, 0, 0, true)},
         {at(0, 10), at(1, 25), at(2, 45), at(3, 10), ackAll(4)},
         {"1 Raised Level 1", "2 Raised Level 2", "3 Cleared Level 1 peak 45",
          "4 Acknowledged Level 2", "4 Cleared Level 2 peak 45"},
         {"Level 1 cleared", "Level 2 cleared latched acknowledged returned"},
         false},
        {"silence: the alarms that sound, not one raised later",
         {rising(20), rising(40, 0, 0, true)},
         {at(0, 25), silence(1), silence(2), at(3, 45)},
         {"0 Raised Level 1", "1 Silenced Level 1", "3 Raised Level 2"},
         {"Level 1 active silenced", "Level 2 active latched"},
         true},
        {"a band: falling 20 above rising 10, both past in between",
         {rising(10), falling(20)},
         {at(0, 5), at(1, 15), at(2, 25)},
         {"0 Raised Level 2", "1 Raised Level 1", "2 Cleared Level 2 peak 5"},
         {"Level 2 cleared", "Level 1 active"},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.levels);
        run(c.steps);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(states(), c.alarms);
        EXPECT_EQ(monitor->isSounding(), c.sounding);
    }
}

// Each edge of a level (raised at it, cleared at it less or plus the hysteresis) met just
// before, exactly and just beyond, with values the channel's own conversion makes of A/D
// readings (225 ohm, 5 V): a value on an edge is the decimal the operator sees, while the edge
// is worked out in binary (21.9 - 1.3 is 20.599999999999998, 18.3 + 0.6 is 18.900000000000002).
TEST_F(Monitor, LevelEdgesOnConvertedReadings)
{
    const struct
    {
        const char *what;
        double maxRange; // from 0
        AlarmLevel level;
        std::vector<int> readings; // one a second from 0
        const char *shown;         // the values the readings give, as the meters show them
        std::vector<std::string> events;
    } cases[] = {
        {
            "rising 40 %LEL, hysteresis 5: raised at 40, cleared at 35 exactly",
            100,
            rising(40, 5),
            {118, 119, 111, 110},
            "39.4 40 35.6 35",
            {"1 Raised Level 1", "3 Cleared Level 1 peak 40"},
        },
        {"rising 40 %LEL, hysteresis 5: cleared just below 35",
         100,
         rising(40, 5),
         {120, 109},
         "40.6 34.4",
         {"0 Raised Level 1", "1 Cleared Level 1 peak 40.6"}},
        {"rising 21.9, hysteresis 1.3: cleared at 20.6, its edge 20.599999999999998",
         100,
         rising(21.9, 1.3),
         {85, 86, 85, 84},
         "21.3 21.9 21.3 20.6",
         {"1 Raised Level 1", "3 Cleared Level 1 peak 21.9"}},
        {"rising 40, no hysteresis: stays while on the level, cleared just below",
         100,
         rising(40),
         {118, 119, 119, 118},
         "39.4 40 40 39.4",
         {"1 Raised Level 1", "3 Cleared Level 1 peak 40"}},
        {"falling 19.5 %Vol, hysteresis 0.5: raised at 19.5, cleared at 20 exactly",
         25,
         falling(19.5, 0.5),
         {190, 189, 192, 193},
         "19.7 19.5 19.8 20",
         {"1 Raised Level 1", "3 Cleared Level 1 peak 19.5"}},
        {"falling 19.5 %Vol, hysteresis 0.5: cleared just above 20",
         25,
         falling(19.5, 0.5),
         {188, 194},
         "19.4 20.2",
         {"0 Raised Level 1", "1 Cleared Level 1 peak 19.4"}},
        {"falling 18.3, hysteresis 0.6: cleared at 18.9, its edge 18.900000000000002",
         25,
         falling(18.3, 0.6),
         {181, 180, 184, 185},
         "18.4 18.3 18.8 18.9",
         {"1 Raised Level 1", "3 Cleared Level 1 peak 18.3"}},
        {"falling 19.5, no hysteresis: stays while on the level, cleared just above",
         25,
         falling(19.5),
         {190, 189, 189, 190},
         "19.7 19.5 19.5 19.7",
         {"1 Raised Level 1", "3 Cleared Level 1 peak 19.5"}},
    };
    const QLocale c(QLocale::C);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        channel ch;
        ch.setResistance(225);
        ch.setMaxVoltage(5);
        ch.setMinRange(0);
        ch.setMaxRange(k.maxRange);
        const auto conversion = SampleConversion::of(ch);
        ASSERT_TRUE(conversion);
        std::vector<Step> steps;
        QStringList shown;
        for (std::size_t i = 0; i < k.readings.size(); ++i) {
            const double value = conversion->realValue(quint8(k.readings[i]));
            shown << formatGeneral(value, c);
            steps.push_back(at(double(i), value, conversion->current(quint8(k.readings[i]))));
        }
        // The readings must land where the case means them to, or the edge is not met.
        ASSERT_EQ(shown.join(' ').toStdString(), k.shown);
        reset({k.level});
        run(steps);
        EXPECT_EQ(events, k.events);
    }
}

TEST_F(Monitor, LoopClassSequences)
{
    const struct
    {
        const char *what;
        LoopHealth health;
        std::vector<Step> steps;
        std::vector<std::string> events;
        std::vector<std::string> alarms;
    } cases[] = {
        {"NE43: saturation is told, a failure is an alarm until its class is left",
         LoopHealth::ne43(),
         {at(0, 50, 12), at(1, -1.9, 3.7), at(2, -2.5, 3.6), at(3, -3.1, 3.5), ackAll(3.5),
          at(4, 50, 12), at(5, 106.3, 21.0), at(6, 103.8, 20.6), at(7, 50, 12)},
         {"1 Class entered Saturated low", "2 Class left Saturated low",
          "2 Class entered Failure low", "2 Raised Transmitter failure low",
          "3.5 Acknowledged Transmitter failure low", "4 Class left Failure low",
          "4 Cleared Transmitter failure low peak -3.1", "5 Class entered Failure high",
          "5 Raised Transmitter failure high", "6 Class left Failure high",
          "6 Cleared Transmitter failure high peak 106.3", "6 Class entered Saturated high",
          "7 Class left Saturated high"},
         {"Transmitter failure low cleared acknowledged", "Transmitter failure high cleared"}},
        {"NE43: from failure low straight to failure high",
         LoopHealth::ne43(),
         {at(0, -25, 0), at(1, -25, 0), at(2, 113.8, 22.2)},
         {"0 Class entered Failure low", "0 Raised Transmitter failure low",
          "2 Class left Failure low", "2 Cleared Transmitter failure low peak -25",
          "2 Class entered Failure high", "2 Raised Transmitter failure high"},
         {"Transmitter failure low cleared", "Transmitter failure high active"}},
        {"custom: the operator's currents",
         *LoopHealth::custom(2, 3, 21, 22),
         {at(0, -6.3, 3), at(1, -9.4, 2.5), at(2, -12.5, 2), at(3, 113.8, 22.2)},
         {"1 Class entered Saturated low", "2 Class left Saturated low",
          "2 Class entered Failure low", "2 Raised Transmitter failure low",
          "3 Class left Failure low", "3 Cleared Transmitter failure low peak -12.5",
          "3 Class entered Failure high", "3 Raised Transmitter failure high"},
         {"Transmitter failure low cleared", "Transmitter failure high active"}},
        {"off: no class, no alarm",
         LoopHealth(),
         {at(0, -25, 0), at(1, 113.8, 22.2), at(2, 50, 12)},
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset({}, c.health);
        run(c.steps);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(states(), c.alarms);
    }
}

TEST_F(Monitor, AChangedLevelEndsItsAlarmUnlessItWaitsForAnAcknowledgement)
{
    reset({rising(20), rising(40, 0, 0, true), rising(60)});
    run({at(0, 70)});
    // Level 1 stays as it was, level 2 is moved, level 3 goes.
    clock = start.addSecs(1);
    monitor->setSetup(0, {LoopHealth(), {rising(20), rising(45, 0, 0, true)}});
    run({at(2, 50), ackAll(3)});
    EXPECT_EQ(events,
              (std::vector<std::string>{"0 Raised Level 1", "0 Raised Level 2", "0 Raised Level 3",
                                        "1 Cleared Level 3 peak 70", "2 Raised Level 2",
                                        "3 Acknowledged Level 1", "3 Acknowledged Level 2",
                                        "3 Cleared Level 2 peak 70", "3 Acknowledged Level 2"}));
    EXPECT_EQ(states(),
              (std::vector<std::string>{"Level 1 active acknowledged",
                                        "Level 2 cleared latched acknowledged returned",
                                        "Level 3 cleared", "Level 2 active latched acknowledged"}));
}

TEST_F(Monitor, ChangesAreToldOncePerLook)
{
    reset({rising(20)});
    int told = 0;
    QObject::connect(monitor.get(), &AlarmMonitor::changed, [&] { ++told; });
    run({at(0, 25), at(1, 30)}); // raised, then its peak moved
    EXPECT_EQ(told, 1);
    EXPECT_EQ(monitor->alarms().front().peak, 30);
    run({at(2, 30)}); // nothing changed
    EXPECT_EQ(told, 1);
    run({at(3, 35)});
    EXPECT_EQ(told, 2);
}

} // namespace
