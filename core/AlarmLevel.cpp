#include "core/AlarmLevel.h"

#include <algorithm>
#include <cmath>

namespace {

// How near `v` must come to `edge` to be on it.
double toleranceAt(double edge)
{
    return std::max(AlarmLevel::kTolerance, std::abs(edge) * 1e-14);
}

} // namespace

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

bool AlarmLevel::isPast(double v) const
{
    const double tolerance = toleranceAt(value);
    return direction == Direction::Rising ? v >= value - tolerance : v <= value + tolerance;
}

bool AlarmLevel::isBack(double v) const
{
    // With a hysteresis of 0 the two edges meet: a value on the level is still past it, or a
    // steady value there would raise and clear the alarm on every other sample.
    if (isPast(v))
        return false;
    const double edge = direction == Direction::Rising ? value - hysteresis : value + hysteresis;
    const double tolerance = toleranceAt(edge);
    return direction == Direction::Rising ? v <= edge + tolerance : v >= edge - tolerance;
}
