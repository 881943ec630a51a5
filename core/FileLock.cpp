#include "core/FileLock.h"

#include "core/SafeOpen.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

FileLock::FileLock(const QString &path) : m_path(path) {}

FileLock::~FileLock()
{
    release();
}

#ifdef Q_OS_WIN

FileLock::Result FileLock::tryLock()
{
    if (m_locked)
        return Result::Locked;
    if (m_error = refuseNonRegular(m_path); !m_error.isEmpty())
        return Result::Failed;
    const std::wstring name = m_path.toStdWString();
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = qt_error_string(int(::GetLastError()));
        return Result::Failed;
    }
    OVERLAPPED at{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD why = ::GetLastError();
        ::CloseHandle(h);
        if (why == ERROR_LOCK_VIOLATION)
            return Result::HeldElsewhere;
        m_error = qt_error_string(int(why));
        return Result::Failed;
    }
    m_handle = h;
    m_locked = true;
    return Result::Locked;
}

void FileLock::release()
{
    if (m_handle)
        ::CloseHandle(HANDLE(m_handle)); // the system lets go of the lock with the handle
    m_handle = nullptr;
    m_locked = false;
}

#else

FileLock::Result FileLock::tryLock()
{
    if (m_locked)
        return Result::Locked;
    // Not inherited (a helper process started later must not keep it after this one ends),
    // and never a file elsewhere through a link planted in its place.
    const int fd = openNoFollow(m_path, O_RDWR | O_CREAT, 0644, m_error);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_error = qt_error_string(why);
        return Result::Failed;
    }
    m_fd = fd;
    m_locked = true;
    return Result::Locked;
}

void FileLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // the system lets go of the lock with the last descriptor
    m_fd = -1;
    m_locked = false;
}

#endif

void FileLock::unlockAndRemove()
{
    if (!m_locked)
        return;
    // Removed while still held, so no other process can lock the old file in between.
    QFile::remove(m_path);
    release();
}
