#pragma once

#include <QIcon>

// The program's own icon in the sizes it ships (16 to 256 pixels), built into the program.
QIcon programIcon();

// Gives every window the program's icon and tells the desktop which entry the windows
// belong to (vantrel.desktop), so a task bar shows them under the program's name and icon.
// Call once after the QApplication exists.
void setProgramIdentity();
