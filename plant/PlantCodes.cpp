#include "plant/PlantCodes.h"

quint16 loopClassCode(LoopClass loopClass)
{
    switch (loopClass) {
    case LoopClass::Measuring:
        return 0;
    case LoopClass::SaturatedLow:
        return 1;
    case LoopClass::SaturatedHigh:
        return 2;
    case LoopClass::FailureLow:
        return 3;
    case LoopClass::FailureHigh:
        return 4;
    }
    return 0;
}

quint16 channelAlarmCode(ChannelAlarm alarm)
{
    switch (alarm) {
    case ChannelAlarm::None:
        return 0;
    case ChannelAlarm::Active:
        return 1;
    case ChannelAlarm::Unacknowledged:
        return 2;
    }
    return 0;
}
