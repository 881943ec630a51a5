// The alarm log on disk: its bytes in two locales, appending across runs, a folder that
// cannot be written, and the state file that brings alarms back.
#include "core/AlarmLog.h"
#include "core/AlarmMonitor.h"
#include "core/AlarmState.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <limits>
#include <memory>

namespace {

QByteArray fileOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class AlarmLogFile : public ::testing::Test
{
protected:
    AlarmLogFile()
    {
        // Local time an hour ahead of UTC all year, whatever the machine's zone.
        zone.set("TZ", "CET-1");
        ::tzset();
    }
    ~AlarmLogFile() override { ::tzset(); }

    std::unique_ptr<AlarmMonitor> monitorFor(const Services &s)
    {
        auto m = std::make_unique<AlarmMonitor>(s);
        const ChannelAlarmSetup ch0{LoopHealth::ne43(), {{AlarmLevel::Direction::Rising, 20}}};
        m->start({ch0, ChannelAlarmSetup()});
        return m;
    }

    // A warning, silenced; the loop fails, which clears the warning; the failure is
    // acknowledged; the card is lost (its reason holds a ';') and found again.
    void knownSequence(AlarmMonitor &m)
    {
        auto second = [&](int s) { clock = QDateTime(QDate(2026, 12, 21), QTime(14, 3, s)); };
        second(7);
        m.evaluate(0, clock, 11.2, 45.5, QStringLiteral("%LEL"));
        second(8);
        m.silence();
        second(9);
        m.evaluate(0, clock, 3.5, -3.1, QStringLiteral("%LEL"));
        second(10);
        m.acknowledge(2);
        second(11);
        m.cardLost(QStringLiteral("The helper stopped; it is started again"));
        second(12);
        m.cardFound();
    }

    ScopedEnvironment zone;
    QTemporaryDir dir;
    QDateTime clock;
    Services services{
        .locale = QLocale::c(),
        .now = [this] { return clock; },
        .journalFolder = dir.filePath(QStringLiteral("journals")),
    };
    const QString logPath = dir.filePath(QStringLiteral("journals/alarms.csv"));
};

TEST_F(AlarmLogFile, TheBytesOfAKnownSequenceInTwoLocales)
{
    const struct
    {
        QLocale locale;
        const char *bytes;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany),
         "Date;UTC;Event;Channel;Alarm;Value;Unit;Current;Peak;Id;Note\r\n"
         "\"21.12.2026 14:03:07\";2026-12-21T13:03:07.000Z;Raised;1;Level 1;45,5;%LEL;11,2;;1;\r\n"
         "\"21.12.2026 14:03:08\";2026-12-21T13:03:08.000Z;Silenced;1;Level 1;45,5;%LEL;11,2;;1;"
         "\r\n"
         "\"21.12.2026 14:03:09\";2026-12-21T13:03:09.000Z;Class entered;1;Failure low;-3,1;%LEL;"
         "3,5;;;\r\n"
         "\"21.12.2026 14:03:09\";2026-12-21T13:03:09.000Z;Raised;1;Transmitter failure low;-3,1;"
         "%LEL;3,5;;2;\r\n"
         "\"21.12.2026 14:03:09\";2026-12-21T13:03:09.000Z;Cleared;1;Level 1;-3,1;%LEL;3,5;45,5;1;"
         "\r\n"
         "\"21.12.2026 14:03:10\";2026-12-21T13:03:10.000Z;Acknowledged;1;Transmitter failure low;"
         "-3,1;%LEL;3,5;;2;\r\n"
         "\"21.12.2026 14:03:11\";2026-12-21T13:03:11.000Z;Card lost;;Card lost;;;;;3;"
         "\"The helper stopped; it is started again\"\r\n"
         "\"21.12.2026 14:03:12\";2026-12-21T13:03:12.000Z;Card found;;Card lost;;;;;3;\r\n"},
        {QLocale::c(),
         "Date;UTC;Event;Channel;Alarm;Value;Unit;Current;Peak;Id;Note\r\n"
         "\"2026-12-21 14:03:07\";2026-12-21T13:03:07.000Z;Raised;1;Level 1;45.5;%LEL;11.2;;1;\r\n"
         "\"2026-12-21 14:03:08\";2026-12-21T13:03:08.000Z;Silenced;1;Level 1;45.5;%LEL;11.2;;1;"
         "\r\n"
         "\"2026-12-21 14:03:09\";2026-12-21T13:03:09.000Z;Class entered;1;Failure low;-3.1;%LEL;"
         "3.5;;;\r\n"
         "\"2026-12-21 14:03:09\";2026-12-21T13:03:09.000Z;Raised;1;Transmitter failure low;-3.1;"
         "%LEL;3.5;;2;\r\n"
         "\"2026-12-21 14:03:09\";2026-12-21T13:03:09.000Z;Cleared;1;Level 1;-3.1;%LEL;3.5;45.5;1;"
         "\r\n"
         "\"2026-12-21 14:03:10\";2026-12-21T13:03:10.000Z;Acknowledged;1;Transmitter failure low;"
         "-3.1;%LEL;3.5;;2;\r\n"
         "\"2026-12-21 14:03:11\";2026-12-21T13:03:11.000Z;Card lost;;Card lost;;;;;3;"
         "\"The helper stopped; it is started again\"\r\n"
         "\"2026-12-21 14:03:12\";2026-12-21T13:03:12.000Z;Card found;;Card lost;;;;;3;\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QFile::remove(logPath);
        QFile::remove(dir.filePath(QStringLiteral("journals/alarms.state")));
        Services s = services;
        s.locale = c.locale;
        auto m = monitorFor(s);
        knownSequence(*m);
        EXPECT_EQ(fileOf(logPath), QByteArray(c.bytes));
        EXPECT_TRUE(m->logError().isEmpty());
    }
}

