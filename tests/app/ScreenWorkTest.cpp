// What the sampling tick puts on the screen: nothing where nothing changed, nothing for a
// recorder nobody can see, and, once that recorder is shown again, exactly what it would
// have shown all along.
#include "MainScreenFixture.h"
#include "app/frmSimulator.h"
#include "model/Vantrel.h"
#include "recorder/GraphSurface.h"
#include "recorder/frmRecorder.h"
#include "windows/frmMeters.h"

#include <QBackingStore>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>

#include <map>

namespace {

// Paint and layout events, per widget, while switched on.
struct ScreenWork : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (on && (event->type() == QEvent::Paint || event->type() == QEvent::LayoutRequest)) {
            ++seen[watched];
            layouts[watched] += event->type() == QEvent::LayoutRequest;
        }
        return false;
    }
    int of(const QObject *o) const
    {
        const auto found = seen.find(o);
        return found == seen.end() ? 0 : found->second;
    }
    bool on = false;
    std::map<const QObject *, int> seen;
    std::map<const QObject *, int> layouts;
};

class OnScreen : public MainScreenTest
{
protected:
    void SetUp() override
    {
        make([this](QMdiArea *area) -> RecorderSlot * {
            auto *r = new frmRecorder(tc.engine, tc.services, area);
            recorders.push_back(r);
            return r;
        });
        window->Form_Load();
        tc.engine.settle(); // no card: the window shows itself
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        trigger("mnuSimulator");
        qApp->installEventFilter(&work);
    }
    void TearDown() override { qApp->removeEventFilter(&work); }

    void setInputs(int channel1, int channel2)
    {
        window->simulator()->slider(0)->setValue(channel1);
        window->simulator()->slider(1)->setValue(channel2);
        QCoreApplication::sendPostedEvents();
    }
    // One sampling interval with its repaints, as the event loop would run them.
    void tick()
    {
        window->sampleTimer_Timer();
        if (window->meters())
            window->meters()->logTimer_Timer();
        QCoreApplication::sendPostedEvents();
    }

    std::vector<frmRecorder *> recorders;
    ScreenWork work;
};

TEST_F(OnScreen, UnchangedReadingsRepaintAndLayOutNothing)
{
    trigger("mnuValues");
    setInputs(100, 200);
    tick();
    tick();
    work.on = true;
    tick();
    EXPECT_TRUE(work.seen.empty()) << work.seen.size() << " widgets painted or laid out";

    // A reading that changes is repainted: the count above could have seen it.
    setInputs(101, 200);
    work.seen.clear();
    tick();
    EXPECT_GT(work.of(window->findChild<QLabel *>("Panel2")), 0);
    EXPECT_GT(work.of(window->meters()->findChild<QWidget *>("meter0")), 0);
    EXPECT_EQ(work.of(window->meters()->findChild<QWidget *>("meter1")), 0);
    // A text of the same width repaints its own panel only: no new layout of the bar.
    EXPECT_EQ(work.of(window->findChild<QLabel *>("Panel1")), 0);
    EXPECT_EQ(work.of(window->findChild<QLabel *>("Panel3")), 0);
    EXPECT_EQ(work.layouts[window->findChild<QStatusBar *>("StatusBar1")], 0);
}

TEST_F(OnScreen, ANewMeterReadingRepaintsTheMeterAloneAndShowsWhatAFullRepaintShows)
{
    trigger("mnuValues");
    frmMeters *meters = window->meters();
    auto *meter = meters->findChild<QWidget *>("meter0");
    QWidget *box = meter->parentWidget();
    setInputs(100, 200);
    tick();
    work.on = true;
    setInputs(140, 200);
    work.seen.clear();
    tick();
    EXPECT_GT(work.of(meter), 0);
    EXPECT_EQ(work.of(box), 0) << "the group box under the meter was repainted";
    EXPECT_EQ(work.of(meters), 0) << "the window under the meter was repainted";

    const auto *shown = static_cast<const QImage *>(window->backingStore()->paintDevice());
    const QRect where(meter->mapTo(window.get(), QPoint()), meter->size());
    const QImage fresh =
        meters->grab(QRect(meter->mapTo(meters, QPoint()), meter->size())).toImage();
    EXPECT_EQ(shown->copy(where).convertToFormat(QImage::Format_RGB32),
              fresh.convertToFormat(QImage::Format_RGB32));
}

