/*
 * Opens files and makes folders, turning down a link or anything but a regular file with a
 * readable reason. Off Windows one openNoFollow translates a Qt open mode into flags and calls the
 * other, which opens first and then examines the descriptor it got. pathKind looks at a name,
 * refuseNonRegular words the refusal, and a failed open uses that to explain itself. On Windows
 * the refusal check runs before the open instead.
 */
#include "core/SafeOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString linkRefused(const QString &path)
{
    return QStringLiteral("%1 is a symbolic link").arg(QDir::toNativeSeparators(path));
}

QString nonRegularRefused(const QString &path)
{
    return QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path));
}

} // namespace

QString refuseNonRegular(const QString &path)
{
    switch (pathKind(path)) {
    case PathKind::SymbolicLink:
        return linkRefused(path);
    case PathKind::Other:
        return nonRegularRefused(path);
    case PathKind::Nothing:
    case PathKind::RegularFile:
        break;
    }
    return {};
}

#ifndef Q_OS_WIN

PathKind pathKind(const QString &path)
{
    struct stat st;
    // Any lstat failure counts as Nothing, a parent that may not be searched as well; an open that
    // follows then reports the system's own error.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return PathKind::Nothing;
    if (S_ISLNK(st.st_mode))
        return PathKind::SymbolicLink;
    return S_ISREG(st.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

int openNoFollow(const QString &path, int flags, int permissions, QString &problem)
{
    // Non-blocking only so that a FIFO planted here cannot hold the open up.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, permissions);
    if (fd < 0) {
        // Kept before refuseNonRegular, whose lstat may overwrite errno. A link is then named as
        // such, while a missing file keeps the text of the open's own error.
        const int why = errno;
        problem = refuseNonRegular(path);
        if (problem.isEmpty())
            problem = qt_error_string(why);
        return -1;
    }
    struct stat st;
    // O_NOFOLLOW stops links only: a folder opened for reading still gives a descriptor. Asking
    // the descriptor, not the name, judges the very file that was opened, whatever the name leads
    // to by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = nonRegularRefused(path);
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    problem.clear();
    return fd;
}

QString openNoFollow(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    int flags = 0;
    const bool writes = mode & QIODevice::WriteOnly;
    if (writes)
        flags = (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    else
        flags = O_RDONLY;
    if (writes) {
        if (mode & QIODevice::NewOnly)
            flags |= O_CREAT | O_EXCL;
        else if (!(mode & QIODevice::ExistingOnly))
            flags |= O_CREAT;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
        // As QFile: writing alone, without appending or reading, starts the file empty.
        if ((mode & QIODevice::Truncate) ||
            !(mode & (QIODevice::ReadOnly | QIODevice::Append | QIODevice::NewOnly)))
            flags |= O_TRUNC;
    }
    QString problem;
    const int fd = openNoFollow(path, flags, 0666, problem);
    if (fd < 0)
        return problem;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

QString makePrivateFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return {};
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // For "/a/b/c" this tries "/a", then "/a/b" and, once no slash is left and `at` is -1, the
    // whole path. The search starts at 1 to step over the root. EEXIST is accepted because another
    // process may make the same folder between the check and mkdir.
    for (qsizetype at = path.indexOf(QLatin1Char('/'), 1);;
         at = path.indexOf(QLatin1Char('/'), at + 1)) {
        const QString part = at < 0 ? path : path.left(at);
        if (!QFileInfo(part).isDir() && ::mkdir(QFile::encodeName(part).constData(), 0700) != 0 &&
            errno != EEXIST)
            return qt_error_string(errno);
        if (at < 0)
            return {};
    }
}

#else

PathKind pathKind(const QString &path)
{
    const QFileInfo info(path);
    // Asked first because exists() follows a link and would report a dangling one as nothing
    // there.
    if (info.isSymLink())
        return PathKind::SymbolicLink;
    if (!info.exists())
        return PathKind::Nothing;
    return info.isFile() ? PathKind::RegularFile : PathKind::Other;
}

QString openNoFollow(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    if (QString problem = refuseNonRegular(path); !problem.isEmpty())
        return problem;
    file.setFileName(path);
    return file.open(mode) ? QString() : file.errorString();
}

QString makePrivateFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return {};
    return QDir().mkpath(folder) ? QString() : QStringLiteral("the folder could not be made");
}

#endif
