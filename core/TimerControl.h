#pragma once

#include <QTimer>

// Programs a timer with an interval in milliseconds, where 0 (or less) means no ticks at all:
// a QTimer with interval 0 would fire without pause. Starting restarts the countdown.
inline void programTimer(QTimer &timer, int milliseconds)
{
    if (milliseconds <= 0) {
        timer.stop();
        return;
    }
    timer.setInterval(milliseconds);
    timer.start();
}
