#include "core/ScratchFolder.h"

#include "core/FileLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#endif

const QString ScratchFolder::kPrefix = QStringLiteral(".vantrel-");
const QString ScratchFolder::kLockName = QStringLiteral(".lock");

namespace {

#ifndef Q_OS_WIN

// Empties the open folder `fd` without following a link anywhere: a link inside goes as a
// name, never what it points to. `last` (the lock) goes after everything else.
void clearFolder(int fd, const QByteArray &last)
{
    const int listing = ::dup(fd);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != last.constData())
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string &name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        clearFolder(sub, {});
        ::close(sub);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    if (!last.isEmpty())
        ::unlinkat(fd, last.constData(), 0);
}

// Removes the folder whose lock is held here, then lets go of the lock. Whoever locks a
// fresh lock file in it meanwhile (a copy just making it) keeps it: the folder is then not
// empty and stays.
bool removeLocked(const QString &path, FileLock &lock)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool removed = false;
    if (fd >= 0) {
        clearFolder(fd, QFile::encodeName(ScratchFolder::kLockName));
        ::close(fd);
        removed = ::rmdir(name.constData()) == 0;
    }
    lock.unlock();
    return removed;
}

#else

// Windows lets no folder go while a file in it is open: the lock goes first.
bool removeLocked(const QString &path, FileLock &lock)
{
    lock.unlock();
    return QDir(path).removeRecursively();
}

#endif

} // namespace

ScratchFolder::ScratchFolder(const QString &parent)
{
    // A copy of the program starting meanwhile may take a folder that has no lock yet for a
    // dead one's and remove it: then this one tries a new name.
    for (int attempt = 0; attempt < 4; ++attempt) {
        QTemporaryDir made(QDir(parent).filePath(kPrefix + QStringLiteral("XXXXXX")));
        if (!made.isValid()) {
            m_error = made.errorString();
            return;
        }
        made.setAutoRemove(false);
        auto lock = std::make_unique<FileLock>(QDir(made.path()).filePath(kLockName));
        const FileLock::Result locked = lock->tryLock();
        if (locked == FileLock::Result::Locked) {
            m_path = made.path();
            m_lock = std::move(lock);
            m_error.clear();
            return;
        }
        if (locked == FileLock::Result::Failed) {
            m_error = lock->error();
            QDir().rmdir(made.path()); // empty, and nobody's
        }
    }
    if (m_error.isEmpty())
        m_error = QStringLiteral("no scratch folder could be kept in %1")
                      .arg(QDir::toNativeSeparators(parent));
}

ScratchFolder::~ScratchFolder()
{
    remove();
}

QString ScratchFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

void ScratchFolder::remove()
{
    if (m_lock)
        removeLocked(m_path, *m_lock);
    m_lock.reset();
    m_path.clear();
}

int removeDeadScratchFolders(const QString &parent)
{
    if (parent.isEmpty())
        return 0;
    int removed = 0;
    const QStringList names =
        QDir(parent).entryList({ScratchFolder::kPrefix + QStringLiteral("??????")},
                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = QDir(parent).filePath(name);
        // A folder of a process that still lives is locked; one left by an older copy of the
        // program has no lock file at all and gets one here.
        FileLock lock(QDir(path).filePath(ScratchFolder::kLockName));
        if (lock.tryLock() == FileLock::Result::Locked && removeLocked(path, lock))
            ++removed;
    }
    return removed;
}
