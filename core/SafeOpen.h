#pragma once

#include <QIODevice>
#include <QString>

class QFile;

// Files in the program's own folders are opened without following a symbolic link at the
// last part of their name, and only where a regular file is (or is to be made): a link
// planted in place of a journal, the alarm log or a lock cannot redirect a write (or a
// read) to a file elsewhere. A link or anything but a regular file is refused with a reason
// that names it; another failure gives the system's reason as QFile would.
//
// Windows knows no O_NOFOLLOW: there the name is looked at first and refused the same way,
// then opened as QFile opens it.

// Opens `path` into `file` with `mode` as QFile::open would (WriteOnly alone truncates,
// NewOnly makes a new file, ExistingOnly makes none). `file` takes over the descriptor; its
// fileName() is not kept, so callers keep the path themselves. Empty on success, else the
// reason.
QString openNoFollow(QFile &file, const QString &path, QIODevice::OpenMode mode);

#ifndef Q_OS_WIN
// open(2) with O_NOFOLLOW | O_CLOEXEC added to `flags`: the descriptor of a regular file, or
// -1 with the reason in `problem`. A FIFO does not block it.
int openNoFollow(const QString &path, int flags, int permissions, QString &problem);
#endif

// What is at `path` itself: a link there is not followed.
enum class PathKind
{
    Nothing,
    RegularFile,
    SymbolicLink,
    Other, // a folder, a FIFO, a device
};
PathKind pathKind(const QString &path);

// Empty when nothing is at `path` or a regular file is, else why a file must not be written
// there (a link, a folder, a device). For names Qt opens itself, as QSaveFile does: it
// follows a link and replaces the file at its end.
QString refuseNonRegular(const QString &path);

// Makes the folder and those above it that are missing, each readable by this user alone
// (0700); folders that are there stay as they are. Empty on success, else the system's
// reason for the first that could not be made.
QString makePrivateFolder(const QString &folder);
