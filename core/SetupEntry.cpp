/*
 * Reads numbers typed in the locale's form and turns a resistance into whole ohms or refuses it.
 */
#include "core/SetupEntry.h"

#include "model/NumberFormat.h"

double setupNumber(const QString &text, const QLocale &locale)
{
    const QString separator = locale.decimalPoint();
    const QChar alternative = separator.size() == 1 ? separator.at(0) : QLatin1Char('.');
    return leadingNumber(text, alternative);
}

std::optional<qint16> acceptedResistance(double ohms)
{
    // 0.5 rounds to 0 and is refused; 1.5 gives 2.
    const auto whole = toInt16Even(ohms);
    if (!whole || *whole < kMinimumResistance)
        return std::nullopt;
    return whole;
}
