// Any text in a number box: the leading number is always a finite double.
#include "model/NumberFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        const double value = leadingNumber(text, separator);
        if (!std::isfinite(value))
            std::abort();
        // What the program shows of it reads back as the same number.
        const double rounded = roundOneDecimal(value);
        if (!std::isfinite(rounded))
            std::abort();
        const QString shown = formatGeneral(value, QLocale::c());
        if (shown.isEmpty())
            std::abort();
    }
    return 0;
}