TEST_F(AlarmLogFile, EachRunAppendsAndATornLastLineStaysApart)
{
    auto raiseAt = [&](int second) {
        clock = QDateTime(QDate(2026, 12, 21), QTime(14, 3, second));
        auto m = monitorFor(services);
        m->evaluate(0, clock, 11.2, 45, QStringLiteral("%LEL"));
        m->evaluate(0, clock, 4, 0, QStringLiteral("%LEL"));
    };
    raiseAt(7);
    const QByteArray first = fileOf(logPath);
    ASSERT_TRUE(first.startsWith(alarmLogHeader()));
    EXPECT_EQ(first.count("\r\n"), 3);
    {
        // What a power cut in the middle of a line leaves.
        QFile f(logPath);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\"2026-12-21 14:03");
    }
    raiseAt(9);
    const QByteArray all = fileOf(logPath);
    ASSERT_TRUE(all.startsWith(first + "\"2026-12-21 14:03\r\n"));
    const QByteArray added = all.mid(first.size() + 19);
    EXPECT_TRUE(
        added.startsWith("\"2026-12-21 14:03:09\";2026-12-21T13:03:09.000Z;Raised;1;Level 1;"
                         "45;%LEL;11.2;;2;\r\n"))
        << added.toStdString(); // the ids go on from the last run's
    EXPECT_EQ(all.count("Date;UTC"), 1);
}

TEST_F(AlarmLogFile, AFolderThatCannotBeWrittenIsToldAndItsLinesWaitForTheNextWrite)
{
    // A file where the folder should be.
    {
        QFile blocker(services.journalFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto m = monitorFor(services);
    QStringList told;
    QObject::connect(m.get(), &AlarmMonitor::logFailed,
                     [&](const QString &reason) { told.append(reason); });
    clock = QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7));
    m->evaluate(0, clock, 11.2, 45, QStringLiteral("%LEL"));
    m->evaluate(0, clock.addSecs(1), 11.2, 46, QStringLiteral("%LEL"));
    m->evaluate(0, clock.addSecs(2), 4, 0, QStringLiteral("%LEL"));
    ASSERT_EQ(told.size(), 1) << "told once, not at every write";
    EXPECT_FALSE(m->logError().isEmpty());
    // The alarms went on all the same.
    ASSERT_EQ(m->alarms().size(), 1);
    EXPECT_EQ(m->alarms().front().peak, 46);
    EXPECT_FALSE(m->alarms().front().isActive());

    QFile::remove(services.journalFolder);
    m->evaluate(0, clock.addSecs(3), 11.2, 45, QStringLiteral("%LEL"));
    EXPECT_TRUE(m->logError().isEmpty());
    const QByteArray log = fileOf(logPath);
    EXPECT_EQ(log.count("\r\n"), 4) << log.toStdString(); // the header and all three events
    EXPECT_TRUE(log.contains("14:03:07\";2026-12-21T13:03:07.000Z;Raised;1;Level 1;45;"));
    EXPECT_TRUE(log.contains("14:03:10\";2026-12-21T13:03:10.000Z;Raised;1;Level 1;45;"));
}

