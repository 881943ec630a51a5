// A recorder on the engine's threads refreshes at the screen's pace, not the samples': what
// it shows once a refresh is due is the picture drawn afresh from the recording as it then is.
#include "core/Engine.h"
#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"
#include "recorder/frmRecorder.h"
#include "support/TestContext.h"
#include "ui/FramePacer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMutexLocker>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include <algorithm>

namespace {

TEST(RecorderPacing, WhatIsShownIsTheRecordingDrawnAfreshAndNoMoreOftenThanTheScreen)
{
    TestContext t;
    t.store.saveSetting(QStringLiteral("Interval"), QStringLiteral("10"));
    // The sampling ticks of its own accord, on the system's steady clock, and the window
    // refreshes at the screen's pace: as the program runs.
    Services services = t.services;
    services.steadyClock = {};
    Engine engine(services, {.threads = true, .refreshEveryTick = false});
    engine.startUp();
    QMdiArea area;
    area.resize(1000, 800);
    area.show();
    auto *window = new frmRecorder(engine, services, &area);
    window->startShowing(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    auto *surface = window->findChild<GraphSurface *>(QStringLiteral("SCR"));
    auto *status = window->findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
    int refreshes = 0;
    QObject::connect(status, &QStatusBar::messageChanged, [&] { ++refreshes; });

    // Stretches of recording of changing length, with the view and the options changed in
    // between: each time, what is shown is a fresh draw of the whole recording.
    const struct
    {
        int ms;
        bool fullRange, autoScale;
    } stretches[] = {
        {150, false, false}, {300, true, false}, {200, true, true}, {400, false, true}};
    window->cmdStart_Click();
    for (const auto &s : stretches) {
        SCOPED_TRACE(s.ms);
        window->findChild<QRadioButton *>(s.fullRange ? "rangeOptions0" : "rangeOptions1")->click();
        if (window->findChild<QCheckBox *>("chkAutoScale")->isChecked() != s.autoScale)
            window->findChild<QCheckBox *>("chkAutoScale")->click();
        refreshes = 0;
        QElapsedTimer waited;
        waited.start();
        QTest::qWait(s.ms);
        const qint64 ms = waited.elapsed(); // longer than asked on a busy machine
        EXPECT_LE(refreshes, ms / FramePacer::frameMs() + 1) << "texts no faster than the screen";
        engine.programTimer(0); // the recording holds still
        engine.settle();        // its last tick told
        // Every refresh that was due has come, the texts' that the graph's asks for too.
        const QList<FramePacer *> pacers = window->findChildren<FramePacer *>();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::none_of(pacers.begin(), pacers.end(),
                                    [](const FramePacer *p) { return p->isDue(); });
            },
            60000));
        GraphOptions options;
        options.gridLines = true;
        options.errorsInRed = true;
        options.fullRange = s.fullRange;
        options.autoScale = s.autoScale;
        QImage want(QSize(GraphSurface::kClientWidth, GraphSurface::kClientHeight),
                    QImage::Format_RGB32);
        {
            ChannelRecording &r = engine.recording(0);
            QMutexLocker lock(&r.mutex());
            ASSERT_GT(r.log().getUBound(), 0);
            TrendGraph fresh;
            GraphSurface::render(fresh.drawGraph(r.log(), options, engine.model().minCurrent,
                                                 engine.model().maxCurrent),
                                 want);
            EXPECT_EQ(status->currentMessage(),
                      QStringLiteral("%1 samples taken").arg(r.log().getUBound()));
        }
        EXPECT_TRUE(surface->image() == want) << "shown differs from a fresh draw";
        engine.programTimer(10);
    }
    window->cmdStart_Click();
}

} // namespace
