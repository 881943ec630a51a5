#include "RecorderFixture.h"

#include "model/NumberFormat.h"
#include "recorder/GraphInspector.h"
#include "recorder/GraphOverlay.h"
#include "recorder/GraphPicture.h"
#include "recorder/GraphSurface.h"
#include "recorder/PictureSaver.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kBorder = GraphSurface::kBorder;

// A shown recorder window with ten samples of A/D values 10, 30, .. 190 taken a second
// apart from 2026-12-21 14:03:07, stopped; the last-items view puts sample i in pixel
// column 78 + i.
class GraphInspection : public RecorderFixture
{
protected:
    GraphInspection()
    {
        area.show();
        window->startShowing(0);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        window->cmdStart_Click();
        for (int i = 0; i < 10; ++i)
            tick(1, qint16(10 + 20 * i));
        window->cmdStart_Click();
        scr = child<GraphSurface>("SCR");
        overlay = scr->findChild<GraphOverlay *>("graphOverlay");
        EXPECT_NE(overlay, nullptr);
    }

    // The pointer over pixel (column, row) of the picture.
    static QPoint at(int column, int row = 200) { return {kBorder + column, kBorder + row}; }

    void hover(int column, int row = 200) { QTest::mouseMove(scr, at(column, row)); }
    void click(int column) { QTest::mouseClick(scr, Qt::LeftButton, {}, at(column)); }
    void leave() { QTest::mouseMove(child<QPushButton>("cmdExit"), QPoint(5, 5)); }

    QString readoutOf(qint64 sample)
    {
        return GraphReadout::text(sample, window->sampleLog().getLogLine(sample),
                                  t.services.locale);
    }

    QImage shown() { return scr->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Opens the graph's context menu and picks an action of it as the mouse would.
    void pick(const char *action)
    {
        const QPoint pos = at(300);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, scr->mapToGlobal(pos));
        QApplication::sendEvent(scr, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "no menu";
        QAction *chosen = menu->findChild<QAction *>(QLatin1String(action));
        ASSERT_NE(chosen, nullptr) << action;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }

    GraphSurface *scr = nullptr;
    GraphOverlay *overlay = nullptr;
};

TEST_F(GraphInspection, HoverShowsTheSampleUnderThePointerAndLeavesThePictureAlone)
{
    const QImage before = shown();
    const std::vector<DrawnLine> lines = scr->picture();
    EXPECT_TRUE(overlay->isHidden());

    hover(83);
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->readoutText(), "Sample 5\n2026-12-21 14:03:12\nA/D value: 110\n" +
                                          readoutOf(5).section(QLatin1Char('\n'), 3));
    // Beside the pointer, clear of the crosshair.
    EXPECT_GE(overlay->readoutBox().left(), 83 + 13);
    EXPECT_GE(overlay->readoutBox().top(), 200 + 13);
    EXPECT_NE(shown(), before);
    // The picture itself is not drawn on.
    EXPECT_EQ(scr->picture(), lines);
    QImage rendered(scr->image().size(), QImage::Format_RGB32);
    GraphSurface::render(lines, rendered);
    EXPECT_EQ(scr->image(), rendered);

    hover(78);
    EXPECT_EQ(overlay->readoutText(), readoutOf(0));
    hover(87, 20); // in the margin above the plot, the column still counts
    EXPECT_EQ(overlay->readoutText(), readoutOf(9));
    hover(77);
    EXPECT_TRUE(overlay->isHidden()) << "left of the first sample";
    hover(400);
    EXPECT_TRUE(overlay->isHidden()) << "right of the last sample";
    hover(84);
    EXPECT_TRUE(overlay->isVisible());
    leave();
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(shown(), before);
}

