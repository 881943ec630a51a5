#pragma once

#include "core/Alarm.h"
#include "core/LoopHealth.h"
#include "model/Module1.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>

// One channel as a tick found it, worked out once on the sampling thread: every consumer
// takes these numbers as they are and converts nothing again.
struct ChannelSample
{
    // False where the channel is missing or cannot convert its reading (a resistance of 0):
    // then nothing of this channel is in the tick, and the other channel's part still is.
    bool present = false;
    // The settings' active flag: only active channels are published and shown.
    bool active = true;
    qint16 ad = 0;      // the A/D value after the dead band (or the simulator's)
    double current = 0; // mA, as the channel rounds it
    double value = 0;   // engineering value in `unit`, as the channel rounds it
    QString unit;
    // The class of the loop current under the channel's signal health.
    LoopClass loopClass = LoopClass::Measuring;
    // How the channel's alarms stand once this tick has been evaluated.
    ChannelAlarm alarm = ChannelAlarm::None;
    // The plant is given this sample (the publisher, the historian, the Modbus server): in
    // every tick, or where the engine publishes its runs only, while the channel is in a
    // run, so that what the plant receives is what the channel's files hold.
    bool forPlant = true;
};

// What one sampling tick took. A tick whose reading failed is no tick: it is counted in the
// next one's missedBefore, and no consumer sees any part of it.
struct Tick
{
    qint64 index = 0;    // ticks taken since the engine began, from 0
    QDateTime time;      // the wall clock at the reading
    double oleTime = 0;  // the same as an OLE date, as the logs keep it
    qint64 steadyMs = 0; // a clock that never goes back, at the reading
    // The same reading as `time` to the microsecond, UTC since 1970, for stores keyed by
    // time (its milliseconds are those of `time`).
    qint64 utcMicros = 0;
    // The plant is given a sample of this tick (ChannelSample::forPlant of either channel).
    bool forPlant = true;
    // Ticks due before this one that could not be taken (a slow or hung driver).
    qint64 missedBefore = 0;
    std::array<ChannelSample, kChannelCount> channels{};
    // The dead band's held values after the tick.
    std::array<qint16, kChannelCount> held{};
};
Q_DECLARE_METATYPE(Tick)
