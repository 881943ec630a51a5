// The historian's dialog and its control: what OK stores and applies, what it refuses, where
// the token is kept, and what a start finds.
#include "WindowFixture.h"
#include "support/MemorySecretStore.h"
#include "support/WaitUntil.h"

#include "core/Engine.h"
#include "core/PublishingSetup.h"
#include "plant/Historian.h"
#include "windows/HistorianControl.h"
#include "windows/frmHistorian.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <ostream>
#include <utility>
#include <vector>

// Shown as the dialog's boxes would show it, the token in the clear: a test's own.
void PrintTo(const HistorianSetup &s, std::ostream *out)
{
    *out << (s.enabled ? "on " : "off ") << s.url.toStdString()
         << (s.version == HistorianSetup::Version::V2 ? " 2.x" : " 1.x")
         << " db=" << s.database.toStdString() << " org=" << s.org.toStdString()
         << " bucket=" << s.bucket.toStdString() << " token=" << s.token.toStdString()
         << " measurement=" << s.measurement.toStdString()
         << " station=" << s.station.toStdString();
}

namespace {

using C = HistorianState::Connection;

// Nothing listens there: the historian tries, and the tests never wait for a write.
HistorianSetup v1Setup()
{
    // The token has the user:password form that 1.x needs, and its leading space, umlaut and '#'
    // make any trimming or re-encoding on the way through the box, the keyring and back show up as
    // an unequal setup.
    HistorianSetup s;
    s.enabled = true;
    s.url = QStringLiteral("http://127.0.0.1:1");
    s.database = QStringLiteral("plant");
    s.token = QStringLiteral(" ops:Zündholz#42");
    s.measurement = QStringLiteral("line4");
    s.station = QStringLiteral("north_gate.2");
    return s;
}

// Only what differs from 1.x is changed, so the URL, measurement and station are the same in both
// setups. The word "secret" in the token is there to be searched for in the raw store file.
HistorianSetup v2Setup()
{
    HistorianSetup s = v1Setup();
    s.version = HistorianSetup::Version::V2;
    s.database.clear();
    s.org = QStringLiteral("acme");
    s.bucket = QStringLiteral("site 7");
    s.token = QStringLiteral("tok-2x-secret==");
    return s;
}

// The control and the dialog work on one store and one secret store, and a test plays the
// program's next start by building a second HistorianControl on the same services. The member
// order matters: the dialog takes a reference to the control, and the secret store is declared
// first so that it outlives both. The constructor's body runs after all three are built, so
// neither the control's nor the dialog's constructor can find this secret store yet.
class HistorianDialogTest : public WindowFixture
{
protected:
    HistorianDialogTest() { t.services.secrets = &secrets; }

    QLineEdit *box(const char *name) { return control<QLineEdit>(dialog, QLatin1String(name)); }
    QCheckBox *check(const char *name) { return control<QCheckBox>(dialog, QLatin1String(name)); }
    QRadioButton *option(const char *name)
    {
        return control<QRadioButton>(dialog, QLatin1String(name));
    }
    void click(const char *name) { control<QPushButton>(dialog, QLatin1String(name))->click(); }

    // Fills the boxes of both versions, whichever is chosen, so nothing from an earlier setup is
    // left in a box that is disabled at the moment.
    void enter(const HistorianSetup &s, bool remember)
    {
        check("chkEnabled")->setChecked(s.enabled);
        box("inpUrl")->setText(s.url);
        option(s.version == HistorianSetup::Version::V2 ? "optV2" : "optV1")->setChecked(true);
        box("inpDatabase")->setText(s.database);
        box("inpOrg")->setText(s.org);
        box("inpBucket")->setText(s.bucket);
        box("inpToken")->setText(s.token);
        box("inpMeasurement")->setText(s.measurement);
        box("inpStation")->setText(s.station);
        check("chkRemember")->setChecked(remember);
    }

    // Runs the dialog: `step` fills in entries, then OK; true when it stayed open.
    bool enterAndOk(const std::function<void()> &step)
    {
        // Read while the dialog is still up, right after the click: an accepted OK has hidden it
        // by then, a refused one has not. After Activate returns, the dialog is closed in both
        // cases and the difference is gone.
        bool openAfterOk = false;
        duringModal(
            dialog,
            [&] {
                step();
                click("cmdOK");
                openAfterOk = dialog.isVisible();
            },
            true);
        // The step has to be registered before this call, since Activate returns only once the
        // dialog has closed.
        dialog.Activate();
        return openAfterOk;
    }

