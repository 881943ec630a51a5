#include "core/FileCopy.h"

#include "core/SafeOpen.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The buffer of the read and write loop.
constexpr qint64 kBlock = qint64(1) << 20;

#ifndef Q_OS_WIN
FileStamp stampOf(const QString &path, const struct stat &st)
{
    return {path, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size)};
}
#endif

bool isStamped(const QFile &in, const FileStamp &stamp)
{
#ifndef Q_OS_WIN
    struct stat st;
    if (::fstat(in.handle(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const FileStamp now = stampOf(stamp.path, st);
    return now.device == stamp.device && now.inode == stamp.inode && now.size == stamp.size;
#else
    return in.size() == stamp.size;
#endif
}

// The disk starts on the chunk while the next one is copied, so the sync of the commit finds
// little left to write: the copy and the disk's write overlap instead of following another.
void startWriteBack(QFileDevice &out, qint64 from, qint64 size)
{
#ifdef Q_OS_LINUX
    if (out.handle() >= 0 && size > 0)
        ::sync_file_range(out.handle(), from, size, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(out);
    Q_UNUSED(from);
    Q_UNUSED(size);
#endif
}

#ifdef Q_OS_LINUX
// The kernel copies: no byte passes through this process. -1 with errno on failure.
qint64 kernelCopy(int in, int out, qint64 at, qint64 size)
{
    loff_t from = at;
    loff_t to = at;
    return qint64(::copy_file_range(in, &from, out, &to, std::size_t(size), 0));
}

// What copy_file_range says when it cannot copy between these two files at all, as
// opposed to a copy that failed.
bool kernelCannotCopy(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}
#endif

} // namespace

std::optional<FileStamp> stampFile(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st;
    // A link is not the file: what it points to could be anybody's.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampOf(path, st);
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return std::nullopt;
    return FileStamp{path, 0, 0, info.size()};
#endif
}

CopyResult copyFileInto(const FileStamp &source, QFileDevice &out, const CopyProgress &progress,
                        qint64 chunk, CopyMethod method)
{
    QFile in;
    if (!openNoFollow(in, source.path, QIODevice::ReadOnly | QIODevice::Unbuffered).isEmpty() ||
        !isStamped(in, source))
        return {CopyStatus::Changed, 0, {}};
    chunk = std::max<qint64>(chunk, 1);

#ifdef Q_OS_LINUX
    bool kernel = method == CopyMethod::Fastest && out.handle() >= 0;
#else
    Q_UNUSED(method);
#endif
    std::unique_ptr<char[]> buffer;
    qint64 done = 0;
    while (done < source.size) {
        const qint64 begin = done;
        const qint64 end = std::min(source.size, done + chunk);
        while (done < end) {
#ifdef Q_OS_LINUX
            if (kernel) {
                const qint64 n = kernelCopy(in.handle(), out.handle(), done, end - done);
                if (n > 0) {
                    done += n;
                    continue;
                }
                if (n == 0)
                    return {CopyStatus::Changed, done, {}}; // the file ends before its size
                if (errno == EINTR)
                    continue;
                if (!kernelCannotCopy(errno))
                    return {CopyStatus::Failed, done, qt_error_string(errno)};
                kernel = false;
            }
#endif
            // The kernel's copy leaves both files' positions where they were.
            if (in.pos() != done && !in.seek(done))
                return {CopyStatus::Failed, done, in.errorString()};
            if (out.pos() != done && !out.seek(done))
                return {CopyStatus::Failed, done, out.errorString()};
            if (!buffer)
                buffer = std::make_unique<char[]>(std::size_t(kBlock));
            const qint64 read = in.read(buffer.get(), std::min(kBlock, end - done));
            if (read < 0)
                return {CopyStatus::Failed, done, in.errorString()};
            if (read == 0)
                return {CopyStatus::Changed, done, {}};
            // A full disk first shows as a short write; the next one gives the reason.
            for (qint64 at = 0; at < read;) {
                const qint64 written = out.write(buffer.get() + at, read - at);
                if (written <= 0)
                    return {CopyStatus::Failed, done, out.errorString()};
                at += written;
                done += written;
            }
        }
        startWriteBack(out, begin, done - begin);
        if (progress && !progress(done))
            return {CopyStatus::Cancelled, done, {}};
    }
    return {CopyStatus::Copied, done, {}};
}
