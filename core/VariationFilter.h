#pragma once

#include <QtGlobal>

// A card reading narrowed to a 16-bit A/D value. The card gives 0..255; anything beyond the
// 16-bit range is clamped into it rather than wrapped.
qint16 narrowReading(qint32 reading);

// The dead band of the hide-small-variations filter: a reading strictly inside
// (held - tolerance, held + tolerance) gives the held value, any other reading passes.
// A tolerance of 0 or below lets every reading pass. Worked out in 32 bits, so no tolerance
// can overflow the band.
qint16 holdSmallVariation(qint16 reading, qint16 held, qint16 tolerance);
