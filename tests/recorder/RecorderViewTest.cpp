// The recorder's graph zoomed, panned and scrolled through the window's own controls.
#include "RecorderFixture.h"

#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>

namespace {

constexpr double kLeft = TrendGraph::kLeft;
const double kNotch = std::sqrt(2.0);

class RecorderView : public RecorderFixture
{
protected:
    GraphSurface *scr() { return child<GraphSurface>("SCR"); }
    QScrollBar *scroll() { return child<QScrollBar>("HScroll1"); }
    const std::vector<DrawnLine> &picture() { return scr()->picture(); }

    // Ticks of a value that sweeps up and down, for a trace with a shape to tell apart.
    void sweep(int samples)
    {
        for (int i = 0; i < samples; ++i) {
            const qint64 n = window->sampleLog().getUBound();
            tick(1, qint16(std::lround(128 + 100 * std::sin(double(n) / 40))));
        }
    }

    // The picture a fresh graph draws of the window's log with its options.
    std::vector<DrawnLine> drawn(std::optional<GraphStretch> stretch, bool fullRange = false)
    {
        GraphOptions o;
        o.autoScale = child<QCheckBox>("chkAutoScale")->isChecked();
        o.fullRange = fullRange;
        o.stretch = stretch;
        TrendGraph fresh;
        return fresh.drawGraph(window->sampleLog(), o, t.shared.minCurrent, t.shared.maxCurrent);
    }

    // Events at x in the picture's pixels, half way down it.
    QPointF at(double x) { return {x + GraphSurface::kBorder, 200}; }
    void wheel(double x, int notches)
    {
        QWheelEvent e(at(x), scr()->mapToGlobal(at(x)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scr(), &e);
    }
    void mouse(QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, at(x), scr()->mapToGlobal(at(x)), button, held, Qt::NoModifier);
        QApplication::sendEvent(scr(), &e);
    }
    void drag(double from, double to, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, from, button, button);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        mouse(QEvent::MouseMove, to, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    void doubleClick(double x)
    {
        mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton);
        mouse(QEvent::MouseButtonDblClick, x, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton);
    }

