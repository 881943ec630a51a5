#pragma once

#include <QString>

// Makes what was written to `fd` durable (fdatasync on Linux, fsync on other POSIX systems,
// _commit on Windows). Empty on success, else the system's reason.
QString syncToDisk(int fd);

// A new name in a folder must itself reach the disk, or a power cut can lose the file.
// Nothing to do on Windows.
void syncFolder(const QString &folder);
