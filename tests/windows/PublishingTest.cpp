/*
 * Drives the MQTT publishing dialog and its control together, with a prompter and a keyring that
 * record what they were asked or given. Entries go in through the boxes, OK hands them to
 * PublishingControl, and the tests then look at the setup in use, the bytes of store.ini, the kept
 * secrets and the engine's publishing state. A second PublishingControl on the same services plays
 * the next program start. The secret store has to be in the services before the first apply() or
 * startUp(), which the fixture's constructor sees to. No broker is needed.
 */
#include "WindowFixture.h"
#include "support/MemorySecretStore.h"

#include "core/Engine.h"
#include "windows/PublishingControl.h"
#include "windows/frmPublishing.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <ostream>
#include <utility>
#include <vector>

// Shown as the dialog's boxes would show it, the password in the clear: a test's own.
void PrintTo(const PublishingSetup &s, std::ostream *out)
{
    *out << (s.enabled ? "on " : "off ") << s.host.toStdString() << ':' << s.port
         << (s.tls ? " tls ca=" : " ca=") << s.caFile.toStdString()
         << " cert=" << s.certFile.toStdString() << " key=" << s.keyFile.toStdString()
         << " user=" << s.user.toStdString() << " password=" << s.password.toStdString()
         << " station=" << s.station.toStdString();
}

namespace {

// Nothing listens there: publishing tries, and the tests never wait for it.
PublishingSetup fullSetup()
{
    // Fills in nearly every field, so that one lost on the way through the boxes, the store or the
    // keyring breaks the comparison. haDiscovery and batchMs keep their defaults, which their own
    // tests expect to find as off and 0.
    PublishingSetup s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = 1;
    s.tls = true;
    s.caFile = QStringLiteral("/etc/vantrel/ca.pem");
    s.certFile = QStringLiteral("/etc/vantrel/client.crt");
    s.keyFile = QStringLiteral("/etc/vantrel/client.key");
    s.user = QStringLiteral("plant-4");
    // The outer blanks, the umlaut and the '#' have to come back unchanged. The host is trimmed on
    // entry, but a password is not.
    s.password = QStringLiteral("  Zündholz#42 ");
    // Letters, a digit, '_' and '.' are all allowed in a station name; a '/' is not.
    s.station = QStringLiteral("north_gate.2");
    return s;
}

class PublishingTest : public WindowFixture
{
protected:
    // The control and the dialog are already built when this runs. They reach the secret store
    // only because they look it up in the shared services when they need it, not at construction.
    PublishingTest() { t.services.secrets = &secrets; }

    QLineEdit *box(const char *name) { return control<QLineEdit>(dialog, QLatin1String(name)); }
    QCheckBox *check(const char *name) { return control<QCheckBox>(dialog, QLatin1String(name)); }
    void click(const char *name) { control<QPushButton>(dialog, QLatin1String(name))->click(); }

    // Runs the dialog: `enter` fills in entries, then OK; true when it stayed open.
    bool enterAndOk(const std::function<void()> &enter)
    {
        // Set from inside the modal run, right after OK, so true means that OK refused the entries
        // and false that it closed the dialog.
        bool openAfterOk = false;
        duringModal(
            dialog,
            [&] {
                enter();
                click("cmdOK");
                openAfterOk = dialog.isVisible();
            },
            true);
        dialog.Activate();
        return openAfterOk;
    }

