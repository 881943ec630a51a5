#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QFileDevice;

// A file as it was left: its name, which file it is (device and inode; 0 where the system
// names none) and its size in bytes.
struct FileStamp
{
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
};

// The stamp of the regular file at `path` as it is now; nullopt when there is none (a
// symbolic link there is none either).
std::optional<FileStamp> stampFile(const QString &path);

enum class CopyStatus
{
    Copied,
    Changed,   // the source is not (or no longer) the file of its stamp: missing, replaced, cut
    Failed,    // reading or writing failed; the reason is in error
    Cancelled, // the progress said stop
};

struct CopyResult
{
    CopyStatus status = CopyStatus::Copied;
    qint64 written = 0; // bytes that reached the target
    QString error;
};

// Called after every chunk with the bytes written so far; false cancels.
using CopyProgress = std::function<bool(qint64 written)>;

enum class CopyMethod
{
    Fastest,   // the kernel copies (copy_file_range) where it can, else read and write
    ReadWrite, // always through a buffer of our own, as other systems and file systems do
};

// Bytes per chunk: between two, the progress is told and may cancel.
constexpr qint64 kCopyChunk = qint64(8) << 20;

// Writes the bytes of the stamped file into `out` (open for writing, empty, unbuffered),
// from its start, exactly stamp.size of them. The source is checked to be the stamped file
// once it is open, so a file replaced or cut after it was stamped gives Changed and is not
// copied. `out` may be left holding part of the bytes on anything but Copied. Meant for a
// target that is synced once complete (a QSaveFile's commit): each chunk is sent on to the
// disk as soon as it is written.
CopyResult copyFileInto(const FileStamp &source, QFileDevice &out,
                        const CopyProgress &progress = {}, qint64 chunk = kCopyChunk,
                        CopyMethod method = CopyMethod::Fastest);
