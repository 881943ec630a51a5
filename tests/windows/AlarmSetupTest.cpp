/*
 * Drives the alarm setup dialog through its named controls and checks what reaches the engine, the
 * settings store and the prompter. Activate() does not return until the dialog closes, so each
 * test first hands duringModal the actions to run while it is up and checks the lasting results
 * after Activate(). Entries travel from text boxes through the locale to a ChannelAlarmSetup,
 * which the engine holds per channel and the store keeps for the next start. The last test calls
 * fill() instead, as the text on the readings needs no modal loop.
 */
#include "WindowFixture.h"
#include "support/FaultFolders.h"

#include "windows/frmAlarmSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Dir = AlarmLevel::Direction;

// Writes a decimal comma, so a number formatted or read without regard to the locale shows up as a
// difference.
const QLocale kGerman(QLocale::German, QLocale::Germany);
// NE43 on the default channel (225 ohm, 5 V).
const QString kNe43AtDefaults =
    QStringLiteral("A/D 0–41: failure low, 42–43: saturated low, 44–235: measuring, "
                   "236–240: saturated high, 241–255: failure high");

// One dialog on the fixture's engine and services serves a whole test and may be activated several
// times. The helpers look only inside this dialog; a test that builds another one has to search
// that one itself.
class AlarmSetupTest : public WindowFixture
{
protected:
    QLineEdit *box(const QString &name) { return control<QLineEdit>(dialog, name); }
    QCheckBox *check(const QString &name) { return control<QCheckBox>(dialog, name); }
    // The button's name ends in the enum's number, so renumbering Profile without renaming the
    // buttons breaks this lookup.
    QRadioButton *profile(LoopHealth::Profile p)
    {
        return control<QRadioButton>(dialog, QStringLiteral("optProfile%1").arg(int(p)));
    }
    // Without the word joiners that keep a run on one line.
    QString readings()
    {
        return control<QLabel>(dialog, QStringLiteral("lblReadings"))->text().remove(QChar(0x2060));
    }
    void click(const char *name) { control<QPushButton>(dialog, QLatin1String(name))->click(); }

    // Every key the store holds in its alarm section.
    QStringList storedAlarmKeys() const
    {
        // Keys come as section/name, so the prefix with its slash keeps out the other sections.
        QStringList keys;
        for (const QString &k : storedKeys()) {
            if (k.startsWith(QStringLiteral("Alarms/")))
                keys << k;
        }
        return keys;
    }

    frmAlarmSetup dialog{t.engine, t.services};
};

TEST_F(AlarmSetupTest, IsAFixedModalDialogFilledWithTheChannelsSetup)
{
    // The fields of a level are direction, value, hysteresis, delay in seconds and latching. Level
    // 1 gives just the first two and so also covers the defaults; level 2 sets all five, each to
    // be found in its own control below.
    const ChannelAlarmSetup gas{LoopHealth::ne43(),
                                {{Dir::Rising, 20}, {Dir::Falling, 40.5, 0.5, 10, true}}};
    // An empty string means the engine took the setup; a refusal returns its reason. Going on
    // without the setup would make each check below fail for the wrong cause.
    ASSERT_EQ(t.engine.setAlarmSetup(1, gas), QString());
    t.channel1().setUnit(QStringLiteral("ppm"));
    t.services.locale = kGerman;
    // Nothing in here runs yet: the checks expect channel index 1, which comes from the
    // Activate(1) further down. The unit and the locale are changed after the dialog was built, so
    // it must read both when it is activated.
    duringModal(dialog, [&] {
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Alarm Setup - Channel 2"));
        EXPECT_EQ(dialog.channelIndex(), 1);
        EXPECT_TRUE(profile(LoopHealth::Profile::Ne43)->isChecked());
        // The NE43 currents are shown but only a custom profile takes entries.
        const char *currents[4][2] = {{"inpFailLow", "3,6"},
                                      {"inpSatLow", "3,8"},
                                      {"inpSatHigh", "20,5"},
                                      {"inpFailHigh", "21"}};
        for (const auto &c : currents) {
            EXPECT_EQ(box(QLatin1String(c[0]))->text(), QLatin1String(c[1]));
            EXPECT_FALSE(box(QLatin1String(c[0]))->isEnabled());
        }
        EXPECT_TRUE(check(QStringLiteral("chkLevel1"))->isChecked());
        EXPECT_EQ(box(QStringLiteral("inpValue1"))->text(), QStringLiteral("20"));
        EXPECT_FALSE(check(QStringLiteral("chkLatching1"))->isChecked());
        EXPECT_TRUE(check(QStringLiteral("chkLevel2"))->isChecked());
        EXPECT_EQ(control<QComboBox>(dialog, QStringLiteral("cboDirection2"))->currentText(),
                  QStringLiteral("Falling"));
        EXPECT_EQ(box(QStringLiteral("inpValue2"))->text(), QStringLiteral("40,5"));
        EXPECT_EQ(box(QStringLiteral("inpHysteresis2"))->text(), QStringLiteral("0,5"));
        EXPECT_EQ(box(QStringLiteral("inpDelay2"))->text(), QStringLiteral("10"));
        EXPECT_TRUE(check(QStringLiteral("chkLatching2"))->isChecked());
        // The channel has two levels, so the third row is unticked and its entries are disabled.
        EXPECT_FALSE(check(QStringLiteral("chkLevel3"))->isChecked());
        EXPECT_FALSE(box(QStringLiteral("inpValue3"))->isEnabled());
        EXPECT_FALSE(check(QStringLiteral("chkLatching3"))->isEnabled());
        EXPECT_EQ(control<QGroupBox>(dialog, QStringLiteral("fraLevels"))->title(),
                  QStringLiteral("Levels in ppm"));
        click("cmdCancel");
    });
    dialog.Activate(1);
    EXPECT_TRUE(dialog.cancelSelected());
    // Cancel must leave the setup as it was, not write back what the boxes show: a value rounded
    // for display would differ here.
    EXPECT_EQ(t.engine.alarmSetup(1), gas);
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
}

