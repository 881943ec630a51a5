#pragma once

#include "model/Vantrel.h"
#include "recorder/frmRecorder.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>

// A recorder window for channel 0 in an MDI area of its own, with the default channel
// parameters (225 ohm, 5 V, %LEL over 0..100).
class RecorderFixture : public ::testing::Test
{
protected:
    RecorderFixture()
    {
        t.startUpModel();
        area.resize(1000, 800);
        window = new frmRecorder(t.engine, t.services, &area); // the area owns it
    }

    template <typename T> T *child(const char *name)
    {
        T *c = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Records `n` ticks at A/D value `value`, one second apart.
    void tick(int n, qint16 value = 128)
    {
        for (int i = 0; i < n; ++i) {
            t.channel0().setValue(value);
            t.engine.sampleTimer_Timer();
            t.clock = t.clock.addSecs(1);
        }
    }

    // Every command given so far carried out on the engine's threads (the journal's lines on
    // disk, its failure told), then what the window posted in answer (a notice it shows
    // once the signal has returned).
    void settle()
    {
        t.engine.settle();
        QCoreApplication::processEvents();
    }

    void recordAndStop(int samples)
    {
        window->cmdStart_Click();
        tick(samples);
        window->cmdStart_Click();
    }

    TestContext t;
    QMdiArea area;
    frmRecorder *window = nullptr;
};
