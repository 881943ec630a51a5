#pragma once

#include "core/Alarm.h"
#include "core/LoopHealth.h"

#include <QtGlobal>

// The numbers the plant's systems read for a channel's states (Modbus registers, historian
// fields), fixed once given out: a PLC program or a query written against them must not
// change meaning with a release. New states take new numbers.
//
// NE 43 class: 0 measuring, 1 saturated low, 2 saturated high, 3 failure low, 4 failure high.
quint16 loopClassCode(LoopClass loopClass);
// Alarm state: 0 none, 1 active (acknowledged), 2 active and not acknowledged.
quint16 channelAlarmCode(ChannelAlarm alarm);