// Entries made over an empty setup with level 1 ticked at 40, hysteresis 0 and delay 0.
struct Entries
{
    // Names the case in the failure output through SCOPED_TRACE.
    const char *what;
    std::vector<std::pair<const char *, const char *>> texts;
    std::vector<const char *> ticked; // check boxes, or direction boxes set to falling
    LoopHealth::Profile profile;
};

TEST_F(AlarmSetupTest, OkTakesGoodEntriesAndRefusesBadOnesWithTheReason)
{
    using P = LoopHealth::Profile;
    // Runs the dialog on the entries and presses OK; true when it stayed open.
    auto enterAndOk = [&](const Entries &e) {
        // Each case starts from an empty setup and an empty message list; otherwise the levels
        // taken in the case before would fill the boxes, and its messages would count for this
        // one.
        EXPECT_EQ(t.engine.setAlarmSetup(0, {}), QString());
        t.prompter.shown.clear();
        bool openAfterOk = false;
        duringModal(
            dialog,
            [&] {
                // The common start of every case; the case's own texts come later and may replace
                // the 40.
                check(QStringLiteral("chkLevel1"))->setChecked(true);
                box(QStringLiteral("inpValue1"))->setText(QStringLiteral("40"));
                profile(e.profile)->setChecked(true);
                // The boxes of an unticked level are disabled, so ticks go before texts, as they
                // would for an operator.
                for (const char *name : e.ticked) {
                    // The list mixes two kinds of control: "cboDirection2" is found as a combo box
                    // and set to falling, while "chkLevel2" gives null here and is ticked as a
                    // check box.
                    if (auto *direction = dialog.findChild<QComboBox *>(QLatin1String(name)))
                        direction->setCurrentIndex(int(Dir::Falling));
                    else
                        check(QLatin1String(name))->setChecked(true);
                }
                for (const auto &[name, text] : e.texts)
                    box(QLatin1String(name))->setText(QLatin1String(text));
                click("cmdOK");
                // Read straight after the click, which handles OK before it returns; the scripted
                // prompter answers a refusal at once. After Activate() the dialog is closed in
                // either case and the difference would be lost.
                openAfterOk = dialog.isVisible();
            },
            true);
        // The action above refers to this call's locals, so it has to run before the lambda
        // returns; Activate() sees to that.
        dialog.Activate(0);
        return openAfterOk;
    };

    const LoopHealth off;
    // Each pair holds the entries and the setup the engine must then have. The custom case types
    // only two of the four currents; 3.8 and 20.5 are the ones already in the boxes.
    const std::pair<Entries, ChannelAlarmSetup> good[] = {
        {{"a plain level", {}, {}, P::Off}, {off, {{Dir::Rising, 40}}}},
        {{"hysteresis and the longest delay",
          {{"inpHysteresis1", "2.5"}, {"inpDelay1", "3600"}},
          {"chkLatching1"},
          P::Off},
         {off, {{Dir::Rising, 40, 2.5, 3600, true}}}},
        {{"a falling level above a rising one",
          {{"inpValue1", "20"}, {"inpValue2", "80"}},
          {"chkLevel2", "cboDirection2"},
          P::Off},
         {off, {{Dir::Rising, 20}, {Dir::Falling, 80}}}},
        {{"custom currents", {{"inpFailLow", "3.5"}, {"inpFailHigh", "22"}}, {}, P::Custom},
         {*LoopHealth::custom(3.5, 3.8, 20.5, 22), {{Dir::Rising, 40}}}},
    };
    for (const auto &[entries, taken] : good) {
        SCOPED_TRACE(entries.what);
        EXPECT_FALSE(enterAndOk(entries));
        EXPECT_TRUE(t.prompter.texts().empty());
        EXPECT_FALSE(dialog.cancelSelected());
        EXPECT_EQ(t.engine.alarmSetup(0), taken);
    }

    // Each case breaks one rule and names the exact text. 3600 s is accepted above and 3600.5
    // refused here, so the upper limit itself is allowed. 1e999 is past the largest double, about
    // 1.8e308, and counts as no number. A failure low of 3.9 is out of order because saturated low
    // still stands at 3.8.
    const std::pair<Entries, const char *> bad[] = {
        {{"value no number", {{"inpValue1", "abc"}}, {}, P::Off},
         "Level 1: The value must be a number."},
        {{"value empty", {{"inpValue1", ""}}, {}, P::Off}, "Level 1: The value must be a number."},
        {{"value with a unit", {{"inpValue1", "40 %"}}, {}, P::Off},
         "Level 1: The value must be a number."},
        {{"second level no number", {{"inpValue2", "x"}}, {"chkLevel2"}, P::Off},
         "Level 2: The value must be a number."},
        {{"hysteresis below 0", {{"inpHysteresis1", "-0.1"}}, {}, P::Off},
         "Level 1: The hysteresis must not be below 0."},
        {{"hysteresis beyond any double", {{"inpHysteresis1", "1e999"}}, {}, P::Off},
         "Level 1: The hysteresis must be a number."},
        {{"delay above 3600", {{"inpDelay1", "3600.5"}}, {}, P::Off},
         "Level 1: The delay must be from 0 to 3600 s."},
        {{"delay below 0", {{"inpDelay1", "-1"}}, {}, P::Off},
         "Level 1: The delay must be from 0 to 3600 s."},
        {{"delay no number", {{"inpDelay1", "soon"}}, {}, P::Off},
         "Level 1: The delay must be a number."},
        {{"a gap before level 3", {{"inpValue3", "60"}}, {"chkLevel3"}, P::Off},
         "Level 3 cannot be set without level 2."},
        {{"custom current no number", {{"inpSatLow", "low"}}, {}, P::Custom},
         "The saturated low current must be a number."},
        {{"custom currents out of order", {{"inpFailLow", "3.9"}}, {}, P::Custom},
         "Failure low must be below saturated low."},
    };
    for (const auto &[entries, message] : bad) {
        SCOPED_TRACE(entries.what);
        EXPECT_TRUE(enterAndOk(entries));
        // Exactly one message, even if more than one entry could be complained about.
        EXPECT_EQ(t.prompter.texts(), std::vector<QString>{QString::fromUtf8(message)});
        // EXPECT_EQ carries on after a mismatch, so this stops the test before shown[0] reads from
        // an empty list.
        ASSERT_FALSE(t.prompter.shown.empty());
        EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Information);
        // A refused setup must not be taken in part: the engine still has the empty one set at the
        // start of the case.
        EXPECT_EQ(t.engine.alarmSetup(0), ChannelAlarmSetup());
    }
}

