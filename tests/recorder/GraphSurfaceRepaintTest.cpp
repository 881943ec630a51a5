// The drawing surface sets only the pixels that change and repaints only where they are:
// what reaches the window, and what the surface's image holds, must still be exactly the
// picture as a whole drawn afresh.
#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include <cmath>
#include <random>

namespace {

constexpr QSize kPicture(GraphSurface::kClientWidth, GraphSurface::kClientHeight);

QImage rendered(const std::vector<DrawnLine> &lines, qreal ratio = 1)
{
    QImage image(kPicture * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    GraphSurface::render(lines, image);
    return image;
}

// The first pixel where the window's backing store differs from the picture, or "none".
std::string firstDifference(const QImage &shown, QPoint at, const QImage &want)
{
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (QColor(shown.pixel(at + QPoint(x, y))).rgb() != QColor(want.pixel(x, y)).rgb())
                return std::to_string(x) + "," + std::to_string(y);
    return "none";
}

struct PaintCount : QObject
{
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// A recording's pictures as it grows, tick by tick and in jumps, in both views, with the
// grid switched off and on again, and the empty frame of a new window now and then.
TEST(GraphSurfaceRepaint, WhatIsShownIsAlwaysThePictureDrawnAfresh)
{
    GraphSurface surface;
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    PaintCount count;
    surface.installEventFilter(&count);
    const QPoint inside(GraphSurface::kBorder, GraphSurface::kBorder);

    Vantrel log;
    std::mt19937 random(3);
    TrendGraph graph;
    GraphOptions o;
    o.autoScale = true;
    for (int step = 0; step < 160; ++step) {
        const int samples = step % 40 == 39 ? 3000 : 1 + int(random() % 30);
        for (int k = 0; k < samples; ++k) {
            const auto i = double(log.getUBound());
            const auto v = qint16(128 + 100 * std::sin(i / 300) + int(random() % 9) - 4);
            log.addLogLine(0, v, v * 22.0 / 255, 0, QStringLiteral("%LEL"));
        }
        o.fullRange = step % 50 < 35;
        o.gridLines = step % 60 < 50;
        const bool empty = step % 45 == 44;
        const std::vector<DrawnLine> lines =
            empty ? TrendGraph::firstDraw(o.gridLines) : graph.drawGraph(log, o, 4, 20);
        surface.setPicture(lines, empty ? 0 : graph.backgroundSize());
        QCoreApplication::sendPostedEvents();

        const QImage want = rendered(lines);
        ASSERT_EQ(surface.image(), want) << "step " << step;
        const auto *shown = static_cast<const QImage *>(surface.backingStore()->paintDevice());
        ASSERT_EQ(firstDifference(*shown, inside, want), "none") << "step " << step;
        if (step % 7 == 0) {
            // At twice the scale, as on a scaled screen.
            QImage twice(surface.size() * 2, QImage::Format_RGB32);
            twice.setDevicePixelRatio(2);
            static_cast<QWidget &>(surface).render(&twice);
            ASSERT_EQ(firstDifference(twice, inside * 2, rendered(lines, 2)), "none")
                << "step " << step;
        }

        // The same picture again changes nothing and paints nothing.
        const int paints = count.paints;
        surface.setPicture(lines, empty ? 0 : graph.backgroundSize());
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(count.paints, paints) << "step " << step;
    }
}

} // namespace
