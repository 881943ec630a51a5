#include "core/ChannelSampler.h"

#include "model/channel.h"

ChannelSample ChannelSampler::sample(const channel &ch, const LoopHealth &health)
{
    const Parameters now{qint16(ch.getResistance()), ch.getMaxVoltage(), ch.getMinRange(),
                         ch.getMaxRange(), ch.getUnit()};
    if (m_made != now) {
        m_made = now;
        m_conversion = SampleConversion::of(ch);
    }
    ChannelSample s;
    s.ad = ch.getValue();
    if (m_conversion && s.ad >= 0 && s.ad <= 255) {
        s.current = m_conversion->current(quint8(s.ad));
        s.value = m_conversion->realValue(quint8(s.ad));
        s.unit = m_conversion->unit();
    } else {
        // A value beyond the card's range (a library that answers nonsense): the channel's
        // own arithmetic, which the table holds for 0..255 only.
        try {
            s.current = ch.getCurrent();
            s.value = ch.getConversionValue();
        } catch (const ConversionError &) {
            return s;
        }
        s.unit = now.unit;
    }
    s.present = true;
    s.loopClass = health.classify(s.current);
    return s;
}
