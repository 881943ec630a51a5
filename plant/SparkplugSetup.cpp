#include "plant/SparkplugSetup.h"

QString SparkplugSetup::problem() const
{
    if (!enabled)
        return {};
    // A topic level each: the same characters a station name may have.
    if (!isStationName(group))
        return QStringLiteral("The Sparkplug group id must be 1 to 64 letters, digits, '-', "
                              "'_' or '.'.");
    if (!hostId.isEmpty() && !isStationName(hostId))
        return QStringLiteral("The Sparkplug primary host id must be 1 to 64 letters, digits, "
                              "'-', '_' or '.'.");
    PublishingSetup b = broker;
    b.enabled = true;
    return b.problem();
}
