#include "RecorderFixture.h"

#include "model/DateForm.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>

namespace {

class RecorderWindow : public RecorderFixture
{
protected:
    QPushButton *button(const char *name) { return child<QPushButton>(name); }
    QString status() { return child<QStatusBar>("StatusBar1")->currentMessage(); }
    QLabel *info() { return child<QLabel>("lblInfo"); }
    const std::vector<DrawnLine> &picture() { return child<GraphSurface>("SCR")->picture(); }

    // One row of the window's state table.
    void expectState(const char *startCaption, bool reset, bool save, bool close, bool recording)
    {
        EXPECT_EQ(button("cmdStart")->text(), QLatin1String(startCaption));
        EXPECT_EQ(button("cmdClearDatalog")->isEnabled(), reset);
        EXPECT_EQ(button("cmdSaveDatalog")->isEnabled(), save);
        EXPECT_EQ(button("cmdExit")->isEnabled(), close);
        EXPECT_EQ(window->isRecording(), recording);
        EXPECT_EQ(t.channel0().getIsRecording(), recording);
    }

    // The controls as a freshly loaded window has them.
    void expectInitialControls()
    {
        EXPECT_FALSE(child<QCheckBox>("chkAutoScale")->isChecked());
        for (const char *name : {"chkGridLines", "chkShowData", "chkErrors", "chkEnableGraph"})
            EXPECT_TRUE(child<QCheckBox>(name)->isChecked()) << name;
        EXPECT_FALSE(child<QRadioButton>("rangeOptions0")->isChecked());
        EXPECT_TRUE(child<QRadioButton>("rangeOptions1")->isChecked());
        EXPECT_EQ(child<QRadioButton>("rangeOptions1")->text(), "View last 624 items");
        EXPECT_TRUE(child<QRadioButton>("rangeOptions2")->isEnabled());
        EXPECT_FALSE(child<QRadioButton>("rangeOptions2")->isChecked());
        EXPECT_FALSE(child<QScrollBar>("HScroll1")->isEnabled());
        expectState("&Record", true, false, true, false);
        EXPECT_EQ(status(), QString());
        EXPECT_FALSE(info()->isHidden());
        EXPECT_EQ(info()->text(), QString());
        EXPECT_EQ(picture(), TrendGraph::firstDraw(true));
        EXPECT_EQ(window->sampleLog().getUBound(), 0);
    }
};

TEST_F(RecorderWindow, ControlsSitAtTheirPlacesWithTheirCaptions)
{
    EXPECT_EQ(window->windowTitle(), "Channel Recorder - Channel 0");
    EXPECT_EQ(window->size(), QSize(797, 565));
    struct Place
    {
        const char *name;
        QRect rect; // relative to the window's client area
        const char *caption;
    };
    // Frames at (7,441), (273,441) and (448,441) hold the controls below them.
    const Place places[] = {
        {"SCR", {7, 7, 785, 414}, nullptr},
        {"HScroll1", {7, 420, 785, 18}, nullptr},
        {"chkAutoScale", {7 + 14, 441 + 21, 106, 22}, "Autoscale Values"},
        {"chkGridLines", {7 + 14, 441 + 42, 106, 22}, "Grid Lines"},
        {"chkShowData", {7 + 14, 441 + 63, 106, 22}, "Show Data"},
        {"chkErrors", {7 + 154, 441 + 21, 85, 22}, "Errors in red"},
        {"chkEnableGraph", {7 + 154, 441 + 49, 92, 15}, "Enable Graph"},
        {"rangeOptions0", {273 + 14, 441 + 21, 106, 22}, "Full Range View"},
        {"rangeOptions1", {273 + 14, 441 + 42, 127, 22}, "View last 624 items"},
        {"rangeOptions2", {273 + 14, 441 + 63, 127, 22}, "View 100% (scrollbar)"},
        {"cmdClearDatalog", {448 + 84, 441 + 14, 120, 29}, "&Reset Datalog"},
        {"cmdSaveDatalog", {448 + 84, 441 + 49, 120, 29}, "&Save Datalog"},
        {"cmdStart", {448 + 210, 441 + 14, 120, 29}, "&Record"},
        {"cmdExit", {448 + 210, 441 + 49, 120, 29}, "&Close Window"},
        {"StatusBar1", {0, 565 - 29, 797, 29}, nullptr},
    };
    window->startShowing(0);
    for (const Place &p : places) {
        QWidget *w = child<QWidget>(p.name);
        ASSERT_NE(w, nullptr);
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_EQ(inWindow, p.rect) << p.name;
        if (p.caption) {
            EXPECT_EQ(w->property("text").toString(), QLatin1String(p.caption)) << p.name;
        }
    }
    // lblInfo lies at (427, 0) of the surface's client area.
    auto *scr = child<GraphSurface>("SCR");
    EXPECT_EQ(scr->contentsRect().size(), QSize(781, 410));
    EXPECT_EQ(info()->geometry(),
              QRect(scr->contentsRect().topLeft() + QPoint(427, 0), QSize(344, 22)));
    EXPECT_EQ(info()->palette().color(QPalette::WindowText), QColor(255, 255, 192));
    EXPECT_TRUE(info()->alignment() & Qt::AlignRight);
    EXPECT_TRUE(info()->font().bold());
    EXPECT_TRUE(info()->font().italic());
    EXPECT_DOUBLE_EQ(info()->font().pointSizeF(), 9.75);

    // A white crosshair, two lines two pixels thick across 26 x 26, hot spot where they cross.
    const QCursor cursor = scr->cursor();
    const QImage cross = cursor.pixmap().toImage();
    ASSERT_EQ(cross.size(), QSize(26, 26));
    EXPECT_EQ(cursor.hotSpot(), QPoint(12, 12));
    for (int i = 0; i < 26; ++i) {
        for (const int across : {12, 13}) {
            EXPECT_EQ(cross.pixel(i, across), 0xffffffff) << i;
            EXPECT_EQ(cross.pixel(across, i), 0xffffffff) << i;
        }
    }
    EXPECT_EQ(qAlpha(cross.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(cross.pixel(11, 11)), 0);
    EXPECT_EQ(qAlpha(cross.pixel(14, 14)), 0);
}

TEST_F(RecorderWindow, OpensAsTheRecorderOfItsChannel)
{
    for (const qint16 channel : {0, 1}) {
        window->startShowing(channel);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel for channel %1").arg(channel + 1));
        EXPECT_EQ(window->channelIndex(), channel);
        expectInitialControls();
    }
    EXPECT_TRUE(t.prompter.shown.empty());
}

TEST_F(RecorderWindow, RecordsOneSamplePerTickUntilStopped)
{
    window->startShowing(0);
    window->cmdStart_Click();
    EXPECT_TRUE(t.prompter.shown.empty()); // an empty log is not asked about
    expectState("&Stop", false, false, false, true);

    const QDateTime first = t.clock;
    tick(3, 138);
    EXPECT_EQ(status(), "3 samples taken");
    EXPECT_EQ(info()->text(), "12 mA (50 %LEL)");
    ASSERT_EQ(window->sampleLog().getUBound(), 3);
    const LogLine line = window->sampleLog().getLogLine(0);
    EXPECT_DOUBLE_EQ(line.aTimeStamp, toOleDate(first));
    EXPECT_EQ(line.aBinaryValue, 138);
    EXPECT_EQ(line.aAnalogvalue, 12);
    EXPECT_EQ(line.aRealValue, 50);
    EXPECT_EQ(line.aUnit, "%LEL");

    window->cmdStart_Click();
    expectState("&Start", true, true, true, false);
    const auto pictureAfterStop = picture();
    tick(2); // not recording: nothing changes
    EXPECT_EQ(window->sampleLog().getUBound(), 3);
    EXPECT_EQ(status(), "3 samples taken");
    EXPECT_EQ(picture(), pictureAfterStop);
}

TEST_F(RecorderWindow, StatusCountsEveryTickWithoutASingularForm)
{
    window->startShowing(0);
    window->cmdStart_Click();
    for (int n = 1; n <= 10; ++n) {
        tick(1);
        EXPECT_EQ(status(), QStringLiteral("%1 samples taken").arg(n));
    }
}

TEST_F(RecorderWindow, InformationLineUsesTheLocaleAndFollowsShowData)
{
    t.services.locale = QLocale(QLocale::German, QLocale::Germany);
    window->startShowing(0);
    window->cmdStart_Click();
    tick(1, 128);
    EXPECT_EQ(info()->text(), "11,2 mA (45 %LEL)");

    auto *showData = child<QCheckBox>("chkShowData");
    showData->click();
    EXPECT_TRUE(info()->isHidden());
    tick(1, 138);
    EXPECT_EQ(info()->text(), "11,2 mA (45 %LEL)"); // no longer updated
    showData->click();
    EXPECT_FALSE(info()->isHidden());
    EXPECT_EQ(info()->text(), "11,2 mA (45 %LEL)");
    tick(1, 138);
    EXPECT_EQ(info()->text(), "12 mA (50 %LEL)");
}

TEST_F(RecorderWindow, RecordOverSamplesAsksFirst)
{
    struct Case
    {
        MessageAnswer answer;
        bool starts;
    };
    for (const Case c : {Case{MessageAnswer::No, false}, Case{MessageAnswer::Cancel, false},
                         Case{MessageAnswer::Yes, true}}) {
        window->startShowing(0);
        recordAndStop(2);
        t.prompter.shown.clear();
        t.prompter.answer(c.answer);
        window->cmdStart_Click();
        ASSERT_EQ(t.prompter.shown.size(), 1u);
        const Message &m = t.prompter.shown[0];
        EXPECT_EQ(m.text, "Vantrel contains some data. The data will be erased if you don't "
                          "save it first. Continue anyway?");
        EXPECT_EQ(m.title, "Save Data?");
        EXPECT_EQ(m.buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(m.icon, MessageIcon::None);
        if (c.starts) {
            expectState("&Stop", false, false, false, true);
            EXPECT_EQ(window->sampleLog().getUBound(), 0);
            window->cmdStart_Click();
        } else {
            expectState("&Start", true, true, true, false);
            EXPECT_EQ(window->sampleLog().getUBound(), 2);
        }
        EXPECT_TRUE(window->closeChild()); // the next case starts from a fresh window
    }
}

TEST_F(RecorderWindow, StopBeforeTheFirstTickLeavesAnEmptyLogToSave)
{
    window->startShowing(0);
    window->cmdStart_Click();
    window->cmdStart_Click();
    expectState("&Start", true, true, true, false);
    EXPECT_EQ(window->sampleLog().getUBound(), 0);
    window->cmdExit_Click(); // empty: closes at once
    EXPECT_FALSE(window->isLoaded());
    EXPECT_TRUE(t.prompter.shown.empty());
}

TEST_F(RecorderWindow, CloseWindowAsksOnlyWhenTheLogHoldsSamples)
{
    struct Case
    {
        int samples;
        bool reset;
        std::optional<MessageAnswer> answer; // none: no question expected
        bool closes;
    };
    const Case cases[] = {
        {0, false, std::nullopt, true},           {2, true, std::nullopt, true},
        {2, false, MessageAnswer::Yes, true},     {2, false, MessageAnswer::No, false},
        {2, false, MessageAnswer::Cancel, false},
    };
    for (const Case &c : cases) {
        window->startShowing(0);
        if (c.samples)
            recordAndStop(c.samples);
        if (c.reset) {
            t.prompter.answer(MessageAnswer::Yes);
            window->cmdClearDatalog_Click();
        }
        t.prompter.shown.clear();
        if (c.answer)
            t.prompter.answer(*c.answer);
        window->cmdExit_Click();
        EXPECT_EQ(t.prompter.shown.size(), c.answer ? 1u : 0u) << c.samples;
        if (c.answer) {
            EXPECT_EQ(t.prompter.shown[0].title, "Save Data?");
        }
        EXPECT_EQ(window->isLoaded(), !c.closes);
        EXPECT_EQ(window->subWindow()->isHidden(), c.closes);
        if (window->isLoaded()) {
            EXPECT_TRUE(window->closeChild()); // the close box does not ask
        }
    }
}

TEST_F(RecorderWindow, CloseBoxIsRefusedWhileRecordingAndNeverAsks)
{
    area.show();
    window->startShowing(0);
    window->cmdStart_Click();
    tick(2);
    EXPECT_FALSE(window->closeChild());
    EXPECT_TRUE(window->isLoaded());
    EXPECT_TRUE(window->subWindow()->isVisible());
    tick(1);
    EXPECT_EQ(window->sampleLog().getUBound(), 3); // still recording

    window->cmdStart_Click();
    EXPECT_TRUE(window->closeChild()); // samples in the log, yet no question
    EXPECT_FALSE(window->isLoaded());
    EXPECT_TRUE(t.prompter.shown.empty());
}

TEST_F(RecorderWindow, ResetEmptiesTheLogButLeavesTheDisplay)
{
    window->startShowing(0);
    recordAndStop(3);
    const auto shownPicture = picture();
    for (const MessageAnswer a : {MessageAnswer::No, MessageAnswer::Cancel, MessageAnswer::Yes}) {
        t.prompter.answer(a);
        window->cmdClearDatalog_Click();
        EXPECT_EQ(window->sampleLog().getUBound(), a == MessageAnswer::Yes ? 0 : 3);
    }
    ASSERT_EQ(t.prompter.shown.size(), 3u);
    EXPECT_EQ(t.prompter.shown[0].text, "Are you sure you want to clear the vantrel?");
    EXPECT_EQ(t.prompter.shown[0].title, "Clear vantrel?");
    EXPECT_EQ(t.prompter.shown[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::None);
    EXPECT_EQ(status(), "3 samples taken");
    EXPECT_EQ(picture(), shownPicture);
    expectState("&Start", true, true, true, false);

    t.prompter.answer(MessageAnswer::Yes); // asked also on an empty log
    window->cmdClearDatalog_Click();
    EXPECT_EQ(t.prompter.shown.size(), 4u);
}

TEST_F(RecorderWindow, AFailingConversionAppendsNothing)
{
    window->startShowing(0);
    window->cmdStart_Click();
    tick(2);
    const auto shownPicture = picture();
    const QString shownInfo = info()->text();
    t.channel0().setResistance(0);
    EXPECT_THROW(ChannelRecording::sampleOf(t.channel0(), 46377.5), ConversionError);
    EXPECT_NO_THROW(t.engine.sampleTimer_Timer()); // the tick goes on
    EXPECT_EQ(window->sampleLog().getUBound(), 2);
    EXPECT_EQ(status(), "2 samples taken");
    EXPECT_EQ(picture(), shownPicture);
    EXPECT_EQ(info()->text(), shownInfo);
}

TEST_F(RecorderWindow, ShowingAClosedWindowReloadsItInItsInitialState)
{
    window->startShowing(1);
    for (const char *name :
         {"chkAutoScale", "chkGridLines", "chkShowData", "chkErrors", "chkEnableGraph"})
        child<QCheckBox>(name)->click();
    child<QRadioButton>("rangeOptions0")->click();
    t.shared.channels[1]->setValue(200);
    window->cmdStart_Click();
    t.engine.sampleTimer_Timer();
    window->cmdStart_Click();
    EXPECT_TRUE(window->closeChild());

    window->startShowing(1);
    EXPECT_EQ(window->windowTitle(), "Vantrel for channel 2");
    expectInitialControls();
    EXPECT_EQ(t.shared.channels[1]->getIsRecording(), false);
}

TEST_F(RecorderWindow, OptionsChangedWhileStoppedWaitForTheNextTick)
{
    window->startShowing(0);
    window->cmdStart_Click();
    tick(3);
    window->cmdStart_Click();
    const auto shownPicture = picture();
    child<QCheckBox>("chkGridLines")->click();
    child<QRadioButton>("rangeOptions0")->click();
    EXPECT_EQ(picture(), shownPicture);
}

} // namespace
