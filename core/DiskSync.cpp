/*
 * Flushes an open descriptor or a folder's entry list with the platform's own call; a file's
 * failure comes back as text, a folder's is dropped.
 */
#include "core/DiskSync.h"

#include <QFile>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

QString syncToDisk(int fd)
{
#if defined(Q_OS_WIN)
    if (::_commit(fd) != 0)
        return qt_error_string(errno);
#elif defined(Q_OS_LINUX)
    // Leaves out metadata not needed to read the data back, such as times; a changed size still
    // goes.
    if (::fdatasync(fd) != 0)
        return qt_error_string(errno);
#else
    if (::fsync(fd) != 0)
        return qt_error_string(errno);
#endif
    return {};
}

void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}
