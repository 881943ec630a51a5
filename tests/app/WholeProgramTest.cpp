// The main window with the real recorder windows: what an operator does from the menus.
#include "MainScreenFixture.h"
#include "app/frmSimulator.h"
#include "model/Vantrel.h"
#include "recorder/frmRecorder.h"

#include <QMdiArea>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

namespace {

class WholeProgram : public MainScreenTest
{
protected:
    void SetUp() override
    {
        make([this](QMdiArea *area) -> RecorderSlot * {
            auto *r = new frmRecorder(tc.engine, tc.services, area);
            real.push_back(r);
            return r;
        });
        window->Form_Load();
        tc.engine.settle(); // no card: said at the start, not amid the ticks
    }
    std::vector<frmRecorder *> real;
};

TEST_F(WholeProgram, RecordsTheSimulatedChannelAtEveryTick)
{
    trigger("mnuSimulator");
    window->simulator()->findChild<QSlider *>("Slider1_0")->setValue(128);
    trigger("mnuChannel0");
    ASSERT_EQ(real.size(), 1u);
    frmRecorder &rec = *real[0];
    EXPECT_EQ(rec.windowTitle(), "Vantrel for channel 1");
    rec.findChild<QPushButton *>("cmdStart")->click();
    EXPECT_TRUE(channel0().getIsRecording());

    for (int i = 0; i < 3; ++i)
        window->sampleTimer_Timer();
    EXPECT_EQ(rec.findChild<QStatusBar *>("StatusBar1")->currentMessage(), "3 samples taken");
    ASSERT_EQ(rec.sampleLog().getUBound(), 3);
    EXPECT_EQ(rec.sampleLog().getWaarde(2), 128);
    EXPECT_EQ(rec.sampleLog().getAnalogValue(2), 11.2);
    EXPECT_EQ(window->panelText(2), "CH1=128");

    // While recording neither the main window nor the recorder closes.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(rec.isLoaded());

    rec.findChild<QPushButton *>("cmdStart")->click(); // stop
    trigger("mnuSimulator");                           // simulator off: it may close now
    EXPECT_TRUE(window->close());
}

TEST_F(WholeProgram, AChannelThatCannotConvertRecordsNothingAndTheOtherGoesOn)
{
    trigger("mnuChannel0");
    trigger("mnuChannel1");
    ASSERT_EQ(real.size(), 2u);
    channel0().setResistance(0);
    for (frmRecorder *r : real)
        r->findChild<QPushButton *>("cmdStart")->click();
    window->sampleTimer_Timer();
    window->sampleTimer_Timer();
    EXPECT_EQ(real[0]->sampleLog().getUBound(), 0);
    EXPECT_EQ(real[1]->sampleLog().getUBound(), 2);
    EXPECT_EQ(window->panelText(2), "CH1=0");
}

} // namespace
