#pragma once

class QWidget;

// The windows are laid out in twips for the classic dialog face. Where a caption, measured
// in the face the machine actually gave the control, needs more room than its designed box,
// the control grows to fit: from its designed place (a right-aligned label keeps its right
// edge, a centred one its centre), never below its designed size and never past its parent.
// The first call takes the control's geometry as designed; later calls (after a text
// change) measure against that again, so a control shrinks back when its text gets shorter.
// Handles buttons, check boxes, option buttons, labels with plain text and read-only line
// edits; anything else is left as it is.
void fitToText(QWidget &control);

// fitToText for every control of a window.
void fitWindowToText(QWidget &window);