TEST_F(GraphInspection, BetweenSamplesOfTheFullViewThePreviousHolds)
{
    child<QRadioButton>("rangeOptions0")->click();
    window->drawGraph();
    // Ten samples 62.48 pixels apart: sample 1 from x 140.58 to 203.06. A pixel column
    // reads at its middle.
    struct
    {
        int column;
        qint64 sample;
    } cases[] = {{78, 0}, {140, 0}, {141, 1}, {202, 1}, {203, 2}, {702, 9}};
    for (const auto &c : cases) {
        hover(c.column);
        EXPECT_EQ(overlay->readoutText(), readoutOf(c.sample)) << c.column;
    }
    hover(703);
    EXPECT_TRUE(overlay->isHidden());
}

TEST_F(GraphInspection, TheReadoutFollowsANewPictureUnderAStillPointer)
{
    hover(83);
    EXPECT_EQ(overlay->readoutText(), readoutOf(5));
    child<QRadioButton>("rangeOptions0")->click();
    window->drawGraph();
    EXPECT_EQ(overlay->readoutText(), readoutOf(0)) << "the full view puts sample 0 there";
    t.prompter.answer(MessageAnswer::Yes); // clear the log
    window->cmdClearDatalog_Click();
    EXPECT_EQ(overlay->readoutText(), QString());
}

TEST_F(GraphInspection, TwoClicksSetMarkersWithTheirDifferenceAndEscapeClearsThem)
{
    const QImage before = shown();
    click(83);
    ASSERT_EQ(overlay->markers().size(), 1u);
    EXPECT_EQ(window->inspector().markers().first(), 5);
    EXPECT_EQ(overlay->summary(), "Marker 1: Sample 5, 2026-12-21 14:03:12, " +
                                      readoutOf(5).section(QLatin1Char('\n'), 4).mid(7));
    click(86);
    ASSERT_EQ(overlay->markers().size(), 2u);
    EXPECT_NEAR(*overlay->markers()[0].x, 83.1, 1e-9);
    EXPECT_NEAR(*overlay->markers()[1].x, 86.1, 1e-9);
    const Vantrel &log = window->sampleLog();
    const double change = log.getLogLine(8).aRealValue - log.getLogLine(5).aRealValue;
    ASSERT_GT(change, 0);
    EXPECT_EQ(overlay->summary(), "Samples 5 to 8\nΔt 0:00:03   Δ " +
                                      formatGeneral(change, t.services.locale) + " %LEL");
    // A click beside every sample sets nothing.
    click(500);
    EXPECT_EQ(window->inspector().markers().second(), 8);

    leave();
    EXPECT_TRUE(overlay->isVisible()) << "markers stay without the pointer";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->inspector().markers().isEmpty());
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(shown(), before);

    // A third click starts a new pair; a new recording takes the markers with its old log.
    click(80);
    click(81);
    click(82);
    EXPECT_EQ(window->inspector().markers().first(), 4);
    EXPECT_EQ(window->inspector().markers().second(), std::nullopt);
    t.prompter.answer(MessageAnswer::Yes); // Save Data?
    window->cmdStart_Click();
    EXPECT_TRUE(window->inspector().markers().isEmpty());
    window->cmdStart_Click();
}

TEST_F(GraphInspection, AMarkerOutOfTheViewKeepsItsDifferenceButIsNotDrawn)
{
    t.prompter.answer(MessageAnswer::Yes); // Save Data?
    window->cmdStart_Click();
    tick(700);
    window->cmdStart_Click();
    child<QRadioButton>("rangeOptions0")->click();
    window->drawGraph();
    click(79); // 700 samples over 624.8 pixels: sample 1 lies at 79.0
    click(700);
    const GraphMarkers &markers = window->inspector().markers();
    ASSERT_EQ(markers.first(), 1);
    ASSERT_TRUE(markers.second());
    const QString summary = overlay->summary();
    EXPECT_TRUE(overlay->markers()[0].x);

    child<QRadioButton>("rangeOptions1")->click();
    window->drawGraph(); // from sample 73 on
    ASSERT_EQ(overlay->markers().size(), 2u);
    EXPECT_FALSE(overlay->markers()[0].x);
    EXPECT_NEAR(*overlay->markers()[1].x, 78.1 + double(*markers.second() - 73), 1e-9);
    EXPECT_EQ(overlay->summary(), summary);
}

} // namespace
