#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstring>

// Overwrites memory that held a secret, in a way the compiler may not drop as a dead store.
inline void wipeMemory(void *data, std::size_t size)
{
#if defined(__GLIBC__)
    explicit_bzero(data, size);
#else
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (size-- > 0)
        *p++ = 0;
#endif
}

// Overwrites the bytes where they lie and empties the array. A shared array is only let go:
// writing to it would detach, wiping a fresh copy and leaving the one the other owners hold.
inline void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        wipeMemory(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

inline void wipe(QString &text)
{
    if (!text.isEmpty() && text.isDetached())
        wipeMemory(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}
