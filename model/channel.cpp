#include "model/channel.h"

#include "model/NumberFormat.h"
#include "model/SettingsStore.h"

#include <cmath>

namespace {

const char *describe(ConversionError::Kind kind)
{
    return kind == ConversionError::Kind::DivisionByZero ? "Division by zero" : "Overflow";
}

double finiteOrOverflow(double value)
{
    if (!std::isfinite(value))
        throw ConversionError(ConversionError::Kind::Overflow);
    return value;
}

QString key(const char *base, qint16 prefix)
{
    return QLatin1String(base) + QString::number(prefix);
}

// Defaults of a channel that has never been set up.
constexpr qint16 kDefaultResistance = 225;
constexpr double kDefaultMaxVoltage = 5;
const QString kDefaultUnit = QStringLiteral("%LEL");
constexpr double kDefaultMinRange = 0;
constexpr double kDefaultMaxRange = 100;

double storedDouble(const SettingsStore &store, const QString &k, double fallback,
                    const QLocale &locale)
{
    const QString text = store.getSetting(k, formatGeneral(fallback, locale));
    return parseLocaleNumber(text, locale).value_or(fallback);
}

} // namespace

ConversionError::ConversionError(Kind kind) : std::runtime_error(describe(kind)), m_kind(kind) {}

bool channel::saveObject(qint16 prefix, SettingsStore &store, const QLocale &locale) const
{
    bool ok = store.saveSetting(key("Resistance", prefix), QString::number(m_resistance));
    ok &= store.saveSetting(key("Maxvoltage", prefix), formatGeneral(m_maxVoltage, locale));
    ok &= store.saveSetting(key("hideVariations", prefix), flagText(m_hideVariations));
    ok &= store.saveSetting(key("Unit", prefix), m_unit);
    ok &= store.saveSetting(key("minRange", prefix), formatGeneral(m_minRange, locale));
    ok &= store.saveSetting(key("maxRange", prefix), formatGeneral(m_maxRange, locale));
    return ok;
}

void channel::loadObject(qint16 prefix, const SettingsStore &store, const QLocale &locale)
{
    const QString resistanceText =
        store.getSetting(key("Resistance", prefix), QString::number(kDefaultResistance));
    const auto number = parseLocaleNumber(resistanceText, locale);
    const auto resistance = number ? toInt16Even(*number) : std::nullopt;
    m_resistance = resistance && *resistance >= 1 ? *resistance : kDefaultResistance;

    m_maxVoltage = storedDouble(store, key("Maxvoltage", prefix), kDefaultMaxVoltage, locale);

    const QString flag = store.getSetting(key("hideVariations", prefix), flagText(false));
    m_hideVariations = parseFlag(flag, locale).value_or(false);

    m_unit = store.getSetting(key("Unit", prefix), kDefaultUnit);
    m_minRange = storedDouble(store, key("minRange", prefix), kDefaultMinRange, locale);
    m_maxRange = storedDouble(store, key("maxRange", prefix), kDefaultMaxRange, locale);
}

double channel::getCurrent() const
{
    if (m_resistance == 0)
        throw ConversionError(ConversionError::Kind::DivisionByZero);
    double current = double(m_value) / 255;
    current = current * m_maxVoltage;
    current = current / double(m_resistance);
    current = finiteOrOverflow(current * 1000);
    return roundOneDecimal(current);
}

QString channel::getCurrentStr(const QLocale &locale) const
{
    return formatGeneral(getCurrent(), locale) + QLatin1String(" mA");
}

double channel::getConversionValue() const
{
    const double current = getCurrent();
    const double span = finiteOrOverflow((m_maxRange - m_minRange) / 16);
    const double value = finiteOrOverflow(m_minRange + finiteOrOverflow(span * (current - 4)));
    return roundOneDecimal(value);
}

QString channel::getConversionValueStr(bool showErrors, const QLocale &locale) const
{
    if (showErrors) {
        const double current = getCurrent();
        if (current < 4)
            return QLatin1String("Underrange (") + formatGeneral(current, locale) +
                   QLatin1String(" mA)");
        if (current > 20)
            return QLatin1String("Overrange (") + formatGeneral(current, locale) +
                   QLatin1String(" mA)");
    }
    return formatGeneral(getConversionValue(), locale) + QLatin1Char(' ') + m_unit;
}
