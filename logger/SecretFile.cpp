#include "logger/SecretFile.h"

#include "core/SecretWipe.h"

#include <QFile>

#include <array>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

constexpr qsizetype kMaxSecret = 4096;

QString firstLine(const char *data, qsizetype size)
{
    qsizetype end = 0;
    while (end < size && data[end] != '\n')
        ++end;
    while (end > 0 && data[end - 1] == '\r')
        --end;
    return QString::fromUtf8(data, end);
}

} // namespace

std::optional<QString> readSecretFile(const QString &path, bool ownerOnly, QString &reason)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = qt_error_string(errno);
        return std::nullopt;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        reason = qt_error_string(errno);
        ::close(fd);
        return std::nullopt;
    }
    // Judged on the file that was opened, not on a name that may point elsewhere by now.
    if (ownerOnly && (status.st_mode & 077) != 0) {
        reason = QStringLiteral("group or others have access (mode %1); chmod 600 %2")
                     .arg(uint(status.st_mode & 07777), 4, 8, QLatin1Char('0'))
                     .arg(path);
        ::close(fd);
        return std::nullopt;
    }
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    std::array<char, kMaxSecret> buffer;
    qsizetype size = 0;
    while (size < kMaxSecret) {
        const ssize_t n = ::read(fd, buffer.data() + size, std::size_t(kMaxSecret - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = qt_error_string(errno);
            ::close(fd);
            wipeMemory(buffer.data(), buffer.size());
            return std::nullopt;
        }
        if (n == 0)
            break;
        size += n;
        if (std::memchr(buffer.data() + size - n, '\n', std::size_t(n)))
            break;
    }
    ::close(fd);
    QString secret = firstLine(buffer.data(), size);
    wipeMemory(buffer.data(), buffer.size());
    return secret;
#else
    Q_UNUSED(ownerOnly);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        reason = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.read(kMaxSecret);
    QString secret = firstLine(bytes.constData(), bytes.size());
    wipe(bytes);
    return secret;
#endif
}
