#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <stdexcept>

class SettingsStore;

// A conversion that cannot be computed: the caller's operation ends, the channel is unchanged.
class ConversionError : public std::runtime_error
{
public:
    enum class Kind
    {
        DivisionByZero,
        Overflow
    };
    explicit ConversionError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One analog input of the card: its last raw reading (0..255) and the parameters that turn
// it into the loop current of a 4..20 mA transmitter and that into an engineering value.
class channel
{
public:
    // The six stored parameters under the keys Resistance<prefix>, Maxvoltage<prefix>,
    // hideVariations<prefix>, Unit<prefix>, minRange<prefix>, maxRange<prefix>. Numbers are
    // written in the locale's general form; a stored text that does not convert (or a
    // resistance below 1) loads as that key's default.
    bool saveObject(qint16 prefix, SettingsStore &store, const QLocale &locale = QLocale()) const;
    void loadObject(qint16 prefix, const SettingsStore &store, const QLocale &locale = QLocale());

    void setHideVariations(bool enabled) { m_hideVariations = enabled; }
    bool isHideVariationsIsEnabled() const { return m_hideVariations; }
    void setIsRecording(bool enabled) { m_isRecording = enabled; }
    bool getIsRecording() const { return m_isRecording; }
    void setUnit(const QString &aUnit) { m_unit = aUnit; }
    QString getUnit() const { return m_unit; }
    void setMinRange(double aMinRange) { m_minRange = aMinRange; }
    void setMaxRange(double aMaxRange) { m_maxRange = aMaxRange; }
    double getMinRange() const { return m_minRange; }
    double getMaxRange() const { return m_maxRange; }
    void setMaxVoltage(double aMaxVoltage) { m_maxVoltage = aMaxVoltage; }
    double getMaxVoltage() const { return m_maxVoltage; }
    void setValue(qint16 aValue) { m_value = aValue; }
    qint16 getValue() const { return m_value; }
    double getResistance() const { return m_resistance; }
    void setResistance(qint16 aResistance) { m_resistance = aResistance; }

    // Loop current in mA, rounded to one decimal. Throws ConversionError for a resistance
    // of 0 and for a result beyond the double range.
    double getCurrent() const;
    QString getCurrentStr(const QLocale &locale = QLocale()) const; // "11.2 mA"

    // minRange + (maxRange - minRange) / 16 * (current - 4), rounded to one decimal; not
    // clamped to the range. Throws as getCurrent does.
    double getConversionValue() const;

    // "45 %LEL"; with showErrors, "Underrange (3.9 mA)" below 4 mA and "Overrange (20.1 mA)"
    // above 20 mA, judged on the rounded current.
    QString getConversionValueStr(bool showErrors, const QLocale &locale = QLocale()) const;

private:
    qint16 m_resistance = 0; // ohms
    qint16 m_value = 0;      // raw A/D reading
    double m_maxVoltage = 0; // the voltage that reads as 255
    bool m_isRecording = false;
    bool m_hideVariations = false;
    QString m_unit;
    double m_minRange = 0;
    double m_maxRange = 0;
};
