/*
 * Checks the exported graph picture without a window: lines and labels go straight to
 * GraphPicture, and the resulting pixels are compared or counted. At a pixel ratio the result has
 * to match what GraphSurface::render draws, apart from the text in the margins; at a typed size
 * the graph's coordinates are scaled and sampled. The remaining tests cover reading a size from
 * text and wording the time span.
 */
#include "recorder/GraphPicture.h"
#include "model/DateForm.h"
#include "recorder/GraphSurface.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>

namespace {

const PictureLabels kLabels{QStringLiteral("Vantrel for channel 1"), QStringLiteral("Channel 1"),
                            QStringLiteral("%LEL"),
                            QStringLiteral("2026-12-21 14:03:07 – 2026-12-21 14:13:07")};

// Frame, grid and a blue trace across the plot.
std::vector<DrawnLine> someLines()
{
    std::vector<DrawnLine> lines = TrendGraph::firstDraw(true);
    // The trace runs from the plot's left edge, 78.1, to its right edge, 702.9, with a corner at
    // (400, 100).
    lines.push_back({TrendGraph::kBlue, 1, QLineF(78.1, 300, 400, 100)});
    lines.push_back({TrendGraph::kBlue, 1, QLineF(400, 100, 702.9, 250)});
    return lines;
}

// Pixels that are not black in a rectangle of the image's own pixels.
int litIn(const QImage &image, QRect r)
{
    // QRect counts its right and bottom as inside, hence the <= below; the mask drops the alpha
    // byte, which would make opaque black count as lit.
    int lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            lit += (image.pixel(x, y) & 0xffffff) != 0;
    return lit;
}

TEST(GraphPicture, AtAPixelRatioTheSurfacesPixelsWithLabelsInTheMargins)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage labelled = GraphPicture(someLines(), kLabels).image(ratio);
        const QImage bare = GraphPicture(someLines(), {}).image(ratio);
        ASSERT_EQ(labelled.size(), QSize(781, 410) * ratio);
        EXPECT_EQ(labelled.devicePixelRatio(), ratio);
        QImage surface(QSize(781, 410) * ratio, QImage::Format_RGB32);
        surface.setDevicePixelRatio(ratio);
        GraphSurface::render(someLines(), surface);
        EXPECT_EQ(bare, surface) << "no labels: exactly the surface's picture";

        // Between the margins, rows 39..371, the trace is untouched.
        const int from = int(39 * ratio), to = int(372 * ratio);
        // At ratio 2 these are rows 78 to 743. memcmp takes in the unused byte of each pixel too,
        // which makes it stricter than comparing the images.
        for (int y = from; y < to; ++y)
            ASSERT_EQ(0, std::memcmp(labelled.constScanLine(y), surface.constScanLine(y),
                                     std::size_t(labelled.bytesPerLine())))
                << "row " << y;
        auto band = [&](double x, double y, double w, double h) {
            return QRectF(x * ratio, y * ratio, w * ratio, h * ratio).toRect();
        };
        // The top margin is black without labels, so what is lit there in the labelled picture is
        // text.
        EXPECT_EQ(litIn(surface, band(0, 0, 781, 38)), 0);
        EXPECT_GT(litIn(labelled, band(78, 0, 312, 38)), 20) << "title";
        EXPECT_GT(litIn(labelled, band(390, 0, 313, 38)), 20) << "channel and unit";
        EXPECT_GT(litIn(labelled, band(78, 373, 625, 36)), 20) << "time span";
    }
}

TEST(GraphPicture, AtATypedSizeTheGraphIsLaidOutAnew)
{
    const QImage image = GraphPicture(someLines(), kLabels).image(QSize(1600, 840));
    ASSERT_EQ(image.size(), QSize(1600, 840));
    const double sx = 1600 / 781.0, sy = 840 / 410.0;
    auto near = [&](double x, double y, QRgb colour) {
        // The line's pixel, or one beside it: the smoothed pen spreads over two.
        for (int dy = -1; dy <= 1; ++dy) {
            const QRgb p = image.pixel(int(x * sx), int(y * sy) + dy);
            if (qRed(p) >= qRed(colour) / 2 && qGreen(p) >= qGreen(colour) / 2 &&
                qBlue(p) >= qBlue(colour) / 2 && (p & 0xffffff) != 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(near(400, 369, TrendGraph::kWhite)) << "the baseline";
    // Halfway between (78.1, 300) and (400, 100) is (239.05, 200), which scales to pixel (489,
    // 409).
    EXPECT_TRUE(near(239.05, 200, TrendGraph::kBlue)) << "the trace, halfway up its first line";
    // In the graph's own units this is about (181, 317), while the trace passes there near y 236.
    EXPECT_EQ(litIn(image, QRect(370, 650, 10, 10)), 0) << "between grid lines, off the trace";
    EXPECT_GT(litIn(image, QRect(160, 0, 640, 75)), 40) << "the title";
    EXPECT_GT(litIn(image, QRect(160, 765, 1280, 72)), 40) << "the time span";
}

TEST(GraphPicture, ReadsATypedSize)
{
    struct
    {
        const char *text;
        std::optional<QSize> size;
    } cases[] = {
        {"1600 x 840", QSize(1600, 840)},    {" 800x600 ", QSize(800, 600)},
        {"1024 × 768", QSize(1024, 768)},    {"100*10000", QSize(100, 10000)},
        {"640, 480", QSize(640, 480)},       {"99 x 600", std::nullopt},
        {"800 x 10001", std::nullopt},       {"800", std::nullopt},
        {"800 x 600 x 2", std::nullopt},     {"-800 x 600", std::nullopt},
        {"8e2 x 600", std::nullopt},         {"", std::nullopt},
        {"99999999999 x 600", std::nullopt},
    };
    // The limits 100 and 10000 are themselves allowed, while 99 and 10001 are not. A sign, an
    // exponent or a third number spoils the text, and 99999999999, too large for a 32-bit int, has
    // to be refused rather than wrapped. fromUtf8() is needed for the × sign.
    for (const auto &c : cases)
        EXPECT_EQ(GraphPicture::parseSize(QString::fromUtf8(c.text)), c.size) << c.text;
    EXPECT_EQ(GraphPicture::sizeText(QSize(1562, 820)), "1562 x 820");
}

TEST(GraphPicture, SpanFromTheFirstToTheLastStamp)
{
    const QDateTime start(QDate(2026, 12, 21), QTime(14, 3, 7));
    // Stamps count days, so the 600 seconds are 600 / 86400 of a day and must come back as ten
    // minutes, 14:03:07 to 14:13:07.
    const double a = toOleDate(start), b = toOleDate(start.addSecs(600));
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(GraphPicture::spanText(a, b, de), "21.12.2026 14:03:07 – 21.12.2026 14:13:07");
    // Equal stamps, as from a single sample, are written once and without the dash.
    EXPECT_EQ(GraphPicture::spanText(a, a, de), "21.12.2026 14:03:07");
}

} // namespace
