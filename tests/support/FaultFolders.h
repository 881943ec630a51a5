#pragma once

// Folders that fail the way real disks do, for tests of what the program does then.
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <iterator>

#include <csignal>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// A folder with room for 16 KiB (a tiny tmpfs where we may mount one), or else a process
// file size limit of 16 KiB: either way the disk runs full in the middle of a file.
class FullFolder
{
public:
    explicit FullFolder(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=16k") == 0;
        if (!m_mounted) {
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &m_limit);
        }
    }
    ~FullFolder()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        else
            lift();
    }
    FullFolder(const FullFolder &) = delete;
    FullFolder &operator=(const FullFolder &) = delete;

    // The limit goes on only after the files that must fit were written.
    void fill()
    {
        if (!m_mounted) {
            rlimit small = m_limit;
            small.rlim_cur = 16384;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
    }
    void lift()
    {
        if (!m_mounted)
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
    }
    QString reason() const
    {
        return m_mounted ? QStringLiteral("No space left on device")
                         : QStringLiteral("File too large");
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    rlimit m_limit{};
};

// A file size limit for the whole process while it lives: a write past it fails with "File
// too large" rather than with the signal that would end the process. Unlike FullFolder it
// applies on every file system, the one the journals are on included.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_kept);
        rlimit small = m_kept;
        small.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_kept);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool holds() const { return m_set; }
    static QString reason() { return QStringLiteral("File too large"); }

private:
    rlimit m_kept{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

// While it lives, this thread obeys file modes as an ordinary user does: root's right to
// pass them by leaves the effective set (it stays permitted, so it comes back after).
// Without root nothing changes, modes apply anyway.
class ObeyingFileModes
{
public:
    ObeyingFileModes()
    {
        if (::geteuid() != 0 || !read())
            return;
        __user_cap_data_struct lowered[2];
        std::copy(std::begin(m_kept), std::end(m_kept), lowered);
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        m_lowered = write(lowered);
    }
    ~ObeyingFileModes()
    {
        if (m_lowered)
            write(m_kept);
    }
    ObeyingFileModes(const ObeyingFileModes &) = delete;
    ObeyingFileModes &operator=(const ObeyingFileModes &) = delete;

    // False for root when the rights could not be lowered.
    bool holds() const { return ::geteuid() != 0 || m_lowered; }

private:
    bool read()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, m_kept) == 0;
    }
    static bool write(__user_cap_data_struct *data)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct m_kept[2]{};
    bool m_lowered = false;
};

// A folder nothing can be written into: by its mode for an ordinary user; root, whom modes
// do not stop, needs a read-only mount, and without the right to mount none can be made.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        if (::geteuid() == 0) {
            m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
            m_made = m_mounted;
        } else {
            m_made = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        else
            QFile::setPermissions(QFile::decodeName(m_folder),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool made() const { return m_made; }
    QString reason() const
    {
        return m_mounted ? QStringLiteral("Read-only file system")
                         : QStringLiteral("Permission denied");
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    bool m_made = false;
};