    void expectIdleScrollBar()
    {
        EXPECT_FALSE(scroll()->isEnabled());
        EXPECT_EQ(scroll()->minimum(), 0);
        EXPECT_EQ(scroll()->maximum(), 32767);
        EXPECT_EQ(scroll()->value(), 0);
        EXPECT_EQ(scroll()->pageStep(), 10);
    }
    void expectScrollBar(int maximum, int value)
    {
        EXPECT_TRUE(scroll()->isEnabled());
        EXPECT_EQ(scroll()->maximum(), maximum);
        EXPECT_EQ(scroll()->value(), value);
    }
};

TEST_F(RecorderView, OneToOneScrollsOverTheWholeLogAndFollowsWhileAtTheEnd)
{
    window->startShowing(0);
    window->cmdStart_Click();
    sweep(2000);
    const std::vector<DrawnLine> lastItems = picture();
    child<QRadioButton>("rangeOptions2")->click();
    // At the end, one pixel a sample: what the last-items view showed, line for line.
    expectScrollBar(2000 - 627, 2000 - 627);
    EXPECT_EQ(scroll()->pageStep(), 626);
    EXPECT_EQ(picture(), lastItems);

    sweep(10);
    expectScrollBar(1383, 1383);
    EXPECT_EQ(picture(), drawn(GraphStretch{1383, 1}));

    // Scrolled back a page: the samples shown stay while the recording goes on.
    scroll()->triggerAction(QAbstractSlider::SliderPageStepSub);
    expectScrollBar(1383, 757);
    EXPECT_EQ(picture(), drawn(GraphStretch{757, 1}));
    sweep(10);
    EXPECT_EQ(child<QStatusBar>("StatusBar1")->currentMessage(), "2020 samples taken");
    expectScrollBar(1393, 757);
    EXPECT_EQ(picture(), drawn(GraphStretch{757, 1}));

    scroll()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(picture(), drawn(GraphStretch{0, 1}));

    // The thumb at the end again: it follows.
    scroll()->triggerAction(QAbstractSlider::SliderToMaximum);
    sweep(1);
    expectScrollBar(1394, 1394);
    EXPECT_EQ(picture(), drawn(GraphStretch{1394, 1}));

    // Another view: the scroll bar as it always stood beside it.
    child<QRadioButton>("rangeOptions1")->click();
    expectIdleScrollBar();
    EXPECT_EQ(picture(), drawn(std::nullopt));
    window->cmdStart_Click();
}

TEST_F(RecorderView, TheWheelZoomsAboutThePointerAtOnceWhileStopped)
{
    window->startShowing(0);
    window->cmdStart_Click();
    sweep(3000);
    window->cmdStart_Click();
    const std::vector<DrawnLine> lastItems = picture();

    // The last-items view starts at sample 2373; under x = kLeft + 313 lies sample 2686.
    wheel(kLeft + 313, 1);
    EXPECT_EQ(picture(), drawn(GraphStretch{2686 - 313 / kNotch, kNotch}));
    EXPECT_TRUE(scroll()->isEnabled());
    EXPECT_LT(scroll()->value(), scroll()->maximum());
    wheel(kLeft + 313, -1);
    EXPECT_EQ(picture(), lastItems);

    // Zoomed, the scale follows Autoscale: the option waits for the next picture, as ever.
    child<QCheckBox>("chkAutoScale")->click();
    EXPECT_EQ(picture(), lastItems);
    wheel(kLeft, 3);
    const std::vector<DrawnLine> autoScaled = drawn(GraphStretch{2373, 2 * kNotch});
    EXPECT_EQ(picture(), autoScaled);
    child<QCheckBox>("chkAutoScale")->click();
    EXPECT_NE(drawn(GraphStretch{2373, 2 * kNotch}), autoScaled);
}

TEST_F(RecorderView, TheWheelZoomsTheFullViewAndChoosingItAgainGoesBack)
{
    window->startShowing(0);
    child<QRadioButton>("rangeOptions0")->click();
    window->cmdStart_Click();
    sweep(3000);
    window->cmdStart_Click();
    const std::vector<DrawnLine> full = picture();
    ASSERT_EQ(full, drawn(std::nullopt, true));

    // 624.8 / 3000 pixels a sample; x = kLeft + 100 stands over sample 100 * 3000 / 624.8.
    wheel(kLeft + 100, 2);
    const double step = 2 * 624.8 / 3000;
    EXPECT_EQ(picture(), drawn(GraphStretch{100 * 3000 / 624.8 - 100 / step, step}));
    child<QRadioButton>("rangeOptions0")->click();
    EXPECT_EQ(picture(), full);
    expectIdleScrollBar();
    wheel(kLeft + 100, -1); // the whole log is shown already
    EXPECT_EQ(picture(), full);
    expectIdleScrollBar();
}

TEST_F(RecorderView, DragWithTheLeftButtonPans)
{
    window->startShowing(0);
    window->cmdStart_Click();
    sweep(3000);
    window->cmdStart_Click();
    const std::vector<DrawnLine> lastItems = picture();

    drag(300, 400); // the trace follows the pointer: 100 samples earlier come into view
    EXPECT_EQ(picture(), drawn(GraphStretch{2273, 1}));
    expectScrollBar(2373, 2273);

    // Moves without the left button held move nothing.
    mouse(QEvent::MouseMove, 200, Qt::NoButton, Qt::NoButton);
    drag(400, 200, Qt::RightButton);
    EXPECT_EQ(picture(), drawn(GraphStretch{2273, 1}));

    drag(400, -100); // no further than the end, where it follows again
    EXPECT_EQ(picture(), lastItems);
    expectScrollBar(2373, 2373);
}

TEST_F(RecorderView, KeysZoomAboutTheEndWhileRecordingAndADoubleClickGoesBack)
{
    window->startShowing(0);
    child<QRadioButton>("rangeOptions2")->click();
    window->cmdStart_Click();
    sweep(3000);

    // From a focused control: the keys reach the window.
    auto *grid = child<QCheckBox>("chkGridLines");
    QTest::keyClick(grid, Qt::Key_Plus);
    EXPECT_EQ(picture(), drawn(GraphStretch{2999 - 313, 2}));
    sweep(5);
    EXPECT_EQ(picture(), drawn(GraphStretch{3004 - 313, 2}));
    EXPECT_EQ(scroll()->value(), scroll()->maximum());
    QTest::keyClick(grid, Qt::Key_Minus);
    QTest::keyClick(grid, Qt::Key_Minus, Qt::KeypadModifier);
    sweep(1);
    EXPECT_EQ(picture(), drawn(GraphStretch{3005 - 1252, 0.5}));

    doubleClick(kLeft + 200);
    EXPECT_EQ(picture(), drawn(GraphStretch{3005 - 626, 1}));
    expectScrollBar(3006 - 627, 3006 - 627);

    // Zoomed from the last-items view, a double-click goes back to it.
    child<QRadioButton>("rangeOptions1")->click();
    const std::vector<DrawnLine> lastItems = picture();
    QTest::keyClick(window, Qt::Key_Equal);
    EXPECT_NE(picture(), lastItems);
    doubleClick(kLeft + 200);
    EXPECT_EQ(picture(), lastItems);
    expectIdleScrollBar();
    window->cmdStart_Click();
}

// Pixels that differ between two pictures of the same size.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
}

