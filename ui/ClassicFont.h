#pragma once

#include <QFont>

// The windows were laid out for "MS Sans Serif". Where that font is missing, the nearest
// sans serif with Arial's metrics stands in (Liberation Sans, which the package brings), so
// captions keep the widths the layout was made for; on a machine with other faces still,
// the controls grow to fit their captions (FitToText.h).
QFont classicFont(qreal pointSize, bool bold = false);

// The face every control of these windows uses unless it has a font of its own.
inline QFont classicControlFont()
{
    return classicFont(8);
}

// The recorder's line of present values: a rounded display face, bold italic; rarely
// installed, so rounded faces of similar weight stand in, then the classic face.
QFont classicInfoFont();
