#pragma once

#include "core/AlarmLevel.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <limits>

enum class AlarmKind
{
    Level,       // a level of the engineering value
    FailureLow,  // the loop current in the failure low class
    FailureHigh, // the loop current in the failure high class
    CardLost,    // the card's driver stopped or hung
};

// How a channel's alarms stand: none active, all active ones acknowledged, or at least one
// waiting for its acknowledgement.
enum class ChannelAlarm
{
    None,
    Active,
    Unacknowledged,
};

// One alarm, from the moment it is raised; it is active until it is cleared.
struct Alarm
{
    quint64 id = 0; // from 1; the count goes on across runs on one journal folder
    AlarmKind kind = AlarmKind::Level;
    int channel = -1; // channel index; -1 for the card
    int level = 0;    // 1..3 for a level
    QDateTime raised;
    QDateTime cleared;        // invalid while active
    QDateTime acknowledgedAt; // invalid until acknowledged
    // The furthest engineering value while active: the highest for a rising level and for
    // failure high, the lowest for a falling level and for failure low; NaN for the card.
    double peak = std::numeric_limits<double>::quiet_NaN();
    QString unit;
    bool latched = false;
    bool acknowledged = false;
    bool silenced = false;
    // A latched alarm whose value is back (or whose level was changed): acknowledging it
    // clears it.
    bool returned = false;
    AlarmLevel::Direction direction = AlarmLevel::Direction::Rising; // which way the peak goes

    bool isActive() const { return !cleared.isValid(); }
    // Sounds until it is acknowledged or silenced.
    bool isSounding() const { return isActive() && !acknowledged && !silenced; }
    // "Level 1", "Transmitter failure low", "Transmitter failure high", "Card lost".
    QString name() const;
};
Q_DECLARE_METATYPE(Alarm)
