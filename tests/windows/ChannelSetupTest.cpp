#include "WindowFixture.h"

#include "windows/frmChannelSetup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);

class ChannelSetupTest : public WindowFixture
{
protected:
    QLineEdit *box(const char *name) { return control<QLineEdit>(dialog, QLatin1String(name)); }
    QLabel *label(const char *name) { return control<QLabel>(dialog, QLatin1String(name)); }
    QCheckBox *hideBox() { return control<QCheckBox>(dialog, QStringLiteral("chkHideVariations")); }
    void click(const char *name) { control<QPushButton>(dialog, QLatin1String(name))->click(); }

    void activateWithDefaults() { dialog.Activate(225, 5, QStringLiteral("%LEL"), 0, 100, false); }

    frmChannelSetup dialog{t.shared, t.services};
};

TEST_F(ChannelSetupTest, IsAFixedModalTopLevelDialog)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Channel Setup"));
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(dialog.minimumSize(), QSize(315, 307));
    EXPECT_EQ(dialog.maximumSize(), QSize(315, 307));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(box("inpADValue")->isReadOnly());
    EXPECT_FALSE(box("inpADValue")->isEnabled());
    EXPECT_TRUE(box("inpStartRange")->isReadOnly());
    EXPECT_FALSE(box("inpStartRange")->isEnabled());
    EXPECT_TRUE(box("inpStopRange")->isEnabled());
    EXPECT_EQ(label("lblStart")->text(), QStringLiteral("####"));
    EXPECT_EQ(control<QPushButton>(dialog, QStringLiteral("cmdCancel"))->text(),
              QStringLiteral("&Cancel"));
    EXPECT_EQ(control<QPushButton>(dialog, QStringLiteral("cmdApply"))->text(),
              QStringLiteral("&Apply"));
}

TEST_F(ChannelSetupTest, ShowsAChannelWithTheStoredDefaultsAndHandsThemBack)
{
    duringModal(dialog, [&] {
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(box("inpResistance")->text(), QStringLiteral("225"));
        EXPECT_EQ(box("inpADValue")->text(), QStringLiteral("5"));
        EXPECT_EQ(box("inpUnit")->text(), QStringLiteral("%LEL"));
        EXPECT_EQ(box("inpStartRange")->text(), QStringLiteral("0"));
        EXPECT_EQ(box("inpStopRange")->text(), QStringLiteral("100"));
        EXPECT_EQ(label("lblStart")->text(), QStringLiteral("%LEL"));
        EXPECT_EQ(label("lblStop")->text(), QStringLiteral("%LEL"));
        EXPECT_FALSE(hideBox()->isChecked());
        EXPECT_FALSE(dialog.cancelSelected());
        click("cmdApply");
    });
    activateWithDefaults();

    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.cancelSelected());
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ(dialog.getResistance(), 225);
    EXPECT_EQ(dialog.getADVoltage(), 5);
    EXPECT_EQ(dialog.getUnit(), QStringLiteral("%LEL"));
    EXPECT_EQ(dialog.getRangeStart(), 0);
    EXPECT_EQ(dialog.getRangeStop(), 100);
    EXPECT_FALSE(dialog.isHideVariationsIsEnabled());
}

TEST_F(ChannelSetupTest, UnitLabelsFollowTheUnitBoxLetterByLetter)
{
    dialog.fill(225, 5, QStringLiteral("%LEL"), 0, 100, false);
    QLineEdit *unit = box("inpUnit");
    unit->clear();
    EXPECT_EQ(label("lblStart")->text(), QString());
    QString typed;
    for (const QChar c : QStringLiteral("ppm")) {
        QTest::keyClick(unit, c.toLatin1());
        typed += c;
        EXPECT_EQ(label("lblStart")->text(), typed);
        EXPECT_EQ(label("lblStop")->text(), typed);
    }
    EXPECT_EQ(dialog.getUnit(), QStringLiteral("ppm"));
}

TEST_F(ChannelSetupTest, CheckBoxCaptionShowsTheToleranceAndTheFlagFollowsTheBox)
{
    for (qint16 tolerance : {0, 2}) {
        t.shared.stableTolerance = tolerance;
        dialog.fill(225, 5, QStringLiteral("%LEL"), 0, 100, true);
        EXPECT_EQ(hideBox()->text(),
                  QStringLiteral("hide small variations (max %1/255)").arg(tolerance));
    }
    EXPECT_TRUE(hideBox()->isChecked());
    EXPECT_TRUE(dialog.isHideVariationsIsEnabled());
    hideBox()->click();
    EXPECT_FALSE(dialog.isHideVariationsIsEnabled());
    hideBox()->click();
    EXPECT_TRUE(dialog.isHideVariationsIsEnabled());

    // Opening again for a channel that shows small variations clears box and flag.
    dialog.fill(225, 5, QStringLiteral("%LEL"), 0, 100, false);
    EXPECT_FALSE(hideBox()->isChecked());
    EXPECT_FALSE(dialog.isHideVariationsIsEnabled());
}

