#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <limits>

// One line of the alarm log: something that happened to an alarm, to a channel's loop or to
// the card.
struct AlarmEvent
{
    enum class Type
    {
        Raised,
        Cleared,
        Acknowledged,
        Silenced,
        CardLost,     // the card alarm raised
        CardFound,    // the card alarm cleared
        ClassEntered, // the loop current entered a class other than measuring
        ClassLeft,    // ... and left it
    };

    Type type = Type::Raised;
    QDateTime time;
    int channel = -1;    // channel index; -1 for the card
    quint64 alarmId = 0; // 0 for a class change
    QString what;        // the alarm's name, or the class's
    // The channel's engineering value and current at the time; NaN where there is none.
    double value = std::numeric_limits<double>::quiet_NaN();
    QString unit;
    double current = std::numeric_limits<double>::quiet_NaN();
    double peak = std::numeric_limits<double>::quiet_NaN(); // a cleared alarm's, in its unit
    QString note;                                           // why the card was lost

    // "Raised", "Cleared", "Acknowledged", "Silenced", "Card lost", "Card found",
    // "Class entered", "Class left".
    static QString typeText(Type type);
};
Q_DECLARE_METATYPE(AlarmEvent)
