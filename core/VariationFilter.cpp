/*
 * Clamps card readings into 16 bits and keeps a held value standing while new readings stay close
 * to it.
 */
#include "core/VariationFilter.h"

#include <algorithm>
#include <limits>

qint16 narrowReading(qint32 reading)
{
    constexpr qint32 low = std::numeric_limits<qint16>::min();
    constexpr qint32 high = std::numeric_limits<qint16>::max();
    return qint16(std::clamp(reading, low, high));
}

qint16 holdSmallVariation(qint16 reading, qint16 held, qint16 tolerance)
{
    const qint32 r = reading;
    const qint32 low = qint32(held) - tolerance;
    const qint32 high = qint32(held) + tolerance;
    // Held 100 with tolerance 3 holds 98 to 102, while 97 and 103 pass.
    return low < r && r < high ? held : reading;
}
