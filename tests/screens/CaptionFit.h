#pragma once

#include <QStringList>

class QWidget;

// The captions of a window that do not fit their controls: button, check box and option
// button captions, label texts and the texts of read-only boxes, measured with the
// control's own font against the room its style gives the text. Each entry names the
// window, the control, the text, the room it needs and the room it has. Hidden controls are
// skipped. At a scale factor of 2 this finds what rounding of the fonts clips.
QStringList clippedCaptions(const QWidget &window);
