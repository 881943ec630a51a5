#pragma once

#include "core/AlarmLevel.h"
#include "core/LoopHealth.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QtGlobal>

class SettingsStore;

// What is watched on one channel: the signal health of its loop and up to three levels of
// its engineering value (level 1 is the first of the list). A falling level above a rising
// one is allowed (a band outside which the value is wrong).
struct ChannelAlarmSetup
{
    static constexpr int kMaxLevels = 3;

    LoopHealth health;
    QList<AlarmLevel> levels;

    // Empty when the setup can be used, else why not, for the operator.
    QString problem() const;

    bool operator==(const ChannelAlarmSetup &) const = default;
};

// The setup of channel `index` as the store keeps it in the section "Alarms", under keys
// ending in the channel's index as the channel's own keys do:
//   Profile0                      Off, NE43 or Custom
//   FailLow0 SatLow0 SatHigh0 FailHigh0     the currents of a custom profile, mA
//   Level1Direction0              Rising or Falling; levels 1..3, absent when not set
//   Level1Value0 Level1Hysteresis0 Level1Delay0 Level1Latching0
// Numbers in the locale's general form, truth values "True"/"False"; names are read in any
// letter case. Nothing stored gives
// Off and no levels. A profile that does not read (an unknown name, a custom current missing
// or no number, currents out of order) reads as Off; a level any of whose keys is missing or
// does not read, or that could not be set (a negative hysteresis), reads as no level.
ChannelAlarmSetup readAlarmSetup(const SettingsStore &store, qint16 index, const QLocale &locale);
// Writes the whole setup at once; keys of levels and currents it does not use are removed.
// False when the store could not be written.
bool writeAlarmSetup(SettingsStore &store, qint16 index, const ChannelAlarmSetup &setup,
                     const QLocale &locale);
