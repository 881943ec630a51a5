#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// The preferences' interval slider counts in steps of 10 ms: 0..3000 spans 0..30 seconds.
constexpr int kSliderMinimum = 0;
constexpr int kSliderMaximum = 3000;
constexpr int kSliderSmallStep = 25;  // 0.25 s
constexpr int kSliderLargeStep = 500; // 5 s

// The slider position for an interval in ms: the interval / 10 in single precision, rounded
// halves to even (1005 -> 100, 1015 -> 102). An interval outside 0..30000 ms gives the
// nearer end of the slider.
int sliderPositionForInterval(qint16 milliseconds);

// The interval in ms that a slider position stands for.
inline qint16 intervalForSliderPosition(int position)
{
    return qint16(qBound(kSliderMinimum, position, kSliderMaximum) * 10);
}

// "1 second" for position 100, otherwise the seconds in the general number form followed by
// " seconds" ("0.5 seconds", "0,5 seconds" under a comma locale).
QString intervalCaption(int position, const QLocale &locale);

// The position a preset button stands for: the leading number of its caption (a point as
// the separator whatever the locale) times 100, rounded halves to even, within the slider.
int presetPosition(const QString &caption);
