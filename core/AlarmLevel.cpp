#include "core/AlarmLevel.h"

#include <cmath>

QString AlarmLevel::problem() const
{
    if (!std::isfinite(value))
        return QStringLiteral("The level must be a number.");
    if (!std::isfinite(hysteresis))
        return QStringLiteral("The hysteresis must be a number.");
    if (hysteresis < 0)
        return QStringLiteral("The hysteresis must not be below 0.");
    if (!(delay >= 0 && delay <= kMaxDelay))
        return QStringLiteral("The delay must be from 0 to 3600 s.");
    return {};
}
