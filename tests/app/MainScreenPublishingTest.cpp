// Publishing as the main window carries it: the Options menu's dialog, the start-up and the
// status bar's panel.
#include "MainScreenFixture.h"
#include "support/MemorySecretStore.h"

#include "core/Engine.h"
#include "windows/frmPublishing.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

using C = PublishingState::Connection;

// Nothing listens there: publishing tries, and the tests never wait for it.
PublishingSetup plantSetup()
{
    PublishingSetup s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = 1;
    s.user = QStringLiteral("plant-4");
    s.station = QStringLiteral("north");
    return s;
}

class MainScreenPublishing : public MainScreenTest
{
protected:
    MainScreenPublishing() { tc.services.secrets = &secrets; }

    QStatusBar *statusBar() { return window->findChild<QStatusBar *>("StatusBar1"); }
    void tell(const PublishingState &state)
    {
        emit tc.engine.publishingChanged(state);
        QApplication::processEvents();
    }

    MemorySecretStore secrets;
};

TEST_F(MainScreenPublishing, OkInTheDialogPublishesAndTheStatusBarSaysSo)
{
    start(0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->publishingPanel(), nullptr);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<frmPublishing *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown = true;
        const PublishingSetup s = plantSetup();
        dialog->findChild<QCheckBox *>("chkEnabled")->setChecked(true);
        dialog->findChild<QLineEdit *>("inpHost")->setText(s.host);
        dialog->findChild<QLineEdit *>("inpPort")->setText(QString::number(s.port));
        dialog->findChild<QLineEdit *>("inpUser")->setText(s.user);
        dialog->findChild<QLineEdit *>("inpPassword")->setText(QStringLiteral("pw"));
        dialog->findChild<QLineEdit *>("inpStation")->setText(s.station);
        dialog->findChild<QCheckBox *>("chkRemember")->setChecked(true);
        dialog->findChild<QPushButton *>("cmdOK")->click();
        if (dialog->isVisible())
            dialog->reject();
    });
    trigger("mnuPublishing");
    ASSERT_TRUE(shown);
    PublishingSetup applied = plantSetup();
    applied.password = QStringLiteral("pw");
    EXPECT_EQ(window->publishing().setup(), applied);
    EXPECT_EQ(readPublishingSetup(tc.store), plantSetup());
    EXPECT_EQ(secrets.kept.value(passwordName(applied)), "pw");
    tc.engine.settle();
    QApplication::processEvents(); // the window takes the engine's word queued
    ASSERT_NE(window->publishingPanel(), nullptr) << "the engine told that it is on";
    EXPECT_TRUE(window->publishingPanel()->isVisible());
}

TEST_F(MainScreenPublishing, TheStatusPanelSaysHowPublishingStandsAndGoesWhenOff)
{
    start(0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    const QRect bar = statusBar()->geometry();
    const QImage before = statusBar()->grab().toImage();

    const QString longReason = QStringLiteral(
        "The broker refused the certificate: certificate verify failed (unable to get local "
        "issuer certificate)");
    const struct
    {
        PublishingState state;
        const char *text;
    } cases[] = {
        {{C::Connecting, 0, {}}, "MQTT: connecting"},
        {{C::Connected, 0, {}}, "MQTT: connected"},
        {{C::Connected, 1234, {}}, "MQTT: connected, 1234 waiting"},
        {{C::Connecting, 1234, QStringLiteral("Connection refused")},
         "MQTT: no broker (1234 waiting)"},
        {{C::Connecting, 0, QStringLiteral("Connection refused")}, "MQTT: no broker"},
        {{C::Refused, 7, QStringLiteral("Not authorised")}, "MQTT: refused: Not authorised"},
        {{C::Refused, 0, longReason},
         "MQTT: refused: The broker refused the certificate: certificate…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        tell(c.state);
        QLabel *panel = window->publishingPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(panel->toolTip(), c.state.problem);
        EXPECT_TRUE(statusBar()->rect().contains(panel->geometry()));
        EXPECT_EQ(window->panelText(1), "Card 0 connected") << "the other panels stay";
    }

    tell({C::Off, 0, {}});
    EXPECT_EQ(window->publishingPanel(), nullptr);
    EXPECT_EQ(statusBar()->geometry(), bar);
    EXPECT_EQ(statusBar()->grab().toImage(), before);
    tell({C::Connected, 0, {}});
    ASSERT_NE(window->publishingPanel(), nullptr);
    EXPECT_EQ(window->publishingPanel()->text(), "MQTT: connected");
}

TEST_F(MainScreenPublishing, StartUpPublishesByTheStoredSetupAndTheKeyringsPassword)
{
    ASSERT_TRUE(writePublishingSetup(tc.store, plantSetup()));
    secrets.kept.insert(passwordName(plantSetup()), QStringLiteral("from the keyring"));
    start(0);
    PublishingSetup expected = plantSetup();
    expected.password = QStringLiteral("from the keyring");
    EXPECT_EQ(window->publishing().setup(), expected);
    EXPECT_TRUE(prompter.passwordQuestions.empty());
    QApplication::processEvents(); // the window takes the engine's word queued
    ASSERT_NE(window->publishingPanel(), nullptr);
}

TEST_F(MainScreenPublishing, StartUpAsksOnceOverTheWindowForAPasswordNoKeyringHas)
{
    ASSERT_TRUE(writePublishingSetup(tc.store, plantSetup()));
    secrets.unavailable = true;
    prompter.answerPassword(QStringLiteral("typed at start"));
    bool visibleWhenAsked = false;
    prompter.onPassword = [&](const QString &) { visibleWhenAsked = window->isVisible(); };
    start(0);
    ASSERT_EQ(prompter.passwordQuestions,
              std::vector<QString>{"The password of plant-4 at the broker 127.0.0.1:1:"});
    EXPECT_TRUE(visibleWhenAsked);
    EXPECT_EQ(window->publishing().setup().password, "typed at start");
}

} // namespace
