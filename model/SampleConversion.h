#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

class channel;

// What a channel makes of each A/D value 0..255 while it records (its parameters cannot
// change then): the loop current and the engineering value, worked out once by the channel
// itself, and the unit. A sample of such a recording is its A/D value and its time alone.
class SampleConversion
{
public:
    // Empty when the channel cannot convert (a resistance of 0: nothing is recorded then).
    static std::optional<SampleConversion> of(const channel &ch);

    double current(quint8 value) const { return m_current[value]; }
    double realValue(quint8 value) const { return m_real[value]; }
    const QString &unit() const { return m_unit; }

    // True when the sample is what this conversion gives for its value, to the bit.
    bool gives(qint16 value, double current, double realValue, const QString &unit) const;

private:
    std::array<double, 256> m_current{};
    std::array<double, 256> m_real{};
    QString m_unit;
};