TEST_F(AlarmLogFile, LinesPastTheWaitAreCountedAndToldWhenTheLogIsWrittenAgain)
{
    {
        QFile blocker(services.journalFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto m = monitorFor(services);
    std::vector<qint64> resumed;
    QObject::connect(m.get(), &AlarmMonitor::logResumed,
                     [&](qint64 lost) { resumed.push_back(lost); });
    clock = QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7));
    // Raised and cleared again and again: more lines than the wait holds.
    const int pairs = int(AlarmLog::kMaxWaiting / 100);
    for (int i = 0; i < pairs; ++i) {
        m->evaluate(0, clock.addSecs(2 * i), 11.2, 45, QStringLiteral("%LEL"));
        m->evaluate(0, clock.addSecs(2 * i + 1), 4, 0, QStringLiteral("%LEL"));
    }
    EXPECT_EQ(m->logLinesNotWritten(), 2 * pairs);
    EXPECT_TRUE(resumed.empty());

    QFile::remove(services.journalFolder);
    m->evaluate(0, clock.addSecs(2 * pairs), 11.2, 45, QStringLiteral("%LEL"));
    const qint64 written = fileOf(logPath).count("\r\n") - 1; // the header
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_GT(resumed[0], 0);
    EXPECT_EQ(resumed[0] + written, 2 * pairs + 1) << "each line written or counted lost";
    EXPECT_EQ(m->logLinesNotWritten(), 0);
    EXPECT_EQ(m->logPath(), logPath);
}

TEST(AlarmStateFile, ReadsBackWhatItWrote)
{
    AlarmState state;
    state.nextId = 13;
    Alarm level;
    level.id = 12;
    level.channel = 1;
    level.level = 2;
    level.direction = AlarmLevel::Direction::Falling;
    level.raised = QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7, 250));
    level.peak = 0.1 + 0.2; // no decimal form is exact: the shortest exact one is kept
    level.unit = QStringLiteral("%Vol; O₂");
    level.latched = level.silenced = level.returned = true;
    Alarm card;
    card.id = 3;
    card.kind = AlarmKind::CardLost;
    card.raised = level.raised.addDays(-1);
    card.acknowledged = true;
    card.acknowledgedAt = level.raised;
    state.alarms = {card, level};

    const std::optional<AlarmState> back = parseAlarmState(alarmStateBytes(state));
    ASSERT_TRUE(back.has_value()) << alarmStateBytes(state).toStdString();
    EXPECT_EQ(back->nextId, 13u);
    ASSERT_EQ(back->alarms.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Alarm &a = state.alarms[i], &b = back->alarms[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.channel, a.channel);
        EXPECT_EQ(b.level, a.level);
        EXPECT_EQ(b.direction, a.direction);
        EXPECT_EQ(b.raised, a.raised);
        EXPECT_EQ(b.acknowledgedAt, a.acknowledgedAt);
        if (std::isnan(a.peak)) {
            EXPECT_TRUE(std::isnan(b.peak));
        } else {
            EXPECT_EQ(b.peak, a.peak);
        }
        EXPECT_EQ(b.unit, a.unit);
        EXPECT_EQ(b.latched, a.latched);
        EXPECT_EQ(b.acknowledged, a.acknowledged);
        EXPECT_EQ(b.silenced, a.silenced);
        EXPECT_EQ(b.returned, a.returned);
        EXPECT_TRUE(b.isActive());
    }
}

TEST(AlarmStateFile, DamagedStatesAreNotRead)
{
    const QByteArray good = "Vantrel alarm state 1\nnext=5\n"
                            "alarm=4;level;0;1;rising;1797858187000;;45;L;%25LEL\n";
    ASSERT_TRUE(parseAlarmState(good).has_value());
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", good.chopped(1)},
        {"another first line", QByteArray(good).replace("state 1", "state 2")},
        {"no next", QByteArray(good).replace("next=5", "nxt=5")},
        {"next 0", QByteArray(good).replace("next=5", "next=0")},
        {"an id not below next", QByteArray(good).replace("alarm=4", "alarm=5")},
        {"an unknown kind", QByteArray(good).replace(";level;", ";lvl;")},
        {"a level alarm of level 0", QByteArray(good).replace(";0;1;", ";0;0;")},
        {"a card alarm of a channel", QByteArray(good).replace(";level;0;1;", ";card-lost;0;0;")},
        {"an unknown direction", QByteArray(good).replace("rising", "up")},
        {"a time that is no number", QByteArray(good).replace("1797858187000", "17978x8187000")},
        {"an infinite peak", QByteArray(good).replace(";45;", ";inf;")},
        {"an unknown flag", QByteArray(good).replace(";L;", ";LX;")},
        {"acknowledged without a time", QByteArray(good).replace(";L;", ";LA;")},
        {"a field too many", QByteArray(good).replace("%25LEL", "%25LEL;x")},
        {"a line of something else", good + "junk\n"},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(parseAlarmState(c.bytes).has_value()) << c.what;
}

} // namespace
