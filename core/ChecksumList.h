#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The SHA256SUMS file of a folder, in the form `sha256sum` writes and `sha256sum -c` checks:
// "<64 hex digits>  <name>\n" for each file, its name relative to the folder. A name with a
// backslash, a line feed or a carriage return is written as sha256sum writes it: the line
// begins with a backslash and those characters are escaped (\\, \n, \r).
//
// The digest of a file is taken by reading the file back once it is complete under its name,
// so a line vouches for what the disk holds, not for what was meant to be written.
// SHA256SUMS is opened without following a link: a link (or anything but a regular file)
// planted in its place is refused and never written through.
class ChecksumList
{
public:
    static const QString kFileName; // "SHA256SUMS"

    explicit ChecksumList(const QString &folder);
    QString path() const;

    // 64 lower-case hex digits of the SHA-256 of the file at `path`; empty with the reason
    // in `error` when it cannot be read (a link is refused).
    static QByteArray digestOf(const QString &path, QString &error);
    // The line sha256sum would write for `name` with that digest.
    static QByteArray line(const QByteArray &hexDigest, const QString &name);

    // The names that have a line, as they were before escaping; lines that do not read are
    // passed over. None when there is no SHA256SUMS; empty with `error` when it is refused.
    QStringList names(QString *error = nullptr) const;

    // Adds the line of `name` (a file of the folder, complete under its name) with one
    // write on a descriptor opened for appending, then syncs it: a kill leaves the whole
    // line or none. A line torn by a power cut before is ended first, so the new one stands
    // on its own. Empty on success, else the reason.
    QString append(const QString &name);

    // Writes SHA256SUMS anew with the line of `name` in place of any older line of that name,
    // the other lines as they were; the new file replaces the old one only once complete.
    // Empty on success, else the reason.
    QString replace(const QString &name);

private:
    QString m_folder;
};
