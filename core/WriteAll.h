#pragma once

#include <QIODevice>
#include <QtGlobal>

// Writes all `size` bytes to `out`. A full disk first shows as a short write without an
// error; only writing the rest brings out the system's reason, which is then in
// out.errorString(). False at the first write that writes nothing.
inline bool writeAll(QIODevice &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}