    QByteArray storeBytes() const
    {
        // Reading the raw bytes serves two ends: comparing the store before and after, and
        // searching it for a password under whatever key it might have been written.
        QFile file(t.dir.filePath(QStringLiteral("store.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the control and the dialog, and so destroyed after them: the services hold
    // only a pointer to it.
    MemorySecretStore secrets;
    PublishingControl publishing{t.engine, t.services};
    frmPublishing dialog{publishing, t.services};
};

TEST_F(PublishingTest, TheBoxesShowTheSetupInUseAndGiveItBack)
{
    const PublishingSetup setup = fullSetup();
    // The second argument says whether the password is to be remembered. An empty message means
    // there is nothing to tell the user.
    ASSERT_EQ(publishing.apply(setup, true).message, QString());
    dialog.fill();
    EXPECT_TRUE(check("chkEnabled")->isChecked());
    EXPECT_EQ(box("inpHost")->text(), "127.0.0.1");
    EXPECT_EQ(box("inpPort")->text(), "1");
    EXPECT_TRUE(check("chkTls")->isChecked());
    EXPECT_EQ(box("inpCaFile")->text(), "/etc/vantrel/ca.pem");
    EXPECT_EQ(box("inpCertFile")->text(), "/etc/vantrel/client.crt");
    EXPECT_EQ(box("inpKeyFile")->text(), "/etc/vantrel/client.key");
    EXPECT_EQ(box("inpUser")->text(), "plant-4");
    EXPECT_EQ(box("inpStation")->text(), "north_gate.2");
    EXPECT_TRUE(check("chkRemember")->isChecked());
    EXPECT_EQ(control<QLabel>(dialog, QStringLiteral("lblKeyring"))->text(),
              "The desktop's keyring keeps a remembered password, never a file. One not "
              "remembered is asked at each start.");
    // The password is there to be kept, never to be read off the screen or copied.
    QLineEdit *password = box("inpPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // displayText() is what the box paints, which in password mode is mask characters, while
    // text() still holds the entry.
    EXPECT_NE(password->displayText(), setup.password);
    // The setup read back from the boxes equals the one applied, masked password included, so
    // pressing OK without an edit changes nothing.
    EXPECT_EQ(dialog.shownSetup(), setup);

    // Without publishing, nothing else can be entered, but the entries stay.
    check("chkEnabled")->setChecked(false);
    EXPECT_FALSE(box("inpHost")->isEnabled());
    EXPECT_FALSE(box("inpCaFile")->isEnabled());
    EXPECT_FALSE(box("inpStation")->isEnabled());
    EXPECT_EQ(box("inpHost")->text(), "127.0.0.1");
    check("chkEnabled")->setChecked(true);
    // The boxes are greyed out on two levels: chkEnabled governs the whole form, chkTls only what
    // belongs to TLS. With TLS off the host therefore stays open while the file of the authority
    // does not.
    check("chkTls")->setChecked(false);
    EXPECT_TRUE(box("inpHost")->isEnabled());
    EXPECT_FALSE(box("inpCaFile")->isEnabled());
}

TEST_F(PublishingTest, OkAppliesAndStoresWhatANewStartReadsBack)
{
    const PublishingSetup setup = fullSetup();
    EXPECT_FALSE(enterAndOk([&] {
        check("chkEnabled")->setChecked(true);
        // Typed with blanks, yet the applied setup must equal one without them.
        box("inpHost")->setText(QStringLiteral(" 127.0.0.1 "));
        box("inpPort")->setText(QStringLiteral("1"));
        check("chkTls")->setChecked(true);
        box("inpCaFile")->setText(setup.caFile);
        box("inpCertFile")->setText(setup.certFile);
        box("inpKeyFile")->setText(setup.keyFile);
        box("inpUser")->setText(setup.user);
        box("inpPassword")->setText(setup.password);
        box("inpStation")->setText(setup.station);
        check("chkRemember")->setChecked(true);
    }));
    EXPECT_FALSE(dialog.cancelSelected());
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ(publishing.setup(), setup);
    t.engine.settle(); // the publisher's answer
    // Only Off is ruled out. How far the attempt has come by now is not fixed, as nothing listens
    // at the other end.
    EXPECT_NE(t.engine.publishingState().connection, PublishingState::Connection::Off);

    // What the next start finds: the store's setup with the keyring's password, unasked.
    PublishingControl next(t.engine, t.services);
    next.startUp(nullptr);
    EXPECT_EQ(next.setup(), setup);
    // The password is not in the store, so without the keyring's answer this start would have had
    // to ask.
    EXPECT_TRUE(t.prompter.passwordQuestions.empty());
}

// The box is stored as HaDiscovery beside the other keys, and the publisher is given it.
TEST_F(PublishingTest, HomeAssistantDiscoveryIsTickedStoredAndReadBack)
{
    ASSERT_EQ(publishing.apply(fullSetup(), true).message, QString());
    dialog.fill();
    QCheckBox *discovery = check("chkHaDiscovery");
    EXPECT_EQ(discovery->text(), "Home Assistant &discovery");
    EXPECT_FALSE(discovery->isChecked());
    // Just one box is touched; the other entries are those of the setup in use, which the dialog
    // shows when it opens.
    EXPECT_FALSE(enterAndOk([&] { check("chkHaDiscovery")->setChecked(true); }));
    EXPECT_TRUE(publishing.setup().haDiscovery);
    // Not entered anywhere in this test: the prefix comes from its default.
    EXPECT_EQ(publishing.setup().haPrefix, "homeassistant");
    EXPECT_TRUE(storeBytes().contains("HaDiscovery=True")) << storeBytes().toStdString();

    PublishingControl next(t.engine, t.services);
    next.startUp(nullptr);
    EXPECT_TRUE(next.setup().haDiscovery);
    dialog.fill();
    EXPECT_TRUE(check("chkHaDiscovery")->isChecked());
    check("chkEnabled")->setChecked(false);
    EXPECT_FALSE(check("chkHaDiscovery")->isEnabled());
}

TEST_F(PublishingTest, TheBatchWindowIsEnteredStoredAndReadBack)
{
    ASSERT_EQ(publishing.apply(fullSetup(), true).message, QString());
    dialog.fill();
    EXPECT_EQ(box("inpBatchMs")->text(), "0");
    // Without a window the store keeps no key for it, as before there was one.
    EXPECT_FALSE(storeBytes().contains("BatchMs")) << storeBytes().toStdString();
    // Blanks around the number are accepted, and 250 lies inside the allowed 10 to 60000 ms.
    EXPECT_FALSE(enterAndOk([&] { box("inpBatchMs")->setText(QStringLiteral(" 250 ")); }));
    EXPECT_EQ(publishing.setup().batchMs, 250);
    EXPECT_TRUE(storeBytes().contains("BatchMs=250")) << storeBytes().toStdString();

    PublishingControl next(t.engine, t.services);
    next.startUp(nullptr);
    EXPECT_EQ(next.setup().batchMs, 250);
    dialog.fill();
    EXPECT_EQ(box("inpBatchMs")->text(), "250");
    // An emptied box counts as 0, that is off, and is no bad entry. The key then has to leave the
    // store again, not stay behind as BatchMs=250.
    EXPECT_FALSE(enterAndOk([&] { box("inpBatchMs")->clear(); }));
    EXPECT_EQ(publishing.setup().batchMs, 0);
    EXPECT_FALSE(storeBytes().contains("BatchMs")) << storeBytes().toStdString();
    check("chkEnabled")->setChecked(false);
    EXPECT_FALSE(box("inpBatchMs")->isEnabled());
}

TEST_F(PublishingTest, CancelChangesNothing)
{
    // Applied without remembering, so the keyring starts out empty. The tick on chkRemember below
    // would put the password there if Cancel let it through.
    ASSERT_TRUE(publishing.apply(fullSetup(), false).applied);
    const QByteArray stored = storeBytes();
    duringModal(dialog, [&] {
        box("inpHost")->setText(QStringLiteral("elsewhere"));
        check("chkEnabled")->setChecked(false);
        check("chkRemember")->setChecked(true);
        click("cmdCancel");
    });
    dialog.Activate();
    EXPECT_TRUE(dialog.cancelSelected());
    EXPECT_EQ(publishing.setup(), fullSetup());
    EXPECT_EQ(storeBytes(), stored);
    EXPECT_TRUE(secrets.kept.isEmpty());
}

TEST_F(PublishingTest, OkWithABadSetupSaysWhyAndStaysOpen)
{
    // Each case pairs one edit that spoils a good setup with the message it must bring. The
    // lambdas look up their box when called, so they can be listed before the dialog is open.
    // 65536 is one above the highest port and 9 one below the shortest window; "1 s" fails because
    // it is not a plain number.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[&] { box("inpHost")->setText(QStringLiteral("  ")); },
         QStringLiteral("The broker's host is missing.")},
        {[&] { box("inpPort")->setText(QStringLiteral("mqtt")); },
         QStringLiteral("The broker's port must be a number from 1 to 65535.")},
        {[&] { box("inpPort")->setText(QStringLiteral("65536")); },
         QStringLiteral("The broker's port must be a number from 1 to 65535.")},
        {[&] { box("inpStation")->setText(QStringLiteral("north/gate")); },
         QStringLiteral("The station name must be 1 to 64 letters, digits, '-', '_' or '.'.")},
        {[&] { box("inpCaFile")->clear(); },
         QStringLiteral("With TLS, the file of the certificate authority is needed.")},
        {[&] { box("inpKeyFile")->clear(); },
         QStringLiteral("A client certificate needs its key, and a key its certificate.")},
        {[&] { box("inpUser")->clear(); }, QStringLiteral("A password needs a user name.")},
        {[&] { box("inpBatchMs")->setText(QStringLiteral("9")); },
         QStringLiteral("The batch window must be 0 (off) or 10 to 60000 ms.")},
        {[&] { box("inpBatchMs")->setText(QStringLiteral("1 s")); },
         QStringLiteral("The batch window must be 0 (off) or 10 to 60000 ms.")},
    };
    PublishingSetup before; // publishing off, as a fresh program has it
    // Applying the empty setup first writes the store, so the bytes taken next are a true baseline
    // for the refused rounds.
    ASSERT_TRUE(publishing.apply(before, false).applied);
    const QByteArray stored = storeBytes();
    for (const auto &[spoil, problem] : cases) {
        SCOPED_TRACE(problem.toStdString());
        t.prompter.shown.clear();
        // Good values are entered afresh in each round and spoil() comes last, so the one wrong
        // entry is not overwritten and the message can only be about it.
        const bool stayed = enterAndOk([&] {
            const PublishingSetup good = fullSetup();
            check("chkEnabled")->setChecked(true);
            box("inpHost")->setText(good.host);
            box("inpPort")->setText(QString::number(good.port));
            check("chkTls")->setChecked(true);
            box("inpCaFile")->setText(good.caFile);
            box("inpCertFile")->setText(good.certFile);
            box("inpKeyFile")->setText(good.keyFile);
            box("inpUser")->setText(good.user);
            box("inpPassword")->setText(good.password);
            box("inpStation")->setText(good.station);
            check("chkRemember")->setChecked(true);
            spoil();
        });
        EXPECT_TRUE(stayed);
        // One message for each OK, even where an entry could be faulted in more than one way. The
        // size is asserted because the next lines index the first element.
        ASSERT_EQ(t.prompter.shown.size(), 1u);
        EXPECT_EQ(t.prompter.shown[0].text, problem);
        EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(publishing.setup(), before);
        // The publisher answers with a delay; without settling, Off might only mean that its
        // answer had not arrived yet.
        t.engine.settle();
        EXPECT_EQ(t.engine.publishingState().connection, PublishingState::Connection::Off);
        EXPECT_EQ(storeBytes(), stored);
        EXPECT_TRUE(secrets.kept.isEmpty());
    }
}

TEST_F(PublishingTest, ARememberedPasswordIsInTheKeyringAndNeverInTheStore)
{
    const PublishingSetup setup = fullSetup();
    EXPECT_FALSE(enterAndOk([&] {
        check("chkEnabled")->setChecked(true);
        box("inpHost")->setText(setup.host);
        box("inpPort")->setText(QStringLiteral("1"));
        check("chkTls")->setChecked(false);
        box("inpUser")->setText(setup.user);
        box("inpPassword")->setText(QStringLiteral("hunter2-secret"));
        box("inpStation")->setText(setup.station);
        check("chkRemember")->setChecked(true);
    }));
    const QString name = QStringLiteral("mqtt://plant-4@127.0.0.1:1");
    EXPECT_EQ(secrets.kept, (QMap<QString, QString>{{name, QStringLiteral("hunter2-secret")}}));
    QByteArray bytes = storeBytes();
    EXPECT_TRUE(bytes.contains("[Publishing]")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("User=plant-4"));
    // Searching for a part of the password also finds it when it is cut short or joined to other
    // text. The next line makes sure that there is not even a key named for it, in whatever case.
    EXPECT_FALSE(bytes.contains("hunter2")) << bytes.toStdString();
    EXPECT_FALSE(bytes.toLower().contains("password")) << bytes.toStdString();

    // Another broker: the password goes with the login it belongs to.
    EXPECT_FALSE(enterAndOk([&] { box("inpHost")->setText(QStringLiteral("localhost")); }));
    // Comparing the whole map also shows that the entry for the former host is gone; a check for
    // the new name alone would miss a leftover.
    EXPECT_EQ(secrets.kept, (QMap<QString, QString>{{QStringLiteral("mqtt://plant-4@localhost:1"),
                                                     QStringLiteral("hunter2-secret")}}));

    // Unticked: the keyring forgets it; the run keeps it in memory.
    EXPECT_FALSE(enterAndOk([&] {
        // Checked while the dialog is open: it must show the password as remembered before the
        // untick can mean anything.
        EXPECT_TRUE(check("chkRemember")->isChecked());
        check("chkRemember")->setChecked(false);
    }));
    EXPECT_TRUE(secrets.kept.isEmpty());
    // Forgetting concerns the next start only. The password in use stays, so publishing can go on
    // with it.
    EXPECT_EQ(publishing.setup().password, "hunter2-secret");
    EXPECT_FALSE(storeBytes().contains("hunter2"));
    EXPECT_TRUE(t.prompter.shown.empty());
}

TEST_F(PublishingTest, WithoutAKeyringThePasswordIsAskedAtEachStart)
{
    // Set before fill(), which looks at the keyring to choose the note and to enable or grey out
    // chkRemember.
    secrets.unavailable = true;
    dialog.fill();
    QLabel *note = control<QLabel>(dialog, QStringLiteral("lblKeyring"));
    EXPECT_EQ(note->text(), "The password cannot be remembered on this desktop: no keyring "
                            "answers. It will be asked at each start.");
    EXPECT_FALSE(check("chkRemember")->isEnabled());

    PublishingSetup setup = fullSetup();
    setup.tls = false;
    EXPECT_FALSE(enterAndOk([&] {
        check("chkEnabled")->setChecked(true);
        box("inpHost")->setText(setup.host);
        box("inpPort")->setText(QStringLiteral("1"));
        check("chkTls")->setChecked(false);
        box("inpUser")->setText(setup.user);
        box("inpPassword")->setText(setup.password);
        box("inpStation")->setText(setup.station);
    }));
    EXPECT_TRUE(t.prompter.shown.empty()) << "nothing was asked of the keyring to fail";
    // With the box greyed out, OK must not even try to write, or the user would be told of a
    // failure that the note has already announced.
    EXPECT_EQ(secrets.writes, 0);
    EXPECT_FALSE(storeBytes().contains("Zündholz"));

    // Each start asks once; a cancelled question publishes without a password.
    for (const std::optional<QString> &answer :
         {std::optional<QString>(QStringLiteral("typed")), std::optional<QString>()}) {
        t.prompter.passwordQuestions.clear();
        // The answer has to be ready before startUp(), which asks within the call. The empty
        // optional stands for a cancelled question.
        t.prompter.answerPassword(answer);
        PublishingControl next(t.engine, t.services);
        next.startUp(nullptr);
        EXPECT_EQ(t.prompter.passwordQuestions,
                  std::vector<QString>{"The password of plant-4 at the broker 127.0.0.1:1:"});
        // A cancelled question leaves the password empty but keeps the user name, so the next
        // start can ask for the same login again.
        EXPECT_EQ(next.setup().password, answer.value_or(QString()));
        EXPECT_EQ(next.setup().user, "plant-4");
    }
}

TEST_F(PublishingTest, AStartWithPublishingOffAsksNothing)
{
    PublishingSetup setup = fullSetup();
    setup.enabled = false;
    // The password is remembered although publishing is off, as the dialog at the end of this test
    // has to find it.
    ASSERT_TRUE(publishing.apply(setup, true).applied);
    // Counts from here on, so that a read made by apply() is not blamed on the start.
    secrets.reads = 0;
    PublishingControl next(t.engine, t.services);
    next.startUp(nullptr);
    EXPECT_EQ(secrets.reads, 0) << "a locked keyring would ask to be unlocked";
    EXPECT_TRUE(t.prompter.passwordQuestions.empty());
    t.engine.settle();
    EXPECT_EQ(t.engine.publishingState().connection, PublishingState::Connection::Off);
    // The dialog still finds it remembered.
    frmPublishing shown(next, t.services);
    shown.fill();
    EXPECT_TRUE(shown.findChild<QCheckBox *>(QStringLiteral("chkRemember"))->isChecked());
    // The password is part of this comparison, yet startUp() read no secret and the store holds
    // none. It is the dialog that fetches it from the keyring when it is filled.
    EXPECT_EQ(shown.shownSetup(), setup);
}

TEST_F(PublishingTest, AKeyringThatRefusesIsSaidAndTheSetupStillApplies)
{
    secrets.kept.clear();
    dialog.fill(); // the keyring answers
    // Refusing is not the same as being unavailable: the keyring is there and is offered the
    // password but turns it down, so the failure shows only after OK.
    secrets.refuse = true;
    EXPECT_FALSE(enterAndOk([&] {
        const PublishingSetup good = fullSetup();
        check("chkEnabled")->setChecked(true);
        box("inpHost")->setText(good.host);
        box("inpPort")->setText(QStringLiteral("1"));
        check("chkTls")->setChecked(false);
        box("inpUser")->setText(good.user);
        box("inpPassword")->setText(good.password);
        box("inpStation")->setText(good.station);
        check("chkRemember")->setChecked(true);
    }));
    // The dialog has closed all the same: a keyring that refuses is no bad entry, and the user is
    // only told what it means for the next start.
    ASSERT_EQ(t.prompter.texts(), std::vector<QString>{"The password could not be remembered: "
                                                       "The keyring is locked.\r\nIt will be "
                                                       "asked at the next start."});
    EXPECT_EQ(publishing.setup().password, fullSetup().password);
    // The setup is stored even though its password could not be kept.
    EXPECT_TRUE(storeBytes().contains("Host=127.0.0.1"));
}

TEST_F(PublishingTest, TheFileButtonsBrowseFromWhatIsEntered)
{
    dialog.fill();
    // Both ticks come first, since the file entries are greyed out without them and click() does
    // nothing on a disabled button.
    check("chkEnabled")->setChecked(true);
    check("chkTls")->setChecked(true);
    box("inpCaFile")->setText(QStringLiteral("/etc/ssl/ca.pem"));
    // The answer is queued before the click, because the click opens the file dialog and returns
    // only when it has been answered.
    t.prompter.answerOpen(QStringLiteral("/srv/pki/plant-ca.pem"));
    click("cmdCaFile");
    EXPECT_EQ(box("inpCaFile")->text(), "/srv/pki/plant-ca.pem");
    ASSERT_EQ(t.prompter.openDialogs.size(), 1u);
    // The browser starts from the text in the box, not from the stored setup, so an entry not yet
    // confirmed by OK counts.
    EXPECT_EQ(t.prompter.openDialogs[0].initialName, "/etc/ssl/ca.pem");
    EXPECT_TRUE(t.prompter.openDialogs[0].filter.contains("*.pem"));

    // A cancelled file dialog must leave the entry as typed, not empty it.
    t.prompter.answerOpen(std::nullopt); // cancelled
    box("inpKeyFile")->setText(QStringLiteral("mine.key"));
    click("cmdKeyFile");
    EXPECT_EQ(box("inpKeyFile")->text(), "mine.key");
    t.prompter.answerOpen(QStringLiteral("/srv/pki/station.crt"));
    click("cmdCertFile");
    EXPECT_EQ(box("inpCertFile")->text(), "/srv/pki/station.crt");
}

TEST_F(PublishingTest, TlsTakesTheUsualPortUnlessAnotherWasTyped)
{
    dialog.fill();
    check("chkEnabled")->setChecked(true);
    EXPECT_EQ(box("inpPort")->text(), "1883");
    // click() acts as a user does and emits clicked(), which setChecked() would not.
    check("chkTls")->click();
    EXPECT_EQ(box("inpPort")->text(), "8883");
    check("chkTls")->click();
    EXPECT_EQ(box("inpPort")->text(), "1883");
    // The port follows the TLS tick only while it is one of the two usual ones: 1883 became 8883
    // and went back. 9001 is neither, so ticking TLS again leaves it alone.
    box("inpPort")->setText(QStringLiteral("9001"));
    check("chkTls")->click();
    EXPECT_EQ(box("inpPort")->text(), "9001");
}

} // namespace
