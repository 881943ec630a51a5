#pragma once

#include "core/Alarm.h"
#include "plant/WebFeed.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// The JSON texts the web view's server and page share (UTF-8, numbers with a point).

// What /api/state tells of a channel besides its recording.
struct WebChannelInfo
{
    QString unit;
    double low = 0;  // the engineering value at 4 mA
    double high = 0; // at 20 mA
};

// A JSON string, escaped.
QByteArray webJsonString(const QString &text);

// An alarm's state in the list:
//  "unacknowledged" active, not yet acknowledged (sounding or silenced);
//  "returned"       latched, its value back, waiting for its acknowledgement;
//  "active"         active and acknowledged, its value not back;
//  "cleared"        past.
QByteArray webAlarmState(const Alarm &alarm);
// [{"id":2,"channel":1,"name":"Level 2","state":"...","since":"...Z","value":45.1,
//   "unit":"%LEL"}...]: channel 1 or 2, null for the card; value is the peak (null where
// there is none); a past alarm also has "cleared":"...Z".
QByteArray webAlarmsJson(const QList<Alarm> &alarms);
// {"tick":N,"time":"...Z","ch":[{"ad":..,"current":..,"value":..,"class":"measuring",
//  "alarm":"none","i":..}, ...]}: a channel without its sample in the tick is null.
QByteArray webTickJson(const WebTick &tick);
// "count":...,"startUtc":"...Z" (null when not known), as /api/state has them.
QByteArray webRecordingFields(const WebRecording &recording);
// {"channel":1,"count":...,"startUtc":...}, the data of a recording event.
QByteArray webRecordingJson(int channelNumber, const WebRecording &recording);
