#include "model/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Reads a plain C-locale number text; clamps magnitudes beyond the double range.
double parseCNumber(std::string_view text)
{
    double result = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, result);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; decide by the exponent's direction.
        const bool negative = !text.empty() && text.front() == '-';
        const auto e = text.find_first_of("eE");
        const bool tiny =
            e != std::string_view::npos && text.find('-', e) != std::string_view::npos;
        if (tiny)
            return 0.0;
        const double big = std::numeric_limits<double>::max();
        return negative ? -big : big;
    }
    if (ec != std::errc())
        return 0.0;
    return result == 0.0 ? 0.0 : result;
}

} // namespace

QString formatGeneral(double value, const QLocale &locale)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0.0)
        return QStringLiteral("0");

    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);

    // printf's "1e+15" becomes the classic "1E+15"; the exponent keeps two digits at least.
    const auto e = text.find('e');
    if (e != std::string::npos)
        text[e] = 'E';

    QString out = QString::fromLatin1(text.data(), qsizetype(text.size()));
    const QString separator = locale.decimalPoint();
    if (separator != QLatin1String("."))
        out.replace(QLatin1Char('.'), separator);
    return out;
}

// Sample by sample on every tick: no allocation.
double roundOneDecimal(double value)
{
    if (!std::isfinite(value) || value == 0.0)
        return value == 0.0 ? 0.0 : value;

    // d.dddddddddddddde±XX: the 15 significant digits the classic formatter rounds on.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, 14);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    const std::size_t e = text.find('e');
    char digits[24];
    std::size_t count = 0;
    digits[count++] = text[0];
    for (std::size_t i = 2; i < e; ++i)
        digits[count++] = text[i];
    int exponent = 0;
    for (std::size_t i = e + 2; i < text.size(); ++i)
        exponent = exponent * 10 + (text[i] - '0');
    if (text[e + 1] == '-')
        exponent = -exponent;

    // Digit k (0-based) has the place value 10^(exponent - k); keep those down to 10^-1.
    // At most 310 of them, one more for a carry, and "e-1".
    const int keep = exponent + 2;
    char kept[320];
    std::size_t size = 0;
    if (keep >= int(count)) {
        std::memcpy(kept, digits, count);
        size = std::size_t(keep);
        std::memset(kept + count, '0', size - count);
    } else if (keep >= 0) {
        size = std::size_t(keep);
        std::memcpy(kept, digits, size);
        if (digits[size] >= '5') {
            std::ptrdiff_t i = std::ptrdiff_t(size) - 1;
            while (i >= 0 && kept[i] == '9')
                kept[i--] = '0';
            if (i >= 0) {
                ++kept[i];
            } else {
                std::memmove(kept + 1, kept, size++);
                kept[0] = '1';
            }
        }
    }
    if (std::all_of(kept, kept + size, [](char c) { return c == '0'; }))
        return 0.0;

    std::memcpy(kept + size, "e-1", 3);
    const double magnitude = parseCNumber(std::string_view(kept, size + 3));
    return value < 0 ? -magnitude : magnitude;
}

double leadingNumber(const QString &text, QChar alternativeSeparator)
{
    std::string number;
    number.reserve(32);
    bool sawDigit = false;
    bool sawSeparator = false;
    bool sawSign = false;
    bool inExponent = false;
    bool exponentSign = false;
    bool exponentDigit = false;
    std::string exponent;

    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            continue;
        const char16_t u = c.unicode();
        if (!inExponent) {
            if ((u == '+' || u == '-') && !sawSign && !sawDigit && !sawSeparator) {
                sawSign = true;
                if (u == '-')
                    number += '-';
            } else if (u >= '0' && u <= '9') {
                sawDigit = true;
                number += char(u);
            } else if ((u == '.' || c == alternativeSeparator) && !sawSeparator) {
                sawSeparator = true;
                number += '.';
            } else if ((u == 'e' || u == 'E' || u == 'd' || u == 'D') && sawDigit) {
                inExponent = true;
            } else {
                break;
            }
        } else {
            if ((u == '+' || u == '-') && !exponentSign && !exponentDigit) {
                exponentSign = true;
                if (u == '-')
                    exponent += '-';
            } else if (u >= '0' && u <= '9') {
                exponentDigit = true;
                exponent += char(u);
            } else {
                break;
            }
        }
    }
    if (!sawDigit)
        return 0.0;
    if (number.back() == '.')
        number.pop_back();
    if (exponentDigit)
        number += 'e' + exponent;
    return parseCNumber(number);
}

std::optional<qint16> toInt16Even(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::nearbyint(value); // the default mode: halves to even
    if (rounded < -32768.0 || rounded > 32767.0)
        return std::nullopt;
    return qint16(rounded);
}

std::optional<double> parseLocaleNumber(const QString &text, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (QLocale l : {locale, QLocale::c()}) {
        l.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double value = l.toDouble(trimmed, &ok);
        if (ok) {
            if (!std::isfinite(value))
                return std::nullopt;
            return value == 0.0 ? 0.0 : value;
        }
    }
    return std::nullopt;
}

std::optional<bool> parseFlag(const QString &text, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    if (const auto number = parseLocaleNumber(trimmed, locale))
        return *number != 0.0;
    return std::nullopt;
}
