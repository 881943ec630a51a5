#pragma once

#include "core/Alarm.h"

#include <QList>
#include <QLocale>
#include <QString>

struct ChannelAlarmSetup;

// What the recorder's status bar says of its channel's alarms.
struct RecorderAlarmText
{
    // kRecorderAlarmPrefix and the names of the channel's active alarms in the list's order,
    // joined by ", "; a level alarm with its level's value in the locale's general form and
    // the alarm's unit: "ALARM: Level 1 (20 %LEL), Transmitter failure low". Empty when the
    // channel has no active alarm.
    QString text;
    // At least one of those alarms waits for its acknowledgement (shown red).
    bool unacknowledged = false;

    bool operator==(const RecorderAlarmText &) const = default;
};

inline const QString kRecorderAlarmPrefix = QStringLiteral("ALARM: ");

// `setup` is that of channel `channel`, for the levels' values; a level alarm whose level
// the setup no longer has is named without a value. Cleared alarms, those of other channels
// and the card's (channel -1) say nothing.
RecorderAlarmText recorderAlarmText(const QList<Alarm> &alarms, int channel,
                                    const ChannelAlarmSetup &setup, const QLocale &locale);
