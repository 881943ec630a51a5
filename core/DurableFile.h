#pragma once

#include <QString>

#include <functional>

class QFileDevice;

// Writes a whole file so that it is either there complete or not at all, and stays there
// through a power cut: written beside its name, synced, renamed into place, the folder
// synced. `fill` writes the content into the device (open, unbuffered) and returns empty,
// or the reason it failed. An existing file of that name is replaced; a symbolic link or
// anything else but a regular file there is refused (and left as it is). Empty on success,
// else the reason; nothing is left behind then.
QString writeDurably(const QString &path, const std::function<QString(QFileDevice &)> &fill);
