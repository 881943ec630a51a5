#pragma once

#include "core/Alarm.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// What of the alarms must outlive the program: the active ones (a latched alarm that nobody
// acknowledged above all) and the next alarm's number. Kept in a small file beside the alarm
// log, rewritten whole whenever it changes:
//   Vantrel alarm state 1
//   next=13
//   alarm=12;level;0;2;rising;1797858187000;;45.5;LS;%25LEL
// an alarm's fields: id; kind (level, failure-low, failure-high, card-lost); channel index;
// level; direction (rising, falling); raised and acknowledged in ms since 1970 UTC (empty:
// not acknowledged); peak (shortest exact form, "nan" for none); flags (Latched,
// Acknowledged, Silenced, Returned); the unit, percent-encoded UTF-8. ASCII, LF.
struct AlarmState
{
    quint64 nextId = 1;
    QList<Alarm> alarms; // active ones only
};

QByteArray alarmStateBytes(const AlarmState &state);
// nullopt unless every line is sound; files beyond kMaxAlarmStateBytes are not states.
std::optional<AlarmState> parseAlarmState(QByteArrayView bytes);
inline constexpr qsizetype kMaxAlarmStateBytes = 256 * 1024;
