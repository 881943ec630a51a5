/*
 * Drives a shown recorder window with synthetic mouse, wheel, key and menu events and checks what
 * the graph's overlay, its markers and the exported pictures make of them. GraphInspection records
 * ten samples, stops, and hands its tests the surface and the overlay; GraphMenu builds on it for
 * the copy and save actions of the context menu. A pointer column leads to a sample, whose text is
 * compared with one built from the window's own log. Messages and dialogs are answered through
 * t.prompter, so answers have to be queued before the action that asks, in the order of the
 * questions.
 */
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
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QXmlStreamReader>

#include <tuple>

namespace {

// Widget coordinates of the surface lie this far right of and below those of the picture, so a
// picture position needs it added before it goes into an event.
constexpr int kBorder = GraphSurface::kBorder;

// A shown recorder window with ten samples of A/D values 10, 30, .. 190 taken a second
// apart from 2026-12-21 14:03:07, stopped; the last-items view puts sample i in pixel
// column 78 + i.
class GraphInspection : public RecorderFixture
{
protected:
    // The checks in here are EXPECT because gtest's ASSERT macros cannot be used in a constructor;
    // a failure is recorded, but the test body still runs.
    GraphInspection()
    {
        area.show();
        window->startShowing(0);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        window->cmdStart_Click();
        // The value rises with each sample, which lets a later test expect a positive difference
        // between samples 5 and 8.
        for (int i = 0; i < 10; ++i)
            tick(1, qint16(10 + 20 * i));
        // The same button stops the recording, so the log and the picture hold still while the
        // pointer moves.
        window->cmdStart_Click();
        scr = child<GraphSurface>("SCR");
        overlay = scr->findChild<GraphOverlay *>("graphOverlay");
        EXPECT_NE(overlay, nullptr);
    }

    // The pointer over pixel (column, row) of the picture.
    static QPoint at(int column, int row = 200) { return {kBorder + column, kBorder + row}; }

    void hover(int column, int row = 200) { QTest::mouseMove(scr, at(column, row)); }
    void click(int column) { QTest::mouseClick(scr, Qt::LeftButton, {}, at(column)); }
    // Moving onto another widget is what makes the surface see the pointer leave.
    void leave() { QTest::mouseMove(child<QPushButton>("cmdExit"), QPoint(5, 5)); }

    // Builds the expected text from the log's own line, so comparing with it checks which sample
    // was chosen rather than how it is worded.
    QString readoutOf(qint64 sample)
    {
        return GraphReadout::text(sample, window->sampleLog().getLogLine(sample),
                                  t.services.locale);
    }

