#include "core/IntervalSlider.h"

#include "model/NumberFormat.h"

#include <cmath>

int sliderPositionForInterval(qint16 milliseconds)
{
    const float position = std::nearbyint(float(milliseconds) / 10.0f);
    return int(qBound(float(kSliderMinimum), position, float(kSliderMaximum)));
}

QString intervalCaption(int position, const QLocale &locale)
{
    const QString seconds = formatGeneral(double(position) / 100, locale);
    return seconds + (position == 100 ? QLatin1String(" second") : QLatin1String(" seconds"));
}

int presetPosition(const QString &caption)
{
    const double position = std::nearbyint(leadingNumber(caption) * 100);
    return int(qBound(double(kSliderMinimum), position, double(kSliderMaximum)));
}
