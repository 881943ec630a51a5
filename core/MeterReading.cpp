/*
 * Turns a channel's reading into the meter's text in the chosen display form, with kMeterNoValue
 * standing in when the conversion throws.
 */
#include "core/MeterReading.h"

#include "model/channel.h"

QString meterText(const channel &ch, MeterDisplay display, bool hideOutOfRange,
                  const QLocale &locale)
{
    try {
        switch (display) {
        case MeterDisplay::ADValue:
            // QString::number() takes no locale, so this form ignores `locale`.
            return QString::number(ch.getValue());
        case MeterDisplay::Current:
            return ch.getCurrentStr(locale);
        case MeterDisplay::EngineeringUnit:
            return ch.getConversionValueStr(hideOutOfRange, locale);
        }
    } catch (const ConversionError &) {
        return kMeterNoValue;
    }
    return {};
}