    // The raw bytes, not the parsed settings, so that a token written under any key would be
    // found. A file that cannot be opened reads as empty, which lets a before-and-after comparison
    // also notice content that appears in a store not yet written.
    QByteArray storeBytes() const
    {
        QFile file(t.dir.filePath(QStringLiteral("store.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    MemorySecretStore secrets;
    HistorianControl historian{t.engine, t.services};
    frmHistorian dialog{historian, t.services};
};

// Goes through both versions with one control, so the second pass is also a change from a running
// 1.x historian to 2.x. Each pass follows the setup from the boxes to the control, the store and
// the keyring, and back through a second control into a second dialog.
TEST_F(HistorianDialogTest, OkStoresAndAppliesAndTheNextStartReadsItBack)
{
    dialog.fill();
    // A fresh program: off, 1.x, the default measurement, nothing running for it.
    EXPECT_FALSE(check("chkEnabled")->isChecked());
    EXPECT_TRUE(option("optV1")->isChecked());
    EXPECT_EQ(box("inpMeasurement")->text(), "vantrel");
    EXPECT_EQ(box("inpToken")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(historian.historian(), nullptr);

    for (const HistorianSetup &setup : {v1Setup(), v2Setup()}) {
        SCOPED_TRACE(setup.url.toStdString() + (setup.org.isEmpty() ? " 1.x" : " 2.x"));
        EXPECT_FALSE(enterAndOk([&] { enter(setup, true); }));
        EXPECT_TRUE(t.prompter.shown.empty());
        EXPECT_EQ(historian.setup(), setup);
        // The store holds everything but the token, so the expected value is the setup with its
        // token emptied.
        HistorianSetup stored = setup;
        stored.token.clear();
        EXPECT_EQ(readHistorianSetup(t.store), stored);
        EXPECT_FALSE(storeBytes().contains("secret")) << storeBytes().toStdString();
        EXPECT_FALSE(storeBytes().contains("Zündholz"));
        // Compared as a whole map: after the second pass the 1.x token must not be left beside the
        // 2.x one.
        EXPECT_EQ(secrets.kept, (QMap<QString, QString>{{tokenName(setup), setup.token}}));
        ASSERT_NE(historian.historian(), nullptr);
        // The historian starts in its own time, so the state is polled. Any state but Off will do,
        // because no connection can succeed at this address.
        ASSERT_TRUE(waitUntil([&] { return historian.state().connection != C::Off; }));

        // The next start: the store's setup with the keyring's token, unasked; the
        // dialog shows it.
        HistorianControl next(t.engine, t.services);
        next.startUp(nullptr);
        EXPECT_EQ(next.setup(), setup);
        EXPECT_TRUE(t.prompter.passwordQuestions.empty());
        frmHistorian shown(next, t.services);
        shown.fill();
        EXPECT_EQ(shown.shownSetup(), setup);
        EXPECT_TRUE(shown.findChild<QCheckBox *>(QStringLiteral("chkRemember"))->isChecked());
    }

    // Only the boxes of the version chosen can be entered; their entries stay.
    option("optV1")->setChecked(true);
    // The dialog is not open here, but its boxes still hold the 2.x setup of the loop's last pass.
    // That is where "site 7" comes from once 2.x is chosen again.
    EXPECT_TRUE(box("inpDatabase")->isEnabled());
    EXPECT_FALSE(box("inpOrg")->isEnabled());
    EXPECT_FALSE(box("inpBucket")->isEnabled());
    EXPECT_EQ(control<QLabel>(dialog, QStringLiteral("lblTokenForm"))->text(),
              "Optional for 1.x: user:password.");
    option("optV2")->setChecked(true);
    EXPECT_FALSE(box("inpDatabase")->isEnabled());
    EXPECT_TRUE(box("inpBucket")->isEnabled());
    EXPECT_EQ(box("inpBucket")->text(), "site 7");

    // Switched off: the historian stops, and says nothing in its panel's text.
    EXPECT_FALSE(enterAndOk([&] { check("chkEnabled")->setChecked(false); }));
    EXPECT_FALSE(readHistorianSetup(t.store).enabled);
    ASSERT_TRUE(waitUntil([&] { return historian.state().connection == C::Off; }));
    // Switched off by the user gives an empty text, whereas a historian that is off for want of a
    // token gives its reason there.
    EXPECT_EQ(historian.state().text(48), QString());
}

// Each case starts from a fresh valid setup and spoils one entry, so the message can only come
// from that entry.
TEST_F(HistorianDialogTest, ASetupWithAProblemIsRefusedWithItsTextAndNothingChanges)
{
    const std::vector<std::pair<HistorianSetup, QString>> cases = [] {
        std::vector<std::pair<HistorianSetup, QString>> c;
        auto spoilt = [&](HistorianSetup s, auto spoil, const char *problem) {
            spoil(s);
            c.emplace_back(s, QString::fromUtf8(problem));
        };
        // A single space, not an empty string: a blank URL counts as missing.
        spoilt(
            v1Setup(), [](HistorianSetup &s) { s.url = QStringLiteral(" "); },
            "The historian's URL is missing.");
        // Host and port are given, so the scheme alone is what is refused.
        spoilt(
            v1Setup(), [](HistorianSetup &s) { s.url = QStringLiteral("ftp://db:21"); },
            "The historian's URL must be http://HOST:PORT or https://HOST:PORT.");
        spoilt(
            v1Setup(), [](HistorianSetup &s) { s.database.clear(); },
            "The historian's database is missing.");
        // There is no colon in it, so it cannot be split into user and password. An empty token
        // would pass, as 1.x does not need one.
        spoilt(
            v1Setup(), [](HistorianSetup &s) { s.token = QStringLiteral("justapassword"); },
            "For 1.x the token is user:password.");
        spoilt(
            v2Setup(), [](HistorianSetup &s) { s.bucket.clear(); },
            "The historian's bucket is missing.");
        spoilt(
            v2Setup(), [](HistorianSetup &s) { s.token.clear(); }, "InfluxDB 2.x needs a token.");
        spoilt(
            v1Setup(), [](HistorianSetup &s) { s.station = QStringLiteral("north/gate"); },
            "The station name must be 1 to 64 letters, digits, '-', '_' or '.'.");
        spoilt(
            v1Setup(), [](HistorianSetup &s) { s.station.clear(); },
            "The station name must be 1 to 64 letters, digits, '-', '_' or '.'.");
        return c;
    }();
    const QByteArray stored = storeBytes();
    for (const auto &[setup, problem] : cases) {
        SCOPED_TRACE(problem.toStdString());
        t.prompter.shown.clear();
        // Remember is ticked in each case, so the empty keyring below shows that the check comes
        // before the token is kept, not merely that nobody asked for it.
        EXPECT_TRUE(enterAndOk([&] { enter(setup, true); })) << "the dialog stays open";
        ASSERT_EQ(t.prompter.texts(), std::vector<QString>{problem});
        EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Information);
        // Nothing has been applied in this test, so the control must still hold the default setup.
        EXPECT_EQ(historian.setup(), HistorianSetup{});
        EXPECT_EQ(historian.historian(), nullptr);
        EXPECT_EQ(storeBytes(), stored);
        EXPECT_TRUE(secrets.kept.isEmpty());
    }
}

TEST_F(HistorianDialogTest, CancelChangesNothing)
{
    // Applied without remembering, so the keyring is empty beforehand and a token found in it at
    // the end could only have come from the cancelled entries.
    ASSERT_TRUE(historian.apply(v1Setup(), false).applied);
    const QByteArray stored = storeBytes();
    duringModal(dialog, [&] {
        enter(v2Setup(), true);
        check("chkEnabled")->setChecked(false);
        click("cmdCancel");
    });
    dialog.Activate();
    EXPECT_TRUE(dialog.cancelSelected());
    EXPECT_EQ(historian.setup(), v1Setup());
    EXPECT_EQ(storeBytes(), stored);
    EXPECT_TRUE(secrets.kept.isEmpty());
}

// Covers the ways a 2.x or 1.x token can be missing at a start: forgotten on request, typed in,
// refused by the user, or never needed.
TEST_F(HistorianDialogTest, TheTokenIsKeptOnlyWhenAskedAndElseAskedAtTheStart)
{
    // Not remembered: in memory for the run; a remembered one is forgotten.
    ASSERT_TRUE(historian.apply(v2Setup(), true).applied);
    ASSERT_EQ(secrets.kept.size(), 1);
    EXPECT_FALSE(enterAndOk([&] {
        // The test has not called fill() here: opening the dialog loads the current setup. The
        // step leaves the token box alone, so the token still in memory after OK is the one the
        // box was filled with.
        EXPECT_TRUE(check("chkRemember")->isChecked());
        check("chkRemember")->setChecked(false);
    }));
    EXPECT_TRUE(secrets.kept.isEmpty());
    EXPECT_EQ(historian.setup().token, v2Setup().token);
    EXPECT_FALSE(storeBytes().contains("secret"));

    // Each start asks once; cancelled, a 2.x historian waits, off, and says why.
    for (const std::optional<QString> &answer :
         {std::optional<QString>(QStringLiteral("typed-token")), std::optional<QString>()}) {
        SCOPED_TRACE(answer.value_or(QStringLiteral("<cancelled>")).toStdString());
        t.prompter.passwordQuestions.clear();
        // Queued before startUp, which asks its question and takes the answer during the call.
        t.prompter.answerPassword(answer);
        HistorianControl next(t.engine, t.services);
        next.startUp(nullptr);
        EXPECT_EQ(t.prompter.passwordQuestions,
                  std::vector<QString>{"The token for the historian http://127.0.0.1:1:"});
        EXPECT_EQ(next.setup().token, answer.value_or(QString()));
        // Even after a cancelled question there is a historian object, which is what carries the
        // reason in its state. For a setup that is switched off there is none.
        ASSERT_NE(next.historian(), nullptr);
        if (answer) {
            EXPECT_TRUE(waitUntil([&] { return next.state().connection != C::Off; }));
        } else {
            // Waiting for Off would not tell a refusal from a start that has not got going yet, so
            // the reason's text is awaited instead.
            EXPECT_TRUE(waitUntil([&] { return !next.state().text(48).isEmpty(); }));
            EXPECT_EQ(next.state().text(48), "Historian: off: InfluxDB 2.x needs a token.");
        }
    }

    // A 1.x setup without a token asks nothing at the start; one with a token does.
    HistorianSetup open = v1Setup();
    // Still a valid setup, since the token is optional for 1.x.
    open.token.clear();
    for (const HistorianSetup &s : {open, v1Setup()}) {
        ASSERT_TRUE(historian.apply(s, false).applied);
        t.prompter.passwordQuestions.clear();
        t.prompter.answerPassword(std::nullopt);
        HistorianControl next(t.engine, t.services);
        next.startUp(nullptr);
        EXPECT_EQ(t.prompter.passwordQuestions.size(), s.token.isEmpty() ? 0u : 1u);
        // The setup without a token leaves its queued answer unused, and it must not be carried
        // into the next pass.
        t.prompter.passwordAnswers.clear();
    }
}

// The two halves need opposite keyrings: first one that does not answer, then one that does and
// must still be left alone.
TEST_F(HistorianDialogTest, WithoutAKeyringNothingCanBeRememberedAndOffAsksNothing)
{
    // Set before fill(), which decides from it whether the remember box can be used and what the
    // label says.
    secrets.unavailable = true;
    dialog.fill();
    EXPECT_EQ(control<QLabel>(dialog, QStringLiteral("lblKeyring"))->text(),
              "The token cannot be remembered on this desktop: no keyring answers. It will be "
              "asked at each start.");
    EXPECT_FALSE(check("chkRemember")->isEnabled());
    EXPECT_FALSE(enterAndOk([&] { enter(v2Setup(), false); }));
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ(secrets.writes, 0);

    // The keyring answers again and the token is remembered, so there would be something to read.
    // That no read happens is then due to the setup being off.
    secrets.unavailable = false;
    HistorianSetup off = v2Setup();
    off.enabled = false;
    ASSERT_TRUE(historian.apply(off, true).applied);
    // Counted from here, so that reads made while applying do not matter.
    secrets.reads = 0;
    HistorianControl next(t.engine, t.services);
    next.startUp(nullptr);
    EXPECT_EQ(secrets.reads, 0) << "a locked keyring would ask to be unlocked";
    EXPECT_TRUE(t.prompter.passwordQuestions.empty());
    EXPECT_EQ(next.historian(), nullptr) << "nothing runs for a historian never on";
    EXPECT_FALSE(QDir(t.services.journalFolder + QStringLiteral("/historian-outbox")).exists());
}

// Publishing and the historian share the settings store. Publishing's "north" stays in it
// throughout, so the second half shows that the historian's own station takes precedence over it.
TEST_F(HistorianDialogTest, TheStationIsPublishingsUntilOneIsGiven)
{
    PublishingSetup publishing;
    publishing.station = QStringLiteral("north");
    ASSERT_TRUE(writePublishingSetup(t.store, publishing));
    dialog.fill();
    EXPECT_EQ(box("inpStation")->text(), "north");
    ASSERT_TRUE(historian.apply(v1Setup(), false).applied);
    dialog.fill();
    EXPECT_EQ(box("inpStation")->text(), "north_gate.2");
}

} // namespace
