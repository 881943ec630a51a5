#pragma once

#include <QLocale>
#include <QString>

class channel;

// What a meter shows, by its display option (the option buttons' indexes).
enum class MeterDisplay
{
    ADValue = 0,
    Current = 1,
    EngineeringUnit = 2
};

inline const QString kMeterDisabled = QStringLiteral("-disabled-");
inline const QString kMeterNoValue = QStringLiteral("-no value-");

// The text of an active channel's meter: the raw reading, the loop current ("11.2 mA") or
// the engineering value ("45 %LEL"; with hideOutOfRange, "Underrange (2 mA)" and
// "Overrange (22.2 mA)" outside 4..20 mA). A current that cannot be computed (a resistance
// of 0) shows kMeterNoValue; the raw reading is always shown.
QString meterText(const channel &ch, MeterDisplay display, bool hideOutOfRange,
                  const QLocale &locale);
