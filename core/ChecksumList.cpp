/*
 * Keeps a folder's list of SHA-256 digests by turning files into text lines and reading names back
 * out of such lines. Both ways of adding a name first hash the file from disk and stop there if
 * that fails, so the list is untouched by a failed read. Adding then either extends the list in
 * place or rebuilds it from its old lines. The writing and parsing halves share one escaping
 * scheme and must change together. Failures travel as text, an empty string meaning success.
 */
#include "core/ChecksumList.h"

#include "core/DiskSync.h"
#include "core/DurableFile.h"
#include "core/SafeOpen.h"
#include "core/WriteAll.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

const QString ChecksumList::kFileName = QStringLiteral("SHA256SUMS");

namespace {

// SHA-256 gives 32 bytes, two hex digits each.
constexpr int kHexDigits = 64;

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The name of a line, unescaped; empty when the line is not one of sha256sum's.
QByteArray nameOf(QByteArray text)
{
    if (text.endsWith('\r'))
        text.chop(1);
    const bool escaped = text.startsWith('\\');
    if (escaped)
        text.remove(0, 1);
    // The shortest line has 64 digits, two separator characters and one name byte, 67 in all. The
    // size test must come first, as it keeps the indexing here and in the digit loop within the
    // text.
    if (text.size() < kHexDigits + 3 || text[kHexDigits] != ' ' ||
        (text[kHexDigits + 1] != ' ' && text[kHexDigits + 1] != '*'))
        return {};
    for (int i = 0; i < kHexDigits; ++i) {
        if (!isHex(text[i]))
            return {};
    }
    const QByteArray name = text.mid(kHexDigits + 2);
    if (!escaped)
        return name;
    QByteArray plain;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            plain += name[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the name rejects the
        // whole line.
        if (++i >= name.size())
            return {};
        switch (name[i]) {
        case '\\':
            plain += '\\';
            break;
        case 'n':
            plain += '\n';
            break;
        case 'r':
            plain += '\r';
            break;
        default:
            return {};
        }
    }
    return plain;
}

} // namespace

ChecksumList::ChecksumList(const QString &folder) : m_folder(folder) {}

QString ChecksumList::path() const
{
    return QDir(m_folder).filePath(kFileName);
}

QByteArray ChecksumList::digestOf(const QString &path, QString &error)
{
    QFile file;
    if (QString problem = openNoFollow(file, path, QIODevice::ReadOnly); !problem.isEmpty()) {
        error = problem;
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        error = file.errorString();
        return {};
    }
    return hash.result().toHex();
}

QByteArray ChecksumList::line(const QByteArray &hexDigest, const QString &name)
{
    const QByteArray raw = QFile::encodeName(name);
    QByteArray escaped;
    for (const char c : raw) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    // Each escape adds one byte, so the sizes differ exactly when something was escaped: a\b grows
    // from 3 bytes to 4 and its line gets the leading backslash.
    const QByteArray prefix = escaped.size() != raw.size() ? QByteArray("\\") : QByteArray();
    return prefix + hexDigest + "  " + escaped + '\n';
}

QStringList ChecksumList::names(QString *error) const
{
    QStringList found;
    // A missing list is a normal state, so `error` stays untouched.
    if (pathKind(path()) == PathKind::Nothing)
        return found;
    QFile file;
    if (QString problem = openNoFollow(file, path(), QIODevice::ReadOnly); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return found;
    }
    // The piece after the final line feed is empty, and nameOf turns it away as too short.
    for (const QByteArray &text : file.readAll().split('\n')) {
        if (const QByteArray name = nameOf(text); !name.isEmpty())
            found << QFile::decodeName(name);
    }
    return found;
}

QString ChecksumList::append(const QString &name)
{
    QString problem;
    const QByteArray digest = digestOf(QDir(m_folder).filePath(name), problem);
    if (digest.isEmpty())
        return problem;
    QByteArray text = line(digest, name);
#ifndef Q_OS_WIN
    // Has to be asked before the open, since O_CREAT makes the file exist.
    const bool made = pathKind(path()) == PathKind::Nothing;
    const int fd = openNoFollow(path(), O_RDWR | O_APPEND | O_CREAT, 0666, problem);
    if (fd < 0)
        return problem;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        problem = qt_error_string(errno);
        ::close(fd);
        return problem;
    }
    // Stays a line feed for an empty list, so no blank line is put in front of the first entry.
    char last = '\n';
    if (st.st_size > 0) {
        // Read through Qt: writes go to the end whatever this leaves the offset at.
        QFile tail;
        if (!tail.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                       QFileDevice::DontCloseHandle) ||
            !tail.seek(st.st_size - 1) || !tail.getChar(&last)) {
            problem = tail.errorString();
            ::close(fd);
            return problem;
        }
    }
    // Joined to the new line rather than written separately, so both go out in the same write.
    if (last != '\n')
        text.prepend('\n');
    // One write: the kernel puts all of it at the end or, killed before, none of it.
    const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
    if (written != ssize_t(text.size())) {
        problem = written < 0 ? qt_error_string(errno)
                              : QStringLiteral("only part of the line could be written");
        // A part of a line would name a file that is not there, or a wrong digest.
        if (written > 0 && ::ftruncate(fd, st.st_size) != 0)
            problem += QStringLiteral("; the part stays in it");
        ::close(fd);
        return problem;
    }
    problem = syncToDisk(fd);
    ::close(fd);
    // A new file's directory entry is not covered by syncing the file itself, so the folder is
    // synced too.
    if (made)
        syncFolder(m_folder);
    return problem;
#else
    QFile file;
    if (problem = openNoFollow(file, path(), QIODevice::ReadWrite | QIODevice::Unbuffered);
        !problem.isEmpty())
        return problem;
    if (file.size() > 0) {
        char last = '\n';
        if (!file.seek(file.size() - 1) || !file.getChar(&last))
            return file.errorString();
        if (last != '\n')
            text.prepend('\n');
    }
    // This descriptor is not an appending one, so the position is set to the end explicitly.
    if (!file.seek(file.size()) || !writeAll(file, text.constData(), text.size()))
        return file.errorString();
    return syncToDisk(file.handle());
#endif
}

QString ChecksumList::replace(const QString &name)
{
    QString problem;
    const QByteArray digest = digestOf(QDir(m_folder).filePath(name), problem);
    if (digest.isEmpty())
        return problem;
    QByteArray kept;
    if (pathKind(path()) != PathKind::Nothing) {
        QFile old;
        if (problem = openNoFollow(old, path(), QIODevice::ReadOnly); !problem.isEmpty())
            return problem;
        const QByteArray own = QFile::encodeName(name);
        QList<QByteArray> lines = old.readAll().split('\n');
        // "a\n" splits into "a" and an empty piece; kept, that piece would add a blank line on
        // each rewrite.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        for (const QByteArray &text : lines) {
            // Unreadable lines give an empty name, which differs from `own`, so they survive.
            // Every duplicate of the name is dropped, and its single new line goes last.
            if (nameOf(text) != own)
                kept += text + '\n';
        }
    }
    kept += line(digest, name);
    return writeDurably(path(), [&](QFileDevice &file) {
        return writeAll(file, kept.constData(), kept.size()) ? QString() : file.errorString();
    });
}