    // grab() paints child widgets too, so the overlay is in this image, while scr->image() is the
    // picture alone. The fixed format matters because QImage's equality compares formats as well
    // as pixels.
    QImage shown() { return scr->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Opens the graph's context menu and picks an action of it as the mouse would.
    void pick(const char *action)
    {
        const QPoint pos = at(300);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, scr->mapToGlobal(pos));
        // The event is handled before sendEvent() returns, and the menu has to be still open then;
        // a menu run with exec() would block here.
        QApplication::sendEvent(scr, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // A failed ASSERT leaves only pick(), so the calling test goes on after it.
        ASSERT_NE(menu, nullptr) << "no menu";
        QAction *chosen = menu->findChild<QAction *>(QLatin1String(action));
        ASSERT_NE(chosen, nullptr) << action;
        // A click inside the action's own rectangle goes through the menu's mouse handling, which
        // also closes the menu; calling trigger() would not.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }

    GraphSurface *scr = nullptr;
    GraphOverlay *overlay = nullptr;
};

TEST_F(GraphInspection, HoverShowsTheSampleUnderThePointerAndLeavesThePictureAlone)
{
    // Grabbed before the pointer comes near, and compared again at the end to show that the
    // overlay leaves nothing behind.
    const QImage before = shown();
    const std::vector<DrawnLine> lines = scr->picture();
    EXPECT_TRUE(overlay->isHidden());

    // Column 83 reads at 83.5, and 83.5 - 78.1 = 5.4 steps of one pixel, so sample 5: five seconds
    // after 14:03:07, with the value 10 + 20 * 5 = 110.
    hover(83);
    ASSERT_TRUE(overlay->isVisible());
    // The first three lines are spelled out; section(3) takes the remaining ones, current and
    // value, from the built text.
    EXPECT_EQ(overlay->readoutText(), "Sample 5\n2026-12-21 14:03:12\nA/D value: 110\n" +
                                          readoutOf(5).section(QLatin1Char('\n'), 3));
    // Beside the pointer, clear of the crosshair.
    EXPECT_GE(overlay->readoutBox().left(), 83 + 13);
    EXPECT_GE(overlay->readoutBox().top(), 200 + 13);
    EXPECT_NE(shown(), before);
    // The picture itself is not drawn on.
    EXPECT_EQ(scr->picture(), lines);
    // Draws the same lines afresh, so the surface's image is compared with one the overlay cannot
    // have touched.
    QImage rendered(scr->image().size(), QImage::Format_RGB32);
    GraphSurface::render(lines, rendered);
    EXPECT_EQ(scr->image(), rendered);

    // 78.5 lies 0.4 past sample 0 and 87.5 lies 9.4 past it, so they read samples 0 and 9; 77.5
    // falls short of 78.1 and reads nothing.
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
    // The columns stand on either side of a boundary: 140.5 is short of 140.58 and still reads
    // sample 0, 141.5 reads 1; 202.5 is short of 203.06, 203.5 is past it.
    for (const auto &c : cases) {
        hover(c.column);
        EXPECT_EQ(overlay->readoutText(), readoutOf(c.sample)) << c.column;
    }
    // The last sample holds up to the axis' end at 78.1 + 624.8 = 702.9, and 703.5 is past that.
    hover(703);
    EXPECT_TRUE(overlay->isHidden());
}

TEST_F(GraphInspection, TheReadoutFollowsANewPictureUnderAStillPointer)
{
    // This is the only pointer move of the test; the later readouts have to change through the new
    // pictures alone.
    hover(83);
    EXPECT_EQ(overlay->readoutText(), readoutOf(5));
    child<QRadioButton>("rangeOptions0")->click();
    window->drawGraph();
    // (83.5 - 78.1) / 62.48 is about 0.09, which is still within the step of sample 0.
    EXPECT_EQ(overlay->readoutText(), readoutOf(0)) << "the full view puts sample 0 there";
    t.prompter.answer(MessageAnswer::Yes); // clear the log
    window->cmdClearDatalog_Click();
    // With the log empty no sample lies under the pointer, so the text has to be empty rather than
    // keep its last content.
    EXPECT_EQ(overlay->readoutText(), QString());
}

TEST_F(GraphInspection, TwoClicksSetMarkersWithTheirDifferenceAndEscapeClearsThem)
{
    const QImage before = shown();
    click(83);
    ASSERT_EQ(overlay->markers().size(), 1u);
    EXPECT_EQ(window->inspector().markers().first(), 5);
    // The fifth line of the readout is the value; mid(7) cuts off the seven characters of "Value:
    // ", leaving number and unit.
    EXPECT_EQ(overlay->summary(), "Marker 1: Sample 5, 2026-12-21 14:03:12, " +
                                      readoutOf(5).section(QLatin1Char('\n'), 4).mid(7));
    click(86);
    ASSERT_EQ(overlay->markers().size(), 2u);
    // A marker stands at the x of its sample, 78.1 + 5 = 83.1, and not at the middle of the
    // clicked column, 83.5.
    EXPECT_NEAR(*overlay->markers()[0].x, 83.1, 1e-9);
    EXPECT_NEAR(*overlay->markers()[1].x, 86.1, 1e-9);
    const Vantrel &log = window->sampleLog();
    // The expected change comes from the logged values, and the time from the sample numbers: 8 -
    // 5 = 3 samples a second apart make 0:00:03.
    const double change = log.getLogLine(8).aRealValue - log.getLogLine(5).aRealValue;
    ASSERT_GT(change, 0);
    EXPECT_EQ(overlay->summary(), "Samples 5 to 8\nΔt 0:00:03   Δ " +
                                      formatGeneral(change, t.services.locale) + " %LEL");
    // A click beside every sample sets nothing.
    click(500);
    // Had click(500) counted, it would have begun a new pair and left the second marker unset.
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
    // Columns 80, 81 and 82 read samples 2, 3 and 4, so the third click makes 4 the first marker
    // of a new pair.
    EXPECT_EQ(window->inspector().markers().first(), 4);
    EXPECT_EQ(window->inspector().markers().second(), std::nullopt);
    t.prompter.answer(MessageAnswer::Yes); // Save Data?
    window->cmdStart_Click();
    EXPECT_TRUE(window->inspector().markers().isEmpty());
    // Stops the recording just started, so that none is left running when the fixture is
    // destroyed.
    window->cmdStart_Click();
}

// Zoomed in by the wheel, the ten samples stand two pixels apart from the plot's edge (the
// view keeps the log's start there): the pointer reads and marks them where they are drawn,
// and a double-click, which goes back to the view, sets no marker.
TEST_F(GraphInspection, AZoomedPictureIsReadAndMarkedWhereItIsDrawn)
{
    const QImage lastItems = shown();
    const QPoint pointer = at(83);
    // An angle delta of 240 is two wheel notches of 120. The added 0.1 puts the wheel at x 83.1,
    // exactly where sample 5 stands in the last-items view.
    QWheelEvent wheel(QPointF(pointer) + QPointF(0.1, 0), scr->mapToGlobal(QPointF(pointer)),
                      QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(scr, &wheel);
    // Stops here if the wheel did nothing, since the columns below hold only for the zoomed
    // picture.
    ASSERT_NE(shown(), lastItems) << "not zoomed";

    struct
    {
        int column;
        std::optional<qint64> sample;
    } cases[] = {{77, std::nullopt}, {78, 0}, {79, 0}, {80, 1}, {83, 2}, {97, 9},
                 {98, std::nullopt}};
    // Sample i now stands at 78.1 + 2i: 83.5 gives 5.4 / 2 = 2.7, sample 2; 97.5 gives 9.7, sample
    // 9; 98.5 gives 10.2, past the last of the ten.
    for (const auto &c : cases) {
        hover(c.column);
        if (c.sample)
            EXPECT_EQ(overlay->readoutText(), readoutOf(*c.sample)) << c.column;
        else
            EXPECT_EQ(overlay->readoutText(), QString()) << c.column;
    }

    click(83);
    // 89.5 gives 11.4 / 2 = 5.7, so sample 5. The two markers then belong at 78.1 + 4 = 82.1 and
    // 78.1 + 10 = 88.1.
    click(89);
    const GraphMarkers &markers = window->inspector().markers();
    EXPECT_EQ(markers.first(), 2);
    EXPECT_EQ(markers.second(), 5);
    ASSERT_EQ(overlay->markers().size(), 2u);
    EXPECT_NEAR(*overlay->markers()[0].x, 82.1, 1e-9);
    EXPECT_NEAR(*overlay->markers()[1].x, 88.1, 1e-9);

    // As a window receives a double-click on sample 6: press, release, double-click, release.
    for (const auto &[type, button, held] :
         {std::tuple{QEvent::MouseButtonPress, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
          std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MouseButtons()},
          std::tuple{QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
          std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MouseButtons()}}) {
        // The first press and release look like a plain click, which with two markers set would
        // start a new pair at sample 6 (12.4 / 2 = 6.2). Samples 2 and 5 must still be marked once
        // the whole sequence is through. The held buttons are those after the event, hence none on
        // a release.
        QMouseEvent e(type, QPointF(at(90)), scr->mapToGlobal(QPointF(at(90))), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(scr, &e);
    }
    EXPECT_EQ(markers.first(), 2);
    EXPECT_EQ(markers.second(), 5) << "the double-click set a marker";
    ASSERT_EQ(overlay->markers().size(), 2u);
    // Back in the last-items view the markers stand on their samples there.
    EXPECT_NEAR(*overlay->markers()[0].x, 80.1, 1e-9);
    EXPECT_NEAR(*overlay->markers()[1].x, 83.1, 1e-9);
    // Markers and readout both have to go before the surface can equal the first grab again.
    QTest::keyClick(window, Qt::Key_Escape);
    leave();
    EXPECT_EQ(shown(), lastItems);
}

TEST_F(GraphInspection, AMarkerOutOfTheViewKeepsItsDifferenceButIsNotDrawn)
{
    t.prompter.answer(MessageAnswer::Yes); // Save Data?
    // Begins a new log, so the fixture's ten samples do not count and the 700 ticks become samples
    // 0 to 699.
    window->cmdStart_Click();
    tick(700);
    window->cmdStart_Click();
    child<QRadioButton>("rangeOptions0")->click();
    window->drawGraph();
    click(79); // 700 samples over 624.8 pixels: sample 1 lies at 79.0
    // 700.5 gives 622.4 / 0.8926 = 697.3, so sample 697, which the last-items view shows too, at
    // 78.1 + 624 = 702.1.
    click(700);
    const GraphMarkers &markers = window->inspector().markers();
    ASSERT_EQ(markers.first(), 1);
    ASSERT_TRUE(markers.second());
    const QString summary = overlay->summary();
    EXPECT_TRUE(overlay->markers()[0].x);

    child<QRadioButton>("rangeOptions1")->click();
    // The view begins at round(700 - 626.8) = 73, which leaves sample 1 out on the left and keeps
    // the second marker in.
    window->drawGraph(); // from sample 73 on
    // Both entries remain in the list; the one outside the view is told by its empty x, so x has
    // to be tested before it is read.
    ASSERT_EQ(overlay->markers().size(), 2u);
    EXPECT_FALSE(overlay->markers()[0].x);
    EXPECT_NEAR(*overlay->markers()[1].x, 78.1 + double(*markers.second() - 73), 1e-9);
    EXPECT_EQ(overlay->summary(), summary);
}

// The picture as the menu hands it on, made by the test from the surface's lines and the
// labels the window should give it.
class GraphMenu : public GraphInspection
{
protected:
    QImage expected()
    {
        // Ten samples a second apart from 14:03:07 end nine seconds later, at 14:03:16; this text
        // has to change along with the fixture's samples.
        const PictureLabels labels{"Vantrel for channel 1", "Channel 1", "%LEL",
                                   "2026-12-21 14:03:07 – 2026-12-21 14:03:16"};
        return GraphPicture(scr->picture(), labels).image(1.0);
    }

    static QImage read(const QString &file)
    {
        // Naming the format makes the load fail for a file that is not a PNG, whatever its suffix
        // says.
        QImage image;
        EXPECT_TRUE(image.load(file, "PNG")) << file.toStdString();
        return image.convertToFormat(QImage::Format_RGB32);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Each test gets a fresh folder, removed with its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(GraphMenu, CopiesTheLabelledPictureToTheClipboard)
{
    // An image found afterwards was then put there by the action and not left over from before.
    QGuiApplication::clipboard()->clear();
    pick("actCopyPicture");
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), expected());
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_TRUE(t.prompter.saveDialogs.empty());
}

TEST_F(GraphMenu, SavesAPngThroughTheSaveDialog)
{
    // The name is given without a suffix: the picture has to appear as trend.png, with no file
    // under the bare name.
    t.prompter.answerSave(path("trend"));
    pick("actSavePicture");
    ASSERT_EQ(t.prompter.saveDialogs.size(), 1u);
    EXPECT_EQ(t.prompter.saveDialogs[0].filter, "PNG pictures (*.png)");
    EXPECT_EQ(t.prompter.saveDialogs[0].initialName, "*.png");
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ(read(path("trend.png")), expected());
    EXPECT_FALSE(QFile::exists(path("trend")));
}

TEST_F(GraphMenu, AsksBeforeOverwritingAsTheDataFileDoes)
{
    {
        // Leaving the block closes the file, so its three bytes are written out before the action
        // meets the path.
        QFile old(path("old.png"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // No asks for a name again, cancelling that keeps the old file; Yes replaces it.
    t.prompter.answerSave(path("old.png"));
    // The answers are used in the order of the questions: a name, No to overwriting, then a
    // cancelled second name dialog.
    t.prompter.answer(MessageAnswer::No);
    t.prompter.answerSave(std::nullopt);
    pick("actSavePicture");
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    const Message &ask = t.prompter.shown[0];
    EXPECT_EQ(ask.text, "The file already exists. Overwrite?");
    EXPECT_EQ(ask.title, "Cancel Program");
    EXPECT_EQ(ask.buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(t.prompter.saveDialogs.size(), 2u);
    QFile kept(path("old.png"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    kept.close();

    // The prompter's lists still hold the first round, so this round is judged by the file alone.
    t.prompter.answerSave(path("old.png"));
    t.prompter.answer(MessageAnswer::Yes);
    pick("actSavePicture");
    EXPECT_EQ(read(path("old.png")), expected());
}

TEST_F(GraphMenu, SavesAtASizeTheOperatorTypes)
{
    // The first text is no size, so it brings a message and the question again, now starting from
    // that text; the second one leads on to the save dialog.
    t.prompter.answerText(QStringLiteral("huge"));
    t.prompter.answerText(QStringLiteral("1600 x 840"));
    t.prompter.answerSave(path("big.png"));
    pick("actSavePictureSized");
    ASSERT_EQ(t.prompter.textQuestions.size(), 2u);
    EXPECT_EQ(t.prompter.textQuestions[0].title, "Picture Size");
    EXPECT_EQ(t.prompter.textQuestions[0].label, "Width x height in pixels:");
    EXPECT_EQ(t.prompter.textQuestions[0].initialText, "781 x 410") << "the screen's size";
    EXPECT_EQ(t.prompter.textQuestions[1].initialText, "huge") << "kept to be mended";
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    EXPECT_EQ(t.prompter.shown[0].text, "The size must be two whole numbers of pixels from 100 "
                                        "to 10000, as 1600 x 840.");
    EXPECT_EQ(t.prompter.shown[0].buttons, MessageButtons::Ok);
    const QImage saved = read(path("big.png"));
    EXPECT_EQ(saved.size(), QSize(1600, 840));
    // The reference comes from the window's own inspector, so this checks the way to the file, not
    // the layout at that size.
    EXPECT_EQ(saved, window->inspector().picture().image(QSize(1600, 840)));

    // Cancelled at the size: no save dialog.
    t.prompter.saveDialogs.clear();
    t.prompter.answerText(std::nullopt);
    pick("actSavePictureSized");
    EXPECT_TRUE(t.prompter.saveDialogs.empty());
}

// Scrolled to the start of a longer log in the 100% view, the SVG file holds the lines of
// what is shown as vectors and the labels as text, with the span of the samples shown.
TEST_F(GraphMenu, SavesAnSvgOfTheStretchShown)
{
    t.prompter.answer(MessageAnswer::Yes); // Save Data?
    window->cmdStart_Click();
    tick(700);
    window->cmdStart_Click();
    child<QRadioButton>("rangeOptions2")->click();
    child<QScrollBar>("HScroll1")->setValue(0);
    window->drawGraph();
    // Drops the Save Data? message, so that the check for no messages covers the saving alone.
    t.prompter.shown.clear();

    t.prompter.answerSave(path("zoomed"));
    pick("actSavePictureSvg");
    ASSERT_EQ(t.prompter.saveDialogs.size(), 1u);
    EXPECT_EQ(t.prompter.saveDialogs[0].filter, "SVG pictures (*.svg)");
    EXPECT_EQ(t.prompter.saveDialogs[0].initialName, "*.svg");
    EXPECT_TRUE(t.prompter.shown.empty());

    QFile file(path("zoomed.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray document = file.readAll();
    const Vantrel &log = window->sampleLog();
    // At 100% a sample takes one pixel, so the 626 pixels from the log's start hold samples 0 to
    // 625, and the span ends at 625 although the log runs to 699.
    const QString span = GraphReadout::stampText(log.getLogLine(0).aTimeStamp, t.services.locale) +
                         " – " +
                         GraphReadout::stampText(log.getLogLine(625).aTimeStamp, t.services.locale);
    QXmlStreamReader xml(document);
    QString title, description;
    QStringList texts;
    qint64 shapes = 0;
    QString viewBox;
    while (!xml.atEnd()) {
        // atEnd() is also true after a parse error, so the loop ends on damaged XML as well;
        // hasError() below tells the two apart.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Without an argument readElementText() raises an error on a child element, so title and
        // desc must hold plain text. A text element may keep its letters in children, hence
        // IncludeChildElements, and simplified() evens out the white space.
        const auto name = xml.name();
        if (name == QLatin1String("svg"))
            viewBox = xml.attributes().value("viewBox").toString();
        else if (name == QLatin1String("title"))
            title = xml.readElementText();
        else if (name == QLatin1String("desc"))
            description = xml.readElementText();
        else if (name == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        else if (name == QLatin1String("path") || name == QLatin1String("polyline") ||
                 name == QLatin1String("line"))
            ++shapes;
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(viewBox, "0 0 781 410");
    EXPECT_EQ(title, "Vantrel for channel 1");
    EXPECT_EQ(description, "Channel 1 (%LEL), " + span);
    EXPECT_TRUE(texts.contains("Vantrel for channel 1")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Channel 1 (%LEL)")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(span)) << texts.join('|').toStdString();
    // Only a lower bound, because the count cannot tell a graph line from any other path, polyline
    // or line element.
    EXPECT_GE(shapes, qint64(scr->picture().size())) << "a shape for every line";

    // Drawn back, it is the picture as a PNG of its size would be, to within the edges of
    // smoothed lines and letters.
    QSvgRenderer renderer(document);
    ASSERT_TRUE(renderer.isValid());
    QImage drawn(GraphPicture::kSize, QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so whatever the SVG leaves uncovered needs a known
    // colour.
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    const QImage png = window->inspector().picture().image(GraphPicture::kSize);
    qint64 apart = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            // The differences of the three channels are summed: 32 in each makes 96 and still
            // passes, 33 in each makes 99 and counts as apart.
            const QColor a = drawn.pixelColor(x, y), b = png.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                96)
                ++apart;
        }
    // For 781 x 410 pixels the bound is 320210 / 100 = 3202, about one pixel in a hundred.
    EXPECT_LT(apart, drawn.width() * drawn.height() / 100) << apart << " pixels apart";
}

TEST_F(GraphMenu, AFileThatCannotBeWrittenIsReported)
{
    // The folder is never created, so the write has to fail after the dialog has accepted the
    // name.
    t.prompter.answerSave(path("no such folder/trend.png"));
    pick("actSavePicture");
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith("Error: "))
        << t.prompter.shown[0].text.toStdString();
    // "Error: " has seven characters, so a longer text means that a reason follows it.
    EXPECT_GT(t.prompter.shown[0].text.size(), 7);
    EXPECT_EQ(t.prompter.shown[0].title, "Error message");
    EXPECT_FALSE(QFile::exists(path("no such folder/trend.png")));
}

} // namespace
