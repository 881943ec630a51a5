#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// Runs the event loop until `done` holds; false when it did not within `ms` (a bound for a
// hung test only, never a timing goal). QTRY_* would fail into QtTest, unseen by GoogleTest.
inline bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}