TEST_F(ChannelSetupTest, ReadsTheLeadingNumberOfEachBox)
{
    struct Case
    {
        const char *text;
        double inC;
        double inGerman;
    };
    const Case cases[] = {
        {"250", 250, 250},    {"250 ohm", 250, 250}, {"2.5k", 2.5, 2.5},   {"abc", 0, 0},
        {"", 0, 0},           {"12,5", 12, 12.5},    {"12.5", 12.5, 12.5}, {" 1 2 ", 12, 12},
        {"-7.5", -7.5, -7.5}, {"1E3", 1000, 1000},   {"1d3", 1000, 1000},  {"2.5e-1", 0.25, 0.25},
        {"1,5E2", 1, 150},    {"+4", 4, 4},          {"1.2.3", 1.2, 1.2},
    };
    dialog.fill(225, 5, QStringLiteral("%LEL"), 0, 100, false);
    for (const QLocale &locale : {QLocale::c(), kGerman}) {
        t.services.locale = locale;
        for (const Case &c : cases) {
            const double expected = locale == kGerman ? c.inGerman : c.inC;
            box("inpStopRange")->setText(QLatin1String(c.text));
            box("inpResistance")->setText(QLatin1String(c.text));
            EXPECT_EQ(dialog.getRangeStop(), expected)
                << c.text << " " << locale.name().toStdString();
            EXPECT_EQ(dialog.getResistance(), expected) << c.text;
        }
    }
}

TEST_F(ChannelSetupTest, FractionsSurviveTheRoundTripInACommaLocale)
{
    for (const QLocale &locale : {QLocale::c(), kGerman}) {
        t.services.locale = locale;
        dialog.fill(225, 5, QStringLiteral("%LEL"), -0.5, 12.5, false);
        const QString separator = locale == kGerman ? QStringLiteral(",") : QStringLiteral(".");
        EXPECT_EQ(box("inpStopRange")->text(), QStringLiteral("12") + separator + '5');
        EXPECT_EQ(box("inpStartRange")->text(), QStringLiteral("-0") + separator + '5');
        EXPECT_EQ(dialog.getRangeStop(), 12.5);
        EXPECT_EQ(dialog.getRangeStart(), -0.5);
    }
}

TEST_F(ChannelSetupTest, CancelTheCloseBoxAndEscapeAllCancel)
{
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"Cancel", [&] { click("cmdCancel"); }},
        {"close box", [&] { dialog.close(); }},
        {"Escape", [&] { QTest::keyClick(box("inpUnit"), Qt::Key_Escape); }},
    };
    for (const auto &[way, leave] : ways) {
        duringModal(dialog, [&] {
            box("inpUnit")->clear();
            box("inpResistance")->clear();
            leave();
        });
        activateWithDefaults();
        EXPECT_FALSE(dialog.isVisible()) << way;
        EXPECT_TRUE(dialog.cancelSelected()) << way;
    }
    // The next Activate starts afresh.
    duringModal(dialog, [&] { click("cmdApply"); });
    activateWithDefaults();
    EXPECT_FALSE(dialog.cancelSelected());
    EXPECT_TRUE(t.prompter.shown.empty());
}

TEST_F(ChannelSetupTest, ApplyRefusesAResistanceThatCannotWork)
{
    for (const char *entry : {"0", "-5", "40000", "abc", "", "0.5", "32767.5", "0 ohm"}) {
        t.prompter.shown.clear();
        duringModal(dialog, [&] {
            box("inpResistance")->setText(QLatin1String(entry));
            click("cmdApply");
            EXPECT_TRUE(dialog.isVisible()) << entry;
            EXPECT_EQ(box("inpResistance")->text(), QLatin1String(entry));
            click("cmdCancel");
        });
        activateWithDefaults();
        ASSERT_EQ(t.prompter.shown.size(), 1u) << entry;
        const Message &m = t.prompter.shown.front();
        EXPECT_EQ(m.text, QStringLiteral("The input resistance must be a number of ohms from 1 "
                                         "to 32767."));
        EXPECT_EQ(m.icon, MessageIcon::Information);
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
        EXPECT_TRUE(m.title.isEmpty());
        EXPECT_TRUE(dialog.cancelSelected());
    }
}

TEST_F(ChannelSetupTest, ApplyAcceptsEveryResistanceFromOneTo32767Ohms)
{
    for (const char *entry : {"1", "1.5", "32767", "32767.4", "250 ohm"}) {
        duringModal(dialog, [&] {
            box("inpResistance")->setText(QLatin1String(entry));
            click("cmdApply");
        });
        activateWithDefaults();
        EXPECT_FALSE(dialog.cancelSelected()) << entry;
    }
    EXPECT_TRUE(t.prompter.shown.empty());
}

} // namespace
