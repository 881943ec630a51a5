// Any stored text: every conversion either fails or gives a finite value in range.
#include "model/NumberFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The locales differ in decimal separator and digits, so one input takes several paths through
    // the parser.
    static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                      QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Arabic, QLocale::Egypt)};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QLocale &locale : locales) {
        if (const auto number = parseLocaleNumber(text, locale)) {
            if (!std::isfinite(*number))
                std::abort();
            // A number may be refused here, but one that is given must lie within half a unit: 2.5
            // may become 2 or 3, not 1.
            if (const auto whole = toInt16Even(*number)) {
                if (std::fabs(double(*whole) - *number) > 0.5)
                    std::abort();
            }
        }
        // The result is dropped: the call only has to return.
        parseFlag(text, locale);
    }
    return 0;
}
