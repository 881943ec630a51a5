// The trend graph and its crosshair on a screen scaled above 1.
#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

constexpr QSize kPicture(GraphSurface::kClientWidth, GraphSurface::kClientHeight);

// A grid and a trace that swings past both ends of the band, drawn as the recorder does.
std::vector<DrawnLine> sweepPicture()
{
    Vantrel log;
    for (int i = 0; i < 900; ++i) {
        const double current = 12 + 9.5 * std::sin(i / 40.0) + 1.5 * std::sin(i / 7.0);
        // The A/D value of that current through 225 ohm with 5 V full scale.
        const auto value = qint16(std::lround(current * 225 * 255 / 5000));
        log.addLogLine(46000 + i / 86400.0, value, current, (current - 4) * 6.25,
                       QStringLiteral("%LEL"));
    }
    GraphOptions options;
    options.gridLines = true;
    options.errorsInRed = true;
    TrendGraph graph;
    return graph.drawGraph(log, options, 4, 20);
}

QImage plain(const std::vector<DrawnLine> &lines)
{
    QImage image(kPicture, QImage::Format_RGB32);
    GraphSurface::render(lines, image);
    return image;
}

QImage scaled(const std::vector<DrawnLine> &lines, qreal ratio)
{
    QImage image(kPicture * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    GraphSurface::render(lines, image);
    return image;
}

TEST(GraphSurfaceScaled, DrawsThePlainPictureInFinerPixels)
{
    const std::vector<DrawnLine> lines = sweepPicture();
    const QImage one = plain(lines);
    const QImage two = scaled(lines, 2);
    ASSERT_EQ(two.size(), kPicture * 2);

    // A lit pixel of the plain picture has its colour in its 2 x 2 block, and the block of a
    // black one is mostly black: the same picture, in the same place. Slopes step apart
    // here and there (a few in a hundred); half a pixel off puts every tenth astray.
    int lit = 0, missing = 0, stray = 0, mixed = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb want = one.pixel(x, y);
            const QRgb block[4] = {two.pixel(2 * x, 2 * y), two.pixel(2 * x + 1, 2 * y),
                                   two.pixel(2 * x, 2 * y + 1), two.pixel(2 * x + 1, 2 * y + 1)};
            const int same = int(std::count(std::begin(block), std::end(block), want));
            mixed += same > 0 && same < 4;
            if (want != 0xff000000) {
                ++lit;
                missing += same == 0;
            }
            stray += want == 0xff000000 && same < 2;
        }
    }
    EXPECT_GT(lit, 20000);
    EXPECT_LT(missing, lit * 3 / 100) << "lit pixels whose block lacks their colour";
    EXPECT_LT(stray, lit * 5 / 100) << "black pixels whose block is mostly lit";
    // Not the plain picture blown up: the trace's slopes have steps finer than a block.
    EXPECT_GT(mixed, 1000);
}

TEST(GraphSurfaceScaled, KeepsTheAxesOnTheirRowsAndColumns)
{
    // The white axes of the first picture (pens of width 1), each pixel a block of 2 x 2.
    // The grey grid of width 2 lies on fractional places, which the finer pixels show
    // more truly.
    const std::vector<DrawnLine> lines = TrendGraph::firstDraw(true);
    const QImage one = plain(lines);
    const QImage two = scaled(lines, 2);
    int white = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (one.pixel(x, y) != 0xffffffff)
                continue;
            ++white;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    ASSERT_EQ(two.pixel(2 * x + dx, 2 * y + dy), one.pixel(x, y))
                        << x << "," << y << " +" << dx << "," << dy;
        }
    }
    EXPECT_GT(white, 900); // both axes
}

TEST(GraphSurfaceScaled, ShowsThePictureAtTheScaleItIsPaintedAt)
{
    GraphSurface surface;
    const std::vector<DrawnLine> lines = sweepPicture();
    surface.setPicture(lines);
    QImage shown(surface.size() * 2, QImage::Format_RGB32);
    shown.setDevicePixelRatio(2);
    static_cast<QWidget &>(surface).render(&shown); // the static render hides it
    const QImage expected = scaled(lines, 2);
    const int border = 2 * GraphSurface::kBorder;
    int different = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            different += shown.pixel(x + border, y + border) != expected.pixel(x, y);
    EXPECT_EQ(different, 0);
}

TEST(GraphSurfaceScaled, CrosshairIsDrawnInTheScreensPixels)
{
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QCursor cursor = GraphSurface::crosshairCursor(ratio);
        const QPixmap pixmap = cursor.pixmap();
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        const int span = int(std::lround(26 * ratio));
        ASSERT_EQ(pixmap.size(), QSize(span, span));
        // 26 x 26 logical pixels; the lines cover logical rows and columns 12 and 13.
        const QImage cross = pixmap.toImage();
        const int from = int(std::ceil(12 * ratio)), to = int(std::floor(14 * ratio)) - 1;
        for (int i = 0; i < span; ++i) {
            for (int across = from; across <= to; ++across) {
                EXPECT_EQ(cross.pixel(i, across), 0xffffffff) << i << "," << across;
                EXPECT_EQ(cross.pixel(across, i), 0xffffffff) << across << "," << i;
            }
        }
        EXPECT_EQ(qAlpha(cross.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(cross.pixel(from - 1, from - 1)), 0);
        EXPECT_EQ(qAlpha(cross.pixel(to + 1, to + 1)), 0);
        // Away from X11 (here: offscreen) the hot spot is in logical pixels, where the lines
        // cross.
        EXPECT_EQ(cursor.hotSpot(), QPoint(12, 12));
    }
}

} // namespace