TEST_F(OnScreen, APanelStillFitsEveryTextItIsGiven)
{
    auto *panel = window->findChild<QLabel *>("Panel2");
    auto fits = [panel] {
        return panel->contentsRect().width() >=
               panel->fontMetrics().horizontalAdvance(panel->text());
    };
    setInputs(100, 100);
    tick();
    tick(); // laid out for "CH1=100": held there from now on
    QFont large = panel->font();
    large.setPixelSize(40);
    panel->setFont(large);
    QApplication::processEvents();
    EXPECT_TRUE(fits()) << "at a larger font";
    const int wide = panel->width();

    channel0().setValue(-32768);
    tick();
    QApplication::processEvents();
    EXPECT_EQ(window->panelText(2), "CH1=-32768");
    EXPECT_TRUE(fits());
    EXPECT_GT(panel->width(), wide);

    channel0().setValue(5);
    tick();
    QApplication::processEvents();
    EXPECT_TRUE(fits());
    EXPECT_LT(panel->width(), wide) << "narrower again for a shorter text";
}

TEST_F(OnScreen, AMinimisedRecorderRecordsUnseenAndShowsWhatTheOtherShows)
{
    // Both channels get the same readings, so both recorders must show the same.
    trigger("mnuChannel0");
    trigger("mnuChannel1");
    ASSERT_EQ(recorders.size(), 2u);
    for (frmRecorder *r : recorders) {
        r->findChild<QRadioButton *>("rangeOptions0")->click();
        r->findChild<QPushButton *>("cmdStart")->click();
    }
    auto value = [](int i) { return 128 + (i * 37) % 90 - 45; };
    int i = 0;
    for (; i < 40; ++i) {
        setInputs(value(i), value(i));
        tick();
    }
    recorders[1]->subWindow()->showMinimized();
    QCoreApplication::processEvents();
    auto *hidden = recorders[1]->findChild<GraphSurface *>("SCR");
    EXPECT_FALSE(hidden->isVisible()); // what tells the recorder to leave its picture unmade
    work.on = true;
    for (; i < 100; ++i) {
        setInputs(value(i), value(i));
        tick();
    }
    work.on = false;
    EXPECT_EQ(work.of(hidden), 0) << "a minimised recorder's graph was painted";
    EXPECT_EQ(recorders[1]->sampleLog().getUBound(), 100) << "it records all the same";

    recorders[1]->subWindow()->showNormal();
    recorders[1]->subWindow()->raise();
    QCoreApplication::processEvents();
    auto *seen = recorders[0]->findChild<GraphSurface *>("SCR");
    EXPECT_EQ(hidden->picture(), seen->picture());
    EXPECT_EQ(hidden->image(), seen->image());
    EXPECT_EQ(recorders[1]->findChild<QStatusBar *>("StatusBar1")->currentMessage(),
              "100 samples taken");
    EXPECT_EQ(recorders[1]->findChild<QLabel *>("lblInfo")->text(),
              recorders[0]->findChild<QLabel *>("lblInfo")->text());
    // On the screen, pixel for pixel, but for the information line over the picture.
    const auto *shown = static_cast<const QImage *>(window->backingStore()->paintDevice());
    const QImage want = seen->image();
    const QRect label = recorders[1]->findChild<QLabel *>("lblInfo")->geometry().translated(
        -hidden->contentsRect().topLeft());
    const QPoint at = hidden->mapTo(window.get(), hidden->contentsRect().topLeft());
    int different = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            if (!label.contains(x, y))
                different += (shown->pixel(at + QPoint(x, y)) | 0xff000000) != want.pixel(x, y);
        }
    }
    EXPECT_EQ(different, 0);
}

} // namespace
