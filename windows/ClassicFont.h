#pragma once

#include <QFont>

// The windows were laid out for "MS Sans Serif". Where that font is missing, the nearest
// sans serif with Arial's metrics stands in, so captions keep roughly the widths the layout
// was made for.
QFont classicFont(qreal pointSize, bool bold = false);

// The face every control of these windows uses unless it has a font of its own.
inline QFont classicControlFont()
{
    return classicFont(8);
}