TEST_F(AlarmSetupTest, OkStoresTheSetupForTheEngineAndTheNextStartInTheLocalesForm)
{
    t.services.locale = kGerman;
    duringModal(dialog, [&] {
        profile(LoopHealth::Profile::Custom)->setChecked(true);
        box(QStringLiteral("inpFailLow"))->setText(QStringLiteral("3,5"));
        box(QStringLiteral("inpSatHigh"))->setText(QStringLiteral("20,25"));
        check(QStringLiteral("chkLevel1"))->setChecked(true);
        box(QStringLiteral("inpValue1"))->setText(QStringLiteral("12,5"));
        box(QStringLiteral("inpHysteresis1"))->setText(QStringLiteral("0,5"));
        check(QStringLiteral("chkLevel2"))->setChecked(true);
        // Index 1 is Falling, as the expected setup below shows.
        control<QComboBox>(dialog, QStringLiteral("cboDirection2"))->setCurrentIndex(1);
        box(QStringLiteral("inpValue2"))->setText(QStringLiteral("-3.25")); // a point reads too
        box(QStringLiteral("inpDelay2"))->setText(QStringLiteral("90"));
        check(QStringLiteral("chkLatching2"))->setChecked(true);
        click("cmdOK");
    });
    dialog.Activate(0);

    // Failure low and saturated high were typed; 3.8 and 21 are the currents the custom profile
    // began with.
    const ChannelAlarmSetup want{*LoopHealth::custom(3.5, 3.8, 20.25, 21),
                                 {{Dir::Rising, 12.5, 0.5}, {Dir::Falling, -3.25, 0, 90, true}}};
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ(t.engine.alarmSetup(0), want);
    EXPECT_EQ(t.engine.alarmSetup(1), ChannelAlarmSetup());
    // The key counts levels from 1 and channels from 0: Level1Value0 is the value of level 1 on
    // the first channel. The text keeps the German comma, so the store has to be read with the
    // same locale.
    EXPECT_EQ(t.store.getSetting(QStringLiteral("Alarms"), QStringLiteral("Level1Value0"), {}),
              QStringLiteral("12,5"));
    EXPECT_TRUE(storedAlarmKeys().contains(QStringLiteral("Alarms/Level2Latching0")));

    // A second engine on the same services plays the next start. It was never given a setup, so an
    // equal one can only have come from the store.
    Engine next(t.services);
    next.startUp();
    next.programTimer(0);
    EXPECT_EQ(next.alarmSetup(0), want);

    // Shown again as the locale writes them, and OK without an edit changes nothing.
    duringModal(dialog, [&] {
        EXPECT_EQ(box(QStringLiteral("inpSatHigh"))->text(), QStringLiteral("20,25"));
        // Typed as -3.25 with a point, shown again with the locale's comma; OK must then read this
        // form back to the same number.
        EXPECT_EQ(box(QStringLiteral("inpValue2"))->text(), QStringLiteral("-3,25"));
        click("cmdOK");
    });
    dialog.Activate(0);
    EXPECT_EQ(t.engine.alarmSetup(0), want);
}

