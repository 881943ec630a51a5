#pragma once

#include <QFile>
#include <QString>

// How opening a file of a folder the program owns went.
enum class OwnFileOpen
{
    Opened,
    Missing,
    Refused, // a symbolic link, or not a regular file: `why` says which
    Failed,  // `why` is the system's reason
};

// Opens a file of a folder the program owns without following a symbolic link, so a link
// planted there can neither be read nor redirect a write; anything but a regular file is
// refused as well (a fifo does not hold up the open). `create`: a new file only,
// unbuffered, for appending; otherwise for reading.
OwnFileOpen openOwnFile(QFile &file, const QString &path, bool create, QString &why);
