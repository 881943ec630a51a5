#pragma once

#include <QString>

// A lock that the operating system holds on an open file for this process (flock on POSIX,
// LockFileEx on Windows) and lets go of when the process ends, however it ends. Unlike a
// process number written into a file, it cannot be fooled by a process number that lives on
// in another process (a container's or sandbox's own numbering, a reused number). The lock
// file itself is only a name to lock; its content is never read.
class FileLock
{
public:
    enum class Result
    {
        Locked,        // this process holds it now
        HeldElsewhere, // another process holds it
        Failed,        // the file could not be made or opened: error() says why
    };

    explicit FileLock(const QString &path);
    ~FileLock(); // lets go of the lock; the file stays
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    Result tryLock();
    bool isLocked() const { return m_locked; }
    // Lets go of the lock; the file stays.
    void unlock() { release(); }
    // Lets go of the lock and deletes the file; nothing when the lock is not held here.
    void unlockAndRemove();
    const QString &path() const { return m_path; }
    const QString &error() const { return m_error; }

private:
    void release();

    QString m_path;
    QString m_error;
    bool m_locked = false;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
