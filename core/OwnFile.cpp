#include "core/OwnFile.h"

#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

OwnFileOpen openOwnFile(QFile &file, const QString &path, bool create, QString &why)
{
#ifdef Q_OS_WIN
    if (QFileInfo(path).isSymLink()) {
        why = QStringLiteral("a symbolic link");
        return OwnFileOpen::Refused;
    }
    file.setFileName(path);
    const QIODevice::OpenMode mode = create ? QIODevice::WriteOnly | QIODevice::Append |
                                                  QIODevice::Unbuffered | QIODevice::NewOnly
                                            : QIODevice::ReadOnly;
    if (file.open(mode))
        return OwnFileOpen::Opened;
    why = file.errorString();
    return !create && !file.exists() ? OwnFileOpen::Missing : OwnFileOpen::Failed;
#else
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: a fifo in its place must not hold up the open.
    const int flags = create ? O_WRONLY | O_APPEND | O_CREAT | O_EXCL : O_RDONLY | O_NONBLOCK;
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            why = QStringLiteral("a symbolic link");
            return OwnFileOpen::Refused;
        }
        why = qt_error_string(error);
        return error == ENOENT ? OwnFileOpen::Missing : OwnFileOpen::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = QStringLiteral("not a regular file");
        return OwnFileOpen::Refused;
    }
    if (!create)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.close();
    const QIODevice::OpenMode mode =
        create ? QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered
               : QIODevice::ReadOnly;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = file.errorString();
        return OwnFileOpen::Failed;
    }
    return OwnFileOpen::Opened;
#endif
}