// Whatever zoom, drag and scroll made of a view, a double-click shows it again exactly as
// choosing it showed it: no sample under the pointer or position of the scroll bar is kept.
TEST_F(RecorderView, ADoubleClickAfterAnyMixShowsTheViewAsChosen)
{
    using Mix = std::function<void()>;
    const Mix zoomIn = [this] { wheel(kLeft + 400, 2); };
    const Mix dragBack = [this] { drag(200, 400); };
    const Mix dragOn = [this] { drag(400, 330); };
    const Mix scrollBack = [this] { QTest::keyClick(scroll(), Qt::Key_PageUp); };
    const struct
    {
        const char *what;
        const char *view; // the option chosen
        std::vector<Mix> mix;
        double x; // where the double-click is
    } cases[] = {
        {"100 %: zoom, drag", "rangeOptions2", {zoomIn, dragBack}, kLeft + 600},
        {"100 %: drag, scroll", "rangeOptions2", {dragBack, scrollBack}, kLeft + 100},
        {"100 %: zoom, scroll, drag", "rangeOptions2", {zoomIn, scrollBack, dragOn}, kLeft + 500},
        {"last items: zoom, drag", "rangeOptions1", {zoomIn, dragBack}, kLeft + 300},
        {"last items: drag, scroll", "rangeOptions1", {dragBack, scrollBack}, kLeft + 100},
        {"last items: zoom, scroll, drag",
         "rangeOptions1",
         {zoomIn, scrollBack, dragOn},
         kLeft + 500},
        {"full range: zoom, drag", "rangeOptions0", {zoomIn, dragBack}, kLeft + 300},
        {"full range: zoom, scroll, drag",
         "rangeOptions0",
         {zoomIn, scrollBack, dragOn},
         kLeft + 500},
    };
    window->startShowing(0);
    window->cmdStart_Click();
    sweep(3000);
    window->cmdStart_Click();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // From the 100% view, so that the view chosen is drawn at once: between the other two
        // the picture changes only at the next sample, and the recording is stopped.
        child<QRadioButton>("rangeOptions2")->click();
        child<QRadioButton>(c.view)->click();
        const QImage chosen = scr()->image().copy();
        for (const Mix &step : c.mix) {
            const QImage before = scr()->image().copy();
            step();
            ASSERT_NE(differingPixels(scr()->image(), before), 0) << "a step that moved nothing";
        }
        doubleClick(c.x);
        EXPECT_EQ(differingPixels(scr()->image(), chosen), 0);
        // Back where choosing it would leave it, a recording that goes on is followed.
        if (QByteArray(c.view) == "rangeOptions2")
            EXPECT_EQ(scroll()->value(), scroll()->maximum());
        else
            expectIdleScrollBar();
    }
}

} // namespace
