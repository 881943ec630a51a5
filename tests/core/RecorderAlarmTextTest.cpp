/*
 * Checks the line of text a recorder shows for its channel's alarms, and the flag that goes with
 * it. Small helpers build the alarms and nest: one makes a raised alarm, others take a copy and
 * mark it acknowledged or cleared. The first test runs a table of alarm lists against one setup
 * and one channel, in two locales. The second keeps its alarms and changes the setup, down to an
 * empty one.
 */
#include "core/RecorderAlarmText.h"

#include "core/ChannelAlarmSetup.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <initializer_list>

namespace {

using Dir = AlarmLevel::Direction;

// The level stays 0 for kinds that have none, such as a transmitter failure. The fixed UTC time is
// what the two marking helpers count from, so they need an alarm made here.
Alarm raised(AlarmKind kind, int channel, int level = 0, const QString &unit = "%LEL")
{
    Alarm a;
    a.kind = kind;
    a.channel = channel;
    a.level = level;
    a.unit = unit;
    a.raised = QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7), QTimeZone::utc());
    return a;
}

// The parameter hides the function's own name inside the body. Levels count from 1, unlike
// channels, which count from 0.
Alarm level(int channel, int level, const QString &unit = "%LEL")
{
    return raised(AlarmKind::Level, channel, level, unit);
}

// Works on its own copy, so the caller's alarm stays unacknowledged. Raised at 14:03:07, it is
// acknowledged at 14:03:12.
Alarm acknowledged(Alarm a)
{
    a.acknowledged = true;
    a.acknowledgedAt = a.raised.addSecs(5);
    return a;
}

// A set clearing time is what takes the alarm out of the text. The acknowledgement is left as it
// was, so a cleared alarm may still be unacknowledged.
Alarm cleared(Alarm a)
{
    a.cleared = a.raised.addSecs(10);
    return a;
}

// Channel 1's alarms (index 0) as its recorder names them, whatever else the list holds.
TEST(RecorderAlarmText, NamesTheChannelsActiveAlarmsAndWhetherOneWaits)
{
    // Level n takes the n-th entry: level 2 shows 12.5, and level 4 finds no entry and shows its
    // name alone. The numbers come from here but the unit from the alarm, so a level 1 in ppm
    // reads "20 ppm".
    const ChannelAlarmSetup setup{LoopHealth::ne43(),
                                  {{Dir::Rising, 20}, {Dir::Falling, 12.5}, {Dir::Rising, 1234.5}}};
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const AlarmKind low = AlarmKind::FailureLow, high = AlarmKind::FailureHigh;
    const struct
    {
        const char *what;
        QList<Alarm> alarms;
        QLocale locale;
        QString text;
        // True when at least one active alarm of this channel is unacknowledged, wherever it
        // stands in the list. Cleared alarms, the other channel's and the card's, with channel -1,
        // don't count.
        bool unacknowledged;
    } cases[] = {
        {"no alarm", {}, en, QString(), false},
        {"a level", {level(0, 1)}, en, "ALARM: Level 1 (20 %LEL)", true},
        {"a level in German", {level(0, 2)}, de, "ALARM: Level 2 (12,5 %LEL)", true},
        {"no grouping", {level(0, 3)}, de, "ALARM: Level 3 (1234,5 %LEL)", true},
        {"the alarm's own unit", {level(0, 1, "ppm")}, en, "ALARM: Level 1 (20 ppm)", true},
        {"failure low", {raised(low, 0)}, en, "ALARM: Transmitter failure low", true},
        {"failure high", {raised(high, 0)}, en, "ALARM: Transmitter failure high", true},
        {"several, in the list's order",
         {level(0, 2), raised(high, 0), level(0, 1)},
         de,
         "ALARM: Level 2 (12,5 %LEL), Transmitter failure high, Level 1 (20 %LEL)",
         true},
        {"acknowledged", {acknowledged(level(0, 1))}, en, "ALARM: Level 1 (20 %LEL)", false},
        {"one of two acknowledged",
         {acknowledged(level(0, 1)), raised(low, 0)},
         en,
         "ALARM: Level 1 (20 %LEL), Transmitter failure low",
         true},
        {"one of two acknowledged, the later",
         {raised(low, 0), acknowledged(level(0, 1))},
         en,
         "ALARM: Transmitter failure low, Level 1 (20 %LEL)",
         true},
        {"the other channel's",
         {level(1, 1), raised(low, 1), acknowledged(level(0, 2))},
         en,
         "ALARM: Level 2 (12.5 %LEL)",
         false},
        {"the card's", {raised(AlarmKind::CardLost, -1)}, en, QString(), false},
        {"cleared", {cleared(level(0, 1)), cleared(raised(high, 0))}, en, QString(), false},
        {"cleared beside an acknowledged one",
         {cleared(raised(low, 0)), acknowledged(raised(high, 0))},
         en,
         "ALARM: Transmitter failure high",
         false},
        {"a level the setup no longer has", {level(0, 4)}, en, "ALARM: Level 4", true},
    };
    for (const auto &c : cases) {
        // The 0 is the channel asked for. With none of its alarms active the text is empty,
        // without even the "ALARM: " in front.
        const RecorderAlarmText shown = recorderAlarmText(c.alarms, 0, setup, c.locale);
        EXPECT_EQ(shown.text, c.text) << c.what;
        EXPECT_EQ(shown.unacknowledged, c.unacknowledged) << c.what;
    }
}

// The level's value comes from the setup as it is now, not as it was when the alarm rose.
TEST(RecorderAlarmText, ALevelShowsTheValueOfTheSetupGiven)
{
    const QList<Alarm> alarms{level(1, 1), level(1, 2)};
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(
        recorderAlarmText(alarms, 1, {LoopHealth(), {{Dir::Rising, -0.5}, {Dir::Rising, 3}}}, en)
            .text,
        QStringLiteral("ALARM: Level 1 (-0.5 %LEL), Level 2 (3 %LEL)"));
    // With one entry left, level 2 loses its value and brackets but is still named; an active
    // alarm never drops out because the setup shrank.
    EXPECT_EQ(recorderAlarmText(alarms, 1, {LoopHealth(), {{Dir::Rising, 7}}}, en).text,
              QStringLiteral("ALARM: Level 1 (7 %LEL), Level 2"));
    // An empty setup leaves both names without values.
    EXPECT_EQ(recorderAlarmText(alarms, 1, {}, en).text, QStringLiteral("ALARM: Level 1, Level 2"));
}

} // namespace
