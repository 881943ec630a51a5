#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

// The number forms every window, file and store of the program uses. All of them are
// locale-free inside: the C library's printf/strtod follow the user's locale once a
// QApplication exists, so they are never used here.

// Shortest decimal text with at most 15 significant digits, as the classic general number
// format writes it: no grouping, no trailing zeros, no separator for whole values, a zero
// before the separator, an ASCII minus. Magnitudes from 1e15 up and below 1e-4 use an
// exponent ("1E+15", "1.5E-05"). Negative zero is written "0".
QString formatGeneral(double value, const QLocale &locale);

// Rounds to one decimal the way formatting with "0.0" and reading back does: on the value's
// 15-significant-digit decimal form, a remaining half away from zero (83.74999999999999 ->
// 83.8, -0.65 -> -0.7). Never returns negative zero. Non-finite values pass unchanged.
double roundOneDecimal(double value);

// The leading number of a text, read with a point as the decimal separator whatever the
// locale: blanks, tabs and line feeds anywhere are skipped, then an optional sign, digits
// with at most one separator and an optional exponent (E or D). Text without a leading
// number gives 0. `alternativeSeparator`, when not a point, is accepted as the separator too.
// A magnitude beyond the double range is clamped to the largest finite double.
double leadingNumber(const QString &text, QChar alternativeSeparator = QLatin1Char('.'));

// Rounds to the nearest whole number, halves to the even neighbour; nullopt when the
// result does not fit a 16-bit signed integer or the value is not finite.
std::optional<qint16> toInt16Even(double value);

// A number as the user's locale writes it (surrounding blanks allowed, no group separators).
// Text the locale does not take is tried once more with a point separator, so a value stored
// under another locale still reads. nullopt for text that is no number, or not finite.
std::optional<double> parseLocaleNumber(const QString &text, const QLocale &locale);

// A stored truth value: "True"/"False" in any letter case, or a number (0 is false).
std::optional<bool> parseFlag(const QString &text, const QLocale &locale);

// The stored text of a truth value.
inline QString flagText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
