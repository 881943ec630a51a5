#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

// The leading number of a box of the channel setup dialog. The boxes are filled with the
// locale's decimal separator, so that separator is read as well as the point: a value
// shown as "12,5" under a comma locale reads back as 12.5, and Apply without an edit never
// changes a value. Text after the number is ignored ("250 ohm" is 250); no number gives 0.
double setupNumber(const QString &text, const QLocale &locale);

// Lowest and highest input resistance a channel can work with, in ohms.
constexpr qint16 kMinimumResistance = 1;
constexpr qint16 kMaximumResistance = 32767;

// The whole number of ohms a resistance entry stands for (rounded halves to even), or
// nullopt when that is outside kMinimumResistance..kMaximumResistance.
std::optional<qint16> acceptedResistance(double ohms);
