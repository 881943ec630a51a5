#include "WindowFixture.h"
#include "support/FaultFolders.h"

#include "core/IntervalSlider.h"
#include "windows/frmChannelSetup.h"
#include "windows/frmChannels.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>

namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);
const QString kRecordingRefusal =
    QStringLiteral("You cannot proceed. A channel is currently being recorded");

class ChannelsTest : public WindowFixture
{
protected:
    QSlider *slider() { return control<QSlider>(window, QStringLiteral("slider")); }
    QLabel *intervalLabel() { return control<QLabel>(window, QStringLiteral("lblInterval")); }
    QCheckBox *check(int i)
    {
        return control<QCheckBox>(window, QStringLiteral("chkChannels%1").arg(i));
    }
    QPushButton *button(const QString &name) { return control<QPushButton>(window, name); }
    QLineEdit *setupBox(const char *name)
    {
        return control<QLineEdit>(window.channelSetup(), QLatin1String(name));
    }
    void clickInSetup(const char *name)
    {
        control<QPushButton>(window.channelSetup(), QLatin1String(name))->click();
    }

    // Puts a channel's parameters apart from every default, so a value taken from the
    // wrong place shows.
    void setUpChannel(channel &ch)
    {
        ch.setResistance(250);
        ch.setMaxVoltage(3.3);
        ch.setUnit(QStringLiteral("ppm"));
        ch.setMinRange(-10);
        ch.setMaxRange(1000);
        ch.setHideVariations(true);
    }

    frmChannels window{t.shared, t.services, &area};
};

