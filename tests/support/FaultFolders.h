#pragma once

// Folders that fail the way real disks do, for tests of what the program does then.
#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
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