TEST_F(AlarmSetupTest, CancelAndEscapeChangeNothing)
{
    // Both ways out run on the same dialog, Cancel first, and each must leave engine and store
    // without any alarm setting.
    for (const bool escape : {false, true}) {
        duringModal(dialog, [&] {
            check(QStringLiteral("chkLevel1"))->setChecked(true);
            box(QStringLiteral("inpValue1"))->setText(QStringLiteral("40"));
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                click("cmdCancel");
        });
        dialog.Activate(0);
        EXPECT_TRUE(dialog.cancelSelected());
        EXPECT_EQ(t.engine.alarmSetup(0), ChannelAlarmSetup());
        EXPECT_TRUE(storedAlarmKeys().isEmpty());
    }
}

TEST_F(AlarmSetupTest, AStoreThatCannotBeWrittenIsSaidAndTheSetupStillApplies)
{
    const QString folder = t.dir.filePath(QStringLiteral("locked"));
    // Declared before the store, engine and dialog, so it is destroyed after them and the folder
    // stays unwritable for as long as they exist.
    ReadOnlyFolder locked(folder);
    if (!locked.made())
        GTEST_SKIP() << "no folder can be made unwritable here";
    SettingsStore store(folder + QStringLiteral("/store.ini"));
    // The copy changes only the store. It still points to the fixture's prompter, which is why the
    // notice turns up in t.prompter.
    Services lockedServices = t.services;
    lockedServices.store = &store;
    Engine engine(lockedServices);
    startUpModel(engine.model(), lockedServices);
    // The fixture's dialog is tied to t.engine, so this engine needs its own, and the controls are
    // searched in it directly.
    frmAlarmSetup lockedDialog(engine, lockedServices);
    // Starts as true so that the check below also fails if the action never ran.
    bool openAfterOk = true;
    duringModal(lockedDialog, [&] {
        lockedDialog.findChild<QCheckBox *>(QStringLiteral("chkLevel1"))->setChecked(true);
        lockedDialog.findChild<QLineEdit *>(QStringLiteral("inpValue1"))->setText("40");
        lockedDialog.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        openAfterOk = lockedDialog.isVisible();
    });
    lockedDialog.Activate(0);
    // The failed write is only a notice: the dialog closes as after any accepted OK, and the
    // engine keeps the level in memory.
    EXPECT_FALSE(openAfterOk);
    EXPECT_EQ(t.prompter.texts(),
              std::vector<QString>{QStringLiteral("The alarm settings could not be stored; they "
                                                  "apply until the program ends.")});
    EXPECT_EQ(engine.alarmSetup(0), (ChannelAlarmSetup{{}, {{Dir::Rising, 40}}}));
}

