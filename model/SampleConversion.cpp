#include "model/SampleConversion.h"

#include "model/channel.h"

#include <cstring>

std::optional<SampleConversion> SampleConversion::of(const channel &ch)
{
    SampleConversion c;
    channel probe = ch;
    try {
        for (int v = 0; v < 256; ++v) {
            probe.setValue(qint16(v));
            c.m_current[std::size_t(v)] = probe.getCurrent();
            c.m_real[std::size_t(v)] = probe.getConversionValue();
        }
    } catch (const ConversionError &) {
        return std::nullopt;
    }
    c.m_unit = ch.getUnit();
    return c;
}

bool SampleConversion::gives(qint16 value, double current, double realValue,
                             const QString &unit) const
{
    if (value < 0 || value > 255)
        return false;
    // Bit for bit: -0.0 and 0.0, or two NaNs, are not the same sample to the file.
    const double c = m_current[std::size_t(value)], r = m_real[std::size_t(value)];
    return std::memcmp(&c, &current, sizeof c) == 0 && std::memcmp(&r, &realValue, sizeof r) == 0 &&
           unit == m_unit;
}
