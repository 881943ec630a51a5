// The alarm settings in the settings store: their own section, the locale's number forms,
// and what a hand-edited or damaged store reads as.
#include "core/ChannelAlarmSetup.h"
#include "model/Settings.h"
#include "model/SettingsStore.h"
#include "model/channel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <map>

void PrintTo(const ChannelAlarmSetup &s, std::ostream *os)
{
    const LoopHealth &h = s.health;
    *os << "profile " << int(h.profile()) << " (" << h.failureLow() << ' ' << h.saturatedLow()
        << ' ' << h.saturatedHigh() << ' ' << h.failureHigh() << ")";
    for (const AlarmLevel &l : s.levels) {
        *os << (l.direction == AlarmLevel::Direction::Rising ? ", rising " : ", falling ")
            << l.value << " hysteresis " << l.hysteresis << " delay " << l.delay
            << (l.latching ? " latching" : "");
    }
}

namespace {

using Dir = AlarmLevel::Direction;

// Every key of a section and its text, as the file holds them.
std::map<QString, QString> section(const QString &file, const QString &name)
{
    QSettings raw(file, QSettings::IniFormat);
    raw.beginGroup(name);
    std::map<QString, QString> out;
    for (const QString &key : raw.childKeys()) {
        const QVariant v = raw.value(key);
        out[key] = v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
    }
    return out;
}

class AlarmSettings : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.ini"));
    SettingsStore store{file};
    // The settings of a gas channel: a custom profile, a warning, a latching alarm with a
    // hysteresis and a delay, and a falling level.
    const ChannelAlarmSetup gas{*LoopHealth::custom(3.5, 3.9, 20.25, 21.5),
                                {{Dir::Rising, 20, 0, 0, false},
                                 {Dir::Rising, 40, 1.5, 2.5, true},
                                 {Dir::Falling, 19.5, 0.5, 3600, false}}};
};

TEST_F(AlarmSettings, RoundTripInTheLocalesForms)
{
    const ChannelAlarmSetup ne43{LoopHealth::ne43(), {{Dir::Falling, -0.25, 0, 0.5, true}}};
    const QLocale de(QLocale::German, QLocale::Germany);
    for (const QLocale &locale : {QLocale::c(), de}) {
        SCOPED_TRACE(locale.name().toStdString());
        ASSERT_TRUE(writeAlarmSetup(store, 0, gas, locale));
        ASSERT_TRUE(writeAlarmSetup(store, 1, ne43, locale));
        EXPECT_EQ(readAlarmSetup(store, 0, locale), gas);
        EXPECT_EQ(readAlarmSetup(store, 1, locale), ne43);
    }
    // As the file holds them, written last in de_DE.
    const std::map<QString, QString> alarms = section(file, "Alarms");
    EXPECT_EQ(alarms.at("Profile0"), "Custom");
    EXPECT_EQ(alarms.at("SatHigh0"), "20,25");
    EXPECT_EQ(alarms.at("Level2Direction0"), "Rising");
    EXPECT_EQ(alarms.at("Level2Hysteresis0"), "1,5");
    EXPECT_EQ(alarms.at("Level2Delay0"), "2,5");
    EXPECT_EQ(alarms.at("Level2Latching0"), "True");
    EXPECT_EQ(alarms.at("Level3Value0"), "19,5");
    EXPECT_EQ(alarms.at("Profile1"), "NE43");
    EXPECT_EQ(alarms.count("FailLow1"), 0u);
    // Written with a point, it reads in a locale of decimal commas too.
    ASSERT_TRUE(writeAlarmSetup(store, 0, gas, QLocale::c()));
    EXPECT_EQ(readAlarmSetup(store, 0, de), gas);
}

TEST_F(AlarmSettings, TheSettingsSectionStaysAsItWas)
{
    channel ch;
    ch.loadObject(0, store, QLocale::c());
    ch.setUnit(QStringLiteral("%Vol"));
    ASSERT_TRUE(ch.saveObject(0, store, QLocale::c()));
    ASSERT_TRUE(writeStoredInterval(store, 250));
    const std::map<QString, QString> before = section(file, "Settings");
    ASSERT_EQ(before.size(), 7u); // the six keys of channel 0 and Interval

    ASSERT_TRUE(writeAlarmSetup(store, 0, gas, QLocale::c()));
    ASSERT_TRUE(writeAlarmSetup(store, 0, {}, QLocale::c()));
    EXPECT_EQ(section(file, "Settings"), before);
    EXPECT_EQ(readStoredInterval(store, QLocale::c()), 250);
    // Fewer levels leave no keys of the old ones behind.
    EXPECT_EQ(section(file, "Alarms"), (std::map<QString, QString>{{"Profile0", "Off"}}));
}

TEST_F(AlarmSettings, WhatDoesNotReadFallsBackToOffOrNoLevel)
{
    EXPECT_EQ(readAlarmSetup(store, 0, QLocale::c()), ChannelAlarmSetup());

    const LoopHealth custom = gas.health;
    const struct
    {
        const char *key;
        const char *text; // nullptr: the key is removed
        LoopHealth health;
        QList<double> levels; // the values of the levels that read
    } cases[] = {
        {"Profile0", "ne43", LoopHealth::ne43(), {20, 40, 19.5}},
        {"Profile0", "NE44", LoopHealth(), {20, 40, 19.5}},
        {"Profile0", nullptr, LoopHealth(), {20, 40, 19.5}},
        {"SatLow0", "abc", LoopHealth(), {20, 40, 19.5}},
        {"FailHigh0", nullptr, LoopHealth(), {20, 40, 19.5}},
        {"FailLow0", "4", LoopHealth(), {20, 40, 19.5}}, // above saturated low
        {"SatHigh0", " 20.25 ", custom, {20, 40, 19.5}},
        {"Level1Direction0", "Up", custom, {40, 19.5}},
        {"Level1Direction0", "falling", custom, {20, 40, 19.5}},
        {"Level2Value0", "", custom, {20, 19.5}},
        {"Level2Value0", "nan", custom, {20, 19.5}},
        {"Level1Hysteresis0", "-1", custom, {40, 19.5}},
        {"Level2Delay0", "3601", custom, {20, 19.5}},
        {"Level3Delay0", nullptr, custom, {20, 40}},
        {"Level3Latching0", "maybe", custom, {20, 40}},
        {"Level3Latching0", "0", custom, {20, 40, 19.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.text ? c.text : "(none)"));
        ASSERT_TRUE(writeAlarmSetup(store, 0, gas, QLocale::c()));
        if (c.text)
            ASSERT_TRUE(store.saveSettings("Alarms", {{c.key, QString::fromUtf8(c.text)}}));
        else
            ASSERT_TRUE(store.saveSettings("Alarms", {}, {c.key}));
        const ChannelAlarmSetup read = readAlarmSetup(store, 0, QLocale::c());
        EXPECT_EQ(read.health, c.health);
        QList<double> values;
        for (const AlarmLevel &l : read.levels)
            values.append(l.value);
        EXPECT_EQ(values, c.levels);
        EXPECT_TRUE(read.problem().isEmpty());
    }
}

} // namespace
