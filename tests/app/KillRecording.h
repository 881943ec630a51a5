#pragma once

// What the killed recording of the kill test records, known to the program that records it
// and to the test that checks what a fresh start recovers.
#include <QDateTime>
#include <QLocale>

namespace killrecording {

// The simulator slider of channel 1 before tick `i` (from 0): every value differs from the
// one before it.
inline int sliderValue(int i)
{
    return (i * 37) % 255;
}

// The clock at Record and at tick 0; each tick is one second later.
inline QDateTime start()
{
    return QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7));
}

// Recorded with a comma as the decimal separator, so the lines are not the C locale's.
inline QLocale locale()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

} // namespace killrecording