TEST_F(AlarmSetupTest, SaysWhichReadingsFallIntoEachClassAsTheProfileIsChosen)
{
    dialog.fill(0);
    EXPECT_EQ(control<QGroupBox>(dialog, QStringLiteral("fraReadings"))->title(),
              QStringLiteral("A/D readings at 225 ohm and 5 V"));
    // With the profile off no current counts as a fault, so all 256 readings are one run.
    EXPECT_EQ(readings(), QStringLiteral("A/D 0–255: measuring"));
    profile(LoopHealth::Profile::Ne43)->setChecked(true);
    EXPECT_EQ(readings(), kNe43AtDefaults);

    // A custom profile as it is typed; the NE43 currents give NE43's classes.
    profile(LoopHealth::Profile::Custom)->setChecked(true);
    // Switching to custom keeps the NE43 currents as a starting point, hence the same runs.
    EXPECT_EQ(readings(), kNe43AtDefaults);
    box(QStringLiteral("inpFailLow"))->setText(QStringLiteral("2"));
    box(QStringLiteral("inpSatLow"))->setText(QStringLiteral("4"));
    // The expected bounds fit currents rounded to a tenth of a mA. Reading 23 is 23/255 × 5 V /
    // 225 ohm = 2.004 mA, so 2.0 and still failure low; 24 gives 2.09, so 2.1 and saturated low.
    // 46 gives 4.01, so 4.0 and measuring.
    EXPECT_EQ(readings(), QStringLiteral("A/D 0–23: failure low, 24–45: saturated low, "
                                         "46–235: measuring, 236–240: saturated high, "
                                         "241–255: failure high"));
    // Failure low is still 2, so the currents are out of order; the label then gives the reason in
    // place of the runs, with no message box.
    box(QStringLiteral("inpSatLow"))->setText(QStringLiteral("1"));
    EXPECT_EQ(readings(), QStringLiteral("Failure low must be below saturated low."));

    // 250 ohm reads at most 20 mA: nothing above measuring.
    t.channel1().setResistance(250);
    t.channel1().setMaxVoltage(5);
    ASSERT_EQ(t.engine.setAlarmSetup(1, {LoopHealth::ne43(), {}}), QString());
    dialog.fill(1);
    EXPECT_EQ(control<QGroupBox>(dialog, QStringLiteral("fraReadings"))->title(),
              QStringLiteral("A/D readings at 250 ohm and 5 V"));
    // The steps are finer here, 20/255 mA each: 46 is 3.61 mA, 47 is 3.69 and 48 is 3.76, which
    // rounds to 3.8 and already measures. A class of a single reading is written as one number,
    // not as a range.
    EXPECT_EQ(readings(), QStringLiteral("A/D 0–46: failure low, 47: saturated low, "
                                         "48–255: measuring"));

    // Called directly because readings() strips the word joiner; here it must stand right after
    // the dash, so that a range is not broken across lines. The run's two currents do not appear
    // in the text.
    EXPECT_EQ(readingRunsText({{0, 255, LoopClass::Measuring, 0, 22.2}}),
              QStringLiteral("A/D 0–\u2060255: measuring"));
    // An empty list of runs gets a sentence of its own rather than a blank label.
    EXPECT_EQ(readingRunsText({}),
              QStringLiteral("No A/D reading converts: the channel's resistance or voltage is 0."));
}

} // namespace
