#include "RecorderFixture.h"

#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <QLabel>
#include <QRadioButton>

#include <cmath>

namespace {

// A recording of a slider swept up and down, past both ends of the 4..20 mA band.
class RecorderLook : public RecorderFixture
{
protected:
    void record(int samples, bool fullRange)
    {
        t.shared.minCurrent = 4;
        t.shared.maxCurrent = 20;
        area.resize(820, 640);
        area.show();
        window->startShowing(0);
        if (fullRange)
            child<QRadioButton>("rangeOptions0")->click();
        window->cmdStart_Click();
        for (int i = 0; i < samples; ++i) {
            const double swing = std::sin(i / 60.0) * 0.8 + std::sin(i / 11.0) * 0.15;
            tick(1, qint16(std::lround(135 + 125 * swing)));
        }
        window->cmdStart_Click();
    }
};

TEST_F(RecorderLook, TheSurfaceShowsItsPictureInsideItsBorder)
{
    for (const bool fullRange : {false, true}) {
        SCOPED_TRACE(fullRange ? "full range" : "last items");
        record(1000, fullRange);
        auto *scr = child<GraphSurface>("SCR");
        auto *info = child<QLabel>("lblInfo");
        const QImage shown = scr->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage &picture = scr->image();
        const QRect label = info->geometry().translated(-scr->contentsRect().topLeft());
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (label.contains(x, y))
                    continue; // the information line lies over the picture
                ASSERT_EQ(shown.pixel(x + 2, y + 2), picture.pixel(x, y)) << x << "," << y;
            }
        }
        // The trace leaves the band at both ends: red there, blue between.
        int red = 0, blue = 0;
        for (const DrawnLine &l : scr->picture()) {
            red += l.colour == TrendGraph::kRed;
            blue += l.colour == TrendGraph::kBlue;
        }
        EXPECT_GT(red, 50);
        EXPECT_GT(blue, 300);
        EXPECT_TRUE(window->closeChild());
    }
}

} // namespace
