#pragma once

#include "core/LoopHealth.h"
#include "core/Tick.h"
#include "model/SampleConversion.h"

#include <QString>

#include <optional>

class channel;

// Works out one channel's part of a tick from its A/D value: the current and engineering
// value through the channel's own SampleConversion (made once for its parameters, again
// only when they change), the unit and the class of the loop current. Lives on the
// sampling thread.
class ChannelSampler
{
public:
    // The channel's part for its present value; not present when the channel cannot
    // convert it.
    ChannelSample sample(const channel &ch, const LoopHealth &health);

private:
    struct Parameters
    {
        qint16 resistance = 0;
        double maxVoltage = 0;
        double minRange = 0;
        double maxRange = 0;
        QString unit;
        bool operator==(const Parameters &) const = default;
    };

    std::optional<Parameters> m_made;
    std::optional<SampleConversion> m_conversion;
};