TEST_F(ChannelsTest, HasItsCaptionsAndControlsInPlace)
{
    window.showChild();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vantrel Main Preferences"));
    EXPECT_EQ(window.size(), QSize(423, 315));
    ASSERT_NE(window.subWindow(), nullptr);
    EXPECT_EQ(window.subWindow()->mdiArea(), &area);
    const Qt::WindowFlags flags = window.subWindow()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(check(0)->text(), QStringLiteral("Channel 1"));
    EXPECT_EQ(check(1)->text(), QStringLiteral("Channel 2"));
    EXPECT_EQ(button(QStringLiteral("mnuConfig0"))->text(), QStringLiteral("Cfg"));
    EXPECT_EQ(button(QStringLiteral("mnuConfig1"))->text(), QStringLiteral("Cfg"));
    EXPECT_EQ(button(QStringLiteral("cmdApply"))->text(), QStringLiteral("&Close"));
    EXPECT_EQ(slider()->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider()->minimum(), 0);
    EXPECT_EQ(slider()->maximum(), 3000);
    EXPECT_EQ(slider()->singleStep(), 25);
    EXPECT_EQ(slider()->pageStep(), 500);
    const QFont font = intervalLabel()->font();
    EXPECT_EQ(font.families().value(0), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(font.pointSizeF(), 13.5);
    EXPECT_TRUE(font.bold());

    // By index the captions are 0.5 5 1 10 30 0.1; on screen they read in ascending order.
    const QStringList byIndex = {"0.5", "5", "1", "10", "30", "0.1"};
    std::vector<QPushButton *> presets;
    for (int i = 0; i < 6; ++i) {
        presets.push_back(button(QStringLiteral("cmdSet%1").arg(i)));
        EXPECT_EQ(presets.back()->text(), byIndex[i]);
    }
    std::sort(presets.begin(), presets.end(),
              [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    QStringList leftToRight;
    for (QPushButton *b : presets)
        leftToRight << b->text();
    EXPECT_EQ(leftToRight, QStringList({"0.1", "0.5", "1", "5", "10", "30"}));
}

TEST_F(ChannelsTest, LabelAndToolTipShowTheIntervalInSeconds)
{
    struct Case
    {
        int position;
        const char *inC;
        const char *inGerman;
    };
    const Case cases[] = {
        {0, "0 seconds", "0 seconds"},         {10, "0.1 seconds", "0,1 seconds"},
        {50, "0.5 seconds", "0,5 seconds"},    {100, "1 second", "1 second"},
        {125, "1.25 seconds", "1,25 seconds"}, {200, "2 seconds", "2 seconds"},
        {3000, "30 seconds", "30 seconds"},    {1, "0.01 seconds", "0,01 seconds"},
    };
    window.showChild();
    for (const QLocale &locale : {QLocale::c(), kGerman}) {
        t.services.locale = locale;
        for (const Case &c : cases) {
            slider()->setValue(c.position == 0 ? 1 : 0); // make each case a change
            slider()->setValue(c.position);
            const QString expected = QLatin1String(locale == kGerman ? c.inGerman : c.inC);
            EXPECT_EQ(intervalLabel()->text(), expected) << c.position;
            EXPECT_EQ(slider()->toolTip(), expected) << c.position;
        }
    }
}

TEST_F(ChannelsTest, ArrowAndPageKeysMoveTheSliderByAQuarterAndFiveSeconds)
{
    window.showChild();
    ASSERT_EQ(slider()->value(), 100);
    QTest::keyClick(slider(), Qt::Key_Right);
    EXPECT_EQ(intervalLabel()->text(), QStringLiteral("1.25 seconds"));
    QTest::keyClick(slider(), Qt::Key_PageUp);
    EXPECT_EQ(intervalLabel()->text(), QStringLiteral("6.25 seconds"));
    QTest::keyClick(slider(), Qt::Key_Home);
    EXPECT_EQ(intervalLabel()->text(), QStringLiteral("0 seconds"));
}

TEST_F(ChannelsTest, PresetButtonsAreDecidedByTheirCaptions)
{
    const std::pair<int, int> cases[] = {{5, 10},  {0, 50},   {2, 100},
                                         {1, 500}, {3, 1000}, {4, 3000}};
    for (const QLocale &locale : {QLocale::c(), kGerman}) {
        t.services.locale = locale;
        window.showChild();
        for (const auto &[index, position] : cases) {
            button(QStringLiteral("cmdSet%1").arg(index))->click();
            EXPECT_EQ(slider()->value(), position) << index;
            EXPECT_EQ(intervalLabel()->text(), intervalCaption(position, locale));
        }
        button(QStringLiteral("cmdSet0"))->click();
        EXPECT_EQ(intervalLabel()->text(), locale == kGerman ? QStringLiteral("0,5 seconds")
                                                             : QStringLiteral("0.5 seconds"));
        window.closeChild();
    }
}

TEST_F(ChannelsTest, LoadingPutsTheSliderAtTheStoredInterval)
{
    const std::pair<const char *, int> stored[] = {
        {"1000", 100},   {"1005", 100},   {"1015", 102},   {"0", 0},
        {"30000", 3000}, {"30010", 3000}, {"32767", 3000}, {"25", 2},
    };
    for (const auto &[text, position] : stored) {
        t.store.saveSetting(QStringLiteral("Interval"), QLatin1String(text));
        t.startUpModel();
        window.showChild();
        EXPECT_EQ(slider()->value(), position) << text;
        EXPECT_EQ(intervalLabel()->text(), intervalCaption(position, t.services.locale)) << text;
        window.closeChild();
    }
    // Only a negative interval in the settings themselves can lie below the slider.
    t.shared.settings.setInterval(-20);
    window.showChild();
    EXPECT_EQ(slider()->value(), 0);
    EXPECT_EQ(intervalLabel()->text(), QStringLiteral("0 seconds"));
}

TEST_F(ChannelsTest, CheckBoxesStartFromTheActiveFlagsAtEachLoading)
{
    t.shared.settings.deActivateChannel(1);
    window.showChild();
    EXPECT_TRUE(check(0)->isChecked());
    EXPECT_FALSE(check(1)->isChecked());
    ASSERT_TRUE(window.closeChild());

    t.shared.settings.activateChannel(1);
    t.shared.settings.deActivateChannel(0);
    window.showChild();
    EXPECT_FALSE(check(0)->isChecked());
    EXPECT_TRUE(check(1)->isChecked());
}

TEST_F(ChannelsTest, CloseRefusesWhileEitherChannelRecords)
{
    for (int recording : {0, 1}) {
        t.prompter.shown.clear();
        window.showChild();
        const qint16 intervalBefore = t.shared.settings.getInterval();
        const QStringList storedBefore = storedKeys();
        const QString storedIntervalBefore = stored(QStringLiteral("Interval"));
        t.shared.channels[std::size_t(recording)]->setIsRecording(true);
        button(QStringLiteral("cmdSet5"))->click();
        check(1)->setChecked(false);
        button(QStringLiteral("cmdApply"))->click();

        ASSERT_EQ(t.prompter.shown.size(), 1u);
        const Message &m = t.prompter.shown.front();
        EXPECT_EQ(m.text, kRecordingRefusal);
        EXPECT_EQ(m.icon, MessageIcon::Information);
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
        EXPECT_TRUE(m.title.isEmpty()); // the application's title
        EXPECT_TRUE(window.isLoaded());
        EXPECT_TRUE(window.subWindow()->isVisible());
        EXPECT_EQ(slider()->value(), 10);
        EXPECT_EQ(t.shared.settings.getInterval(), intervalBefore);
        EXPECT_TRUE(t.shared.settings.getChannelStatus(1));
        EXPECT_EQ(storedKeys(), storedBefore);
        EXPECT_EQ(stored(QStringLiteral("Interval")), storedIntervalBefore);

        // Once the recording stopped, the same press goes through.
        t.shared.channels[std::size_t(recording)]->setIsRecording(false);
        button(QStringLiteral("cmdApply"))->click();
        EXPECT_FALSE(window.isLoaded());
        EXPECT_EQ(t.shared.settings.getInterval(), 100);
        EXPECT_EQ(stored(QStringLiteral("Interval")), QStringLiteral("100"));
        t.startUpModel();
    }
}

TEST_F(ChannelsTest, CloseSetsAndStoresTheIntervalAndSetsTheActiveFlagsOnly)
{
    struct Case
    {
        int position;
        bool channel1;
        bool channel2;
        const char *stored;
    };
    const Case cases[] = {
        {50, true, false, "500"}, {0, false, true, "0"}, {3000, true, true, "30000"}};
    for (const Case &c : cases) {
        t.startUpModel();
        window.showChild();
        slider()->setValue(c.position);
        check(0)->setChecked(c.channel1);
        check(1)->setChecked(c.channel2);
        button(QStringLiteral("cmdApply"))->click();

        EXPECT_FALSE(window.isLoaded()) << c.position;
        EXPECT_FALSE(window.subWindow()->isVisible());
        EXPECT_EQ(t.shared.settings.getInterval(), c.position * 10);
        EXPECT_EQ(t.shared.settings.getChannelStatus(0), c.channel1);
        EXPECT_EQ(t.shared.settings.getChannelStatus(1), c.channel2);
        EXPECT_EQ(stored(QStringLiteral("Interval")), QLatin1String(c.stored));
        EXPECT_EQ(storedKeys(), QStringList({"Settings/Interval"}));
        EXPECT_TRUE(t.prompter.shown.empty());
    }
}

TEST_F(ChannelsTest, CloseBoxDiscardsTheSliderAndTheCheckBoxes)
{
    window.showChild();
    slider()->setValue(50);
    check(0)->setChecked(false);
    EXPECT_TRUE(window.closeChild());
    EXPECT_FALSE(window.isLoaded());
    EXPECT_EQ(t.shared.settings.getInterval(), 1000);
    EXPECT_TRUE(t.shared.settings.getChannelStatus(0));
    EXPECT_TRUE(storedKeys().isEmpty());

    window.showChild(); // loads afresh
    EXPECT_EQ(slider()->value(), 100);
    EXPECT_TRUE(check(0)->isChecked());
}

TEST_F(ChannelsTest, CfgShowsTheChannelWithFiveVoltsAndCancelChangesNothing)
{
    setUpChannel(t.channel1());
    window.showChild();
    frmChannelSetup *setup = &window.channelSetup();
    EXPECT_TRUE(setup->isWindow());
    EXPECT_EQ(area.subWindowList().size(), 1); // the dialog is no child window

    duringModal(*setup, [&] {
        EXPECT_EQ(setupBox("inpResistance")->text(), QStringLiteral("250"));
        EXPECT_EQ(setupBox("inpADValue")->text(), QStringLiteral("5"));
        EXPECT_EQ(setupBox("inpUnit")->text(), QStringLiteral("ppm"));
        EXPECT_EQ(setupBox("inpStartRange")->text(), QStringLiteral("-10"));
        EXPECT_EQ(setupBox("inpStopRange")->text(), QStringLiteral("1000"));
        EXPECT_TRUE(control<QCheckBox>(*setup, QStringLiteral("chkHideVariations"))->isChecked());
        setupBox("inpUnit")->setText(QStringLiteral("ppb"));
        setupBox("inpResistance")->setText(QStringLiteral("100"));
        clickInSetup("cmdCancel");
    });
    button(QStringLiteral("mnuConfig1"))->click();

    EXPECT_EQ(&window.channelSetup(), setup); // created once
    EXPECT_FALSE(setup->isVisible());
    const channel &ch = t.channel1();
    EXPECT_EQ(ch.getResistance(), 250);
    EXPECT_EQ(ch.getMaxVoltage(), 3.3);
    EXPECT_EQ(ch.getUnit(), QStringLiteral("ppm"));
    EXPECT_EQ(ch.getMinRange(), -10);
    EXPECT_EQ(ch.getMaxRange(), 1000);
    EXPECT_TRUE(ch.isHideVariationsIsEnabled());
    EXPECT_TRUE(storedKeys().isEmpty());
}

TEST_F(ChannelsTest, CfgApplyTakesOverAndStoresThatChannelAtOnce)
{
    t.channel1().setMaxVoltage(3.3); // never taken from the dialog's 5 V
    window.showChild();
    duringModal(window.channelSetup(), [&] {
        setupBox("inpResistance")->setText(QStringLiteral("250 ohm"));
        setupBox("inpUnit")->setText(QStringLiteral("ppm"));
        setupBox("inpStopRange")->setText(QStringLiteral("1000"));
        control<QCheckBox>(window.channelSetup(), QStringLiteral("chkHideVariations"))->click();
        clickInSetup("cmdApply");
    });
    button(QStringLiteral("mnuConfig1"))->click();

    const channel &ch = t.channel1();
    EXPECT_EQ(ch.getResistance(), 250);
    EXPECT_EQ(ch.getMaxVoltage(), 3.3);
    EXPECT_EQ(ch.getUnit(), QStringLiteral("ppm"));
    EXPECT_EQ(ch.getMinRange(), 0);
    EXPECT_EQ(ch.getMaxRange(), 1000);
    EXPECT_TRUE(ch.isHideVariationsIsEnabled());
    EXPECT_EQ(t.channel0().getUnit(), QStringLiteral("%LEL"));

    // Stored even though the window is then closed by its close box.
    EXPECT_TRUE(window.closeChild());
    EXPECT_EQ(storedKeys(), QStringList({"Settings/Maxvoltage1", "Settings/Resistance1",
                                         "Settings/Unit1", "Settings/hideVariations1",
                                         "Settings/maxRange1", "Settings/minRange1"}));
    EXPECT_EQ(stored(QStringLiteral("Resistance1")), QStringLiteral("250"));
    EXPECT_EQ(stored(QStringLiteral("Maxvoltage1")), QStringLiteral("3.3"));
    EXPECT_EQ(stored(QStringLiteral("hideVariations1")), QStringLiteral("True"));
    EXPECT_EQ(stored(QStringLiteral("Unit1")), QStringLiteral("ppm"));
    EXPECT_EQ(stored(QStringLiteral("minRange1")), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("maxRange1")), QStringLiteral("1000"));
    EXPECT_EQ(t.shared.settings.getInterval(), 1000);
}

TEST_F(ChannelsTest, AStoreThatCannotBeWrittenIsSaidAndTheSettingsStillApply)
{
    const QString folder = t.dir.filePath(QStringLiteral("locked"));
    ReadOnlyFolder locked(folder);
    if (!locked.made())
        GTEST_SKIP() << "no folder can be made unwritable here";
    SettingsStore store(folder + QStringLiteral("/store.ini"));
    Services lockedServices = t.services;
    lockedServices.store = &store;
    frmChannels prefs(t.shared, lockedServices, &area);
    prefs.showChild();

    duringModal(prefs.channelSetup(), [&] {
        control<QLineEdit>(prefs.channelSetup(), QStringLiteral("inpUnit"))->setText("ppm");
        control<QPushButton>(prefs.channelSetup(), QStringLiteral("cmdApply"))->click();
    });
    control<QPushButton>(prefs, QStringLiteral("mnuConfig0"))->click();
    EXPECT_EQ(t.channel0().getUnit(), QStringLiteral("ppm"));

    control<QSlider>(prefs, QStringLiteral("slider"))->setValue(50);
    control<QPushButton>(prefs, QStringLiteral("cmdApply"))->click();
    EXPECT_EQ(t.shared.settings.getInterval(), 500);
    EXPECT_FALSE(prefs.isLoaded());

    ASSERT_EQ(t.prompter.shown.size(), 2u);
    EXPECT_EQ(t.prompter.shown[0].text, QStringLiteral("The settings of channel 1 could not be "
                                                       "stored. They apply until Vantrel ends."));
    EXPECT_EQ(t.prompter.shown[1].text, QStringLiteral("The sampling interval could not be "
                                                       "stored. It applies until Vantrel ends."));
    EXPECT_EQ(t.prompter.shown[1].icon, MessageIcon::Information);
}

TEST_F(ChannelsTest, CfgLeftByTheCloseBoxOrARefusedResistanceChangesNothing)
{
    window.showChild();
    duringModal(window.channelSetup(), [&] {
        setupBox("inpResistance")->clear();
        setupBox("inpUnit")->clear();
        setupBox("inpStopRange")->clear();
        window.channelSetup().close();
    });
    button(QStringLiteral("mnuConfig0"))->click();

    duringModal(window.channelSetup(), [&] {
        setupBox("inpResistance")->setText(QStringLiteral("0"));
        clickInSetup("cmdApply");
        EXPECT_TRUE(window.channelSetup().isVisible());
        clickInSetup("cmdCancel");
    });
    button(QStringLiteral("mnuConfig0"))->click();

    EXPECT_EQ(t.prompter.shown.size(), 1u);
    const channel &ch = t.channel0();
    EXPECT_EQ(ch.getResistance(), 225);
    EXPECT_EQ(ch.getUnit(), QStringLiteral("%LEL"));
    EXPECT_EQ(ch.getMaxRange(), 100);
    EXPECT_TRUE(storedKeys().isEmpty());
}

TEST_F(ChannelsTest, CfgApplyWithoutEditsKeepsFractionsInACommaLocale)
{
    t.services.locale = kGerman;
    t.channel0().setMinRange(0.5);
    t.channel0().setMaxRange(12.5);
    window.showChild();
    duringModal(window.channelSetup(), [&] {
        EXPECT_EQ(setupBox("inpStopRange")->text(), QStringLiteral("12,5"));
        clickInSetup("cmdApply");
    });
    button(QStringLiteral("mnuConfig0"))->click();

    EXPECT_EQ(t.channel0().getMinRange(), 0.5);
    EXPECT_EQ(t.channel0().getMaxRange(), 12.5);
    EXPECT_EQ(stored(QStringLiteral("minRange0")), QStringLiteral("0,5"));
    EXPECT_EQ(stored(QStringLiteral("maxRange0")), QStringLiteral("12,5"));
}

} // namespace
