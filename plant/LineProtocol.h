#pragma once

#include "core/Alarm.h"
#include "core/LoopHealth.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// One channel's sample of one tick as the historian stores it.
struct HistorianSample
{
    int channel = 0; // index
    qint64 utcMicros = 0;
    qint16 ad = 0;
    double current = 0; // mA
    double value = 0;   // in `unit`
    QString unit;
    LoopClass loopClass = LoopClass::Measuring;
    ChannelAlarm alarm = ChannelAlarm::None;
};

// The pieces of InfluxDB's line protocol, UTF-8, the same bytes in every locale. Line feeds
// cannot be escaped in the protocol: a control character in a name becomes a blank.
//
// A measurement with ',' and ' ' escaped by a backslash.
QByteArray lineMeasurement(QStringView name);
// A tag key or value, or a field key: ',', '=' and ' ' escaped.
QByteArray lineTag(QStringView text);
// A string field's value in its double quotes, '"' and '\' escaped.
QByteArray lineString(QStringView text);
// A float field: the shortest text that reads back as the same double; empty for inf or NaN
// (which the protocol cannot carry: the field is left out).
QByteArray lineFloat(double value);

// One point, without its line feed:
//   <measurement>,channel=<1|2>,class=<slug>,station=<s>,unit=<u> ad=<n>i,alarm=<0..2>i,
//   current=<mA>,seq=<n>i,value=<v> <µs>
// the tags in the protocol's sorted order, unit left out when empty (a tag cannot be
// empty), and the time in microseconds (precision u/us).
QByteArray historianLine(QStringView measurement, QStringView station,
                         const HistorianSample &sample, quint64 seq);
