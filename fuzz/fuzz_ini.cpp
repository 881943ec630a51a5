// Any bytes as parameters.ini: the reader must return, with at most 254 characters.
#include "model/Module1.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *key : {"minCurrent", "maxCurrent", "StableTolerance"}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const QString value = readIniValue(buffer, QStringLiteral("Global"), QLatin1String(key));
        if (value.size() > 254)
            std::abort();
    }
    return 0;
}
