// The web view's dialog and its control, against a real HTTP client.
#include "WindowFixture.h"
#include "support/WaitUntil.h"
#include "windows/WebRequest.h"

#include "core/Engine.h"
#include "plant/WebPassword.h"
#include "windows/WebControl.h"
#include "windows/frmWebView.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

namespace {

// A port nothing listens on a moment later.
quint16 freePort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

class WebViewDialogTest : public WindowFixture
{
protected:
    WebViewDialogTest()
    {
        t.services.driver = &card;
        card.openResult = 0;
        t.engine.startUp();
        t.engine.programTimer(0); // the ticks come from the test alone
        t.engine.connectCard();
        t.engine.settle();
        web.startUp();
    }

    QLineEdit *box(const char *name) { return control<QLineEdit>(dialog, QLatin1String(name)); }
    QCheckBox *check(const char *name) { return control<QCheckBox>(dialog, QLatin1String(name)); }
    void click(const char *name) { control<QPushButton>(dialog, QLatin1String(name))->click(); }

    // Runs the dialog: `enter` fills in entries, then OK; true when it stayed open.
    bool enterAndOk(const std::function<void()> &enter)
    {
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
    bool serveOn(quint16 port, const QString &password = {})
    {
        return enterAndOk([&] {
            check("chkEnabled")->setChecked(true);
            box("inpPort")->setText(QString::number(port));
            box("inpBind")->setText(QStringLiteral(" 127.0.0.1 "));
            box("inpPassword")->setText(password);
        });
    }

    QString storedWeb(const char *key) const
    {
        return t.store.getSetting(QStringLiteral("WebView"), QLatin1String(key),
                                  QStringLiteral("<absent>"));
    }
    QByteArray storeBytes() const
    {
        QFile file(t.dir.filePath(QStringLiteral("store.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Whether the view takes `password` for acknowledging, asked as a browser asks.
    int login(const QByteArray &password)
    {
        return webPost(web.port(), QStringLiteral("/api/login"),
                       "{\"password\":\"" + password + "\"}")
            .status;
    }

    FakeCardDriver card;
    WebControl web{t.engine, t.services};
    frmWebView dialog{web, t.services};
};

TEST_F(WebViewDialogTest, FillsWithTheSetupInUseAndEnablesTheEntriesWhileOn)
{
    dialog.fill();
    EXPECT_EQ(dialog.windowTitle(), "Web View");
    EXPECT_FALSE(check("chkEnabled")->isChecked());
    EXPECT_EQ(check("chkEnabled")->text(), "&Serve a live view to web browsers");
    EXPECT_EQ(box("inpPort")->text(), "8080");
    EXPECT_EQ(box("inpBind")->text(), "127.0.0.1");
    EXPECT_EQ(box("inpCertFile")->text(), "");
    EXPECT_EQ(box("inpKeyFile")->text(), "");
    EXPECT_EQ(box("inpPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control<QLabel>(dialog, QStringLiteral("lblPassword"))->text(),
              "Password for ackno&wledging");
    EXPECT_FALSE(check("chkClearPassword")->isChecked());
    EXPECT_TRUE(control<QLabel>(dialog, QStringLiteral("lblOpen"))
                    ->text()
                    .contains(QStringLiteral("without TLS the password crosses the network in "
                                             "the clear"),
                              Qt::CaseInsensitive));
    EXPECT_EQ(storedWeb("Enabled"), "<absent>") << "nothing stored until OK";

    const std::vector<const char *> entries = {"inpPort",     "inpBind",         "inpCertFile",
                                               "cmdCertFile", "inpKeyFile",      "cmdKeyFile",
                                               "inpPassword", "chkClearPassword"};
    for (bool on : {false, true, false}) {
        check("chkEnabled")->setChecked(on);
        for (const char *name : entries)
            EXPECT_EQ(dialog.findChild<QWidget *>(QLatin1String(name))->isEnabled(), on) << name;
    }
    check("chkEnabled")->setChecked(true);
    check("chkClearPassword")->setChecked(true);
    EXPECT_FALSE(box("inpPassword")->isEnabled()) << "a password beside Clear would be lost";

    // What is in use comes back at the next opening, the changes not kept are gone.
    const quint16 port = freePort();
    WebSetup setup = WebControl::defaultSetup();
    setup.enabled = true;
    setup.port = port;
    setup.bind = QStringLiteral("::1");
    ASSERT_TRUE(web.apply(setup).applied);
    box("inpPassword")->setText(QStringLiteral("typed"));
    dialog.fill();
    EXPECT_TRUE(check("chkEnabled")->isChecked());
    EXPECT_EQ(box("inpPort")->text(), QString::number(port));
    EXPECT_EQ(box("inpBind")->text(), "::1");
    EXPECT_EQ(box("inpPassword")->text(), "") << "a password is never shown again";
    EXPECT_FALSE(check("chkClearPassword")->isChecked());
    EXPECT_TRUE(box("inpPassword")->isEnabled());
}

TEST_F(WebViewDialogTest, OkServesAtOnceAndStoresTheSetupOffStopsIt)
{
    const quint16 port = freePort();
    EXPECT_EQ(webGet(port, QStringLiteral("/api/state")).status, 0);
    EXPECT_FALSE(serveOn(port));
    EXPECT_TRUE(t.prompter.shown.empty());
    ASSERT_TRUE(web.isServing());
    EXPECT_EQ(storedWeb("Enabled"), "True");
    EXPECT_EQ(storedWeb("Port"), QString::number(port));
    EXPECT_EQ(storedWeb("Bind"), "127.0.0.1");
    EXPECT_EQ(storedWeb("Password"), "");

    const WebAnswer state = webGet(port, QStringLiteral("/api/state"));
    ASSERT_EQ(state.status, 200) << state.body.toStdString();
    const QJsonObject body = state.json().object();
    EXPECT_EQ(body.value("station").toString(), QSysInfo::machineHostName())
        << "without a publishing station, the host's name";
    EXPECT_EQ(body.value("channels").toArray().size(), 2);
    EXPECT_EQ(web.statusText(48), QStringLiteral("Web: serving on 127.0.0.1:%1").arg(port));
    EXPECT_EQ(web.statusToolTip(),
              QStringLiteral("Open http://127.0.0.1:%1/ in a web browser").arg(port));

    EXPECT_FALSE(enterAndOk([&] { check("chkEnabled")->setChecked(false); }));
    EXPECT_FALSE(web.isServing());
    EXPECT_EQ(webGet(port, QStringLiteral("/api/state")).status, 0) << "nothing listens";
    EXPECT_EQ(storedWeb("Enabled"), "False");
    EXPECT_EQ(storedWeb("Port"), QString::number(port)) << "kept for the next time";
    EXPECT_EQ(web.statusText(48), "");
    EXPECT_TRUE(t.prompter.shown.empty());
}

TEST_F(WebViewDialogTest, ABadEntryIsRefusedWithANoticeAndChangesNothing)
{
    const quint16 port = freePort();
    ASSERT_FALSE(serveOn(port));
    ASSERT_TRUE(web.isServing());
    const QByteArray stored = storeBytes();
    const QString badPort = QStringLiteral("The port must be a number from 1 to 65535.");
    const QString oneFile =
        QStringLiteral("The TLS certificate and its key go together: give both files or neither.");
    const struct
    {
        const char *entry;
        const char *text;
        QString notice;
    } cases[] = {
        {"inpPort", "0", badPort},
        {"inpPort", "65536", badPort},
        {"inpPort", "web", badPort},
        {"inpPort", "", badPort},
        {"inpBind", "plant.local",
         QStringLiteral("'plant.local' is not an IP address to serve on.")},
        {"inpBind", "", QStringLiteral("'' is not an IP address to serve on.")},
        {"inpCertFile", "/etc/vantrel/cert.pem", oneFile},
        {"inpKeyFile", "/etc/vantrel/key.pem", oneFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.entry) + "=" + c.text);
        t.prompter.shown.clear();
        EXPECT_TRUE(enterAndOk([&] { box(c.entry)->setText(QLatin1String(c.text)); }));
        EXPECT_EQ(t.prompter.texts(), std::vector<QString>{c.notice});
        EXPECT_TRUE(web.isServing());
        EXPECT_EQ(web.port(), port);
        EXPECT_EQ(storeBytes(), stored);
    }
}

TEST_F(WebViewDialogTest, CancelAndEscapeChangeNothing)
{
    const quint16 port = freePort();
    ASSERT_FALSE(serveOn(port, QStringLiteral("first")));
    const QByteArray stored = storeBytes();
    const WebSetup before = web.setup();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        duringModal(dialog, [&] {
            check("chkEnabled")->setChecked(false);
            box("inpPort")->setText(QStringLiteral("8081"));
            check("chkClearPassword")->setChecked(true);
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                click("cmdCancel");
        });
        dialog.Activate();
        EXPECT_TRUE(dialog.cancelSelected());
        EXPECT_TRUE(web.isServing());
        EXPECT_EQ(web.port(), port);
        EXPECT_EQ(web.setup(), before);
        EXPECT_EQ(storeBytes(), stored);
    }
    EXPECT_EQ(login("first"), 200);
}

TEST_F(WebViewDialogTest, APasswordIsStoredAsAHashOnlyKeptWhenLeftEmptyAndCleared)
{
    const quint16 port = freePort();
    const QByteArray plain = "Kessel-Raum 7!";
    ASSERT_FALSE(serveOn(port, QString::fromLatin1(plain)));
    ASSERT_TRUE(t.prompter.shown.empty()) << t.prompter.texts().front().toStdString();
    const QString hash = storedWeb("Password");
    EXPECT_TRUE(WebPassword::isHash(hash)) << hash.toStdString();
    EXPECT_TRUE(WebPassword::verify(hash, QString::fromLatin1(plain)));
    EXPECT_FALSE(WebPassword::verify(hash, QStringLiteral("Kessel-Raum 7")));
    EXPECT_FALSE(storeBytes().contains(plain)) << "never the plain text";
    EXPECT_FALSE(storeBytes().contains("Kessel")) << "not even a piece of it";
    EXPECT_EQ(box("inpPassword")->text(), "") << "not kept in the dialog either";
    EXPECT_EQ(login(plain), 200) << "the server has the same hash";
    EXPECT_EQ(login("wrong"), 403);

    // Left empty, with another port: the same hash serves on.
    const quint16 other = freePort();
    ASSERT_FALSE(enterAndOk([&] { box("inpPort")->setText(QString::number(other)); }));
    EXPECT_EQ(storedWeb("Password"), hash);
    EXPECT_EQ(web.port(), other);
    EXPECT_EQ(login(plain), 200);

    // Cleared, even with a password in the box: none is left, and a browser cannot log in.
    ASSERT_FALSE(enterAndOk([&] {
        box("inpPassword")->setText(QStringLiteral("ignored"));
        check("chkClearPassword")->setChecked(true);
    }));
    EXPECT_EQ(storedWeb("Password"), "");
    EXPECT_EQ(web.setup().passwordHash, "");
    EXPECT_FALSE(storeBytes().contains("ignored"));
    const WebAnswer refused =
        webPost(web.port(), QStringLiteral("/api/login"), "{\"password\":\"ignored\"}");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json().object().value("error").toString(),
              "acknowledging from the browser is not set up");
}

TEST_F(WebViewDialogTest, TheFileButtonsAskThroughThePrompter)
{
    dialog.fill();
    check("chkEnabled")->setChecked(true);
    t.prompter.answerOpen(QStringLiteral("/srv/tls/cert.pem"));
    click("cmdCertFile");
    EXPECT_EQ(box("inpCertFile")->text(), "/srv/tls/cert.pem");
    t.prompter.answerOpen(std::nullopt);
    click("cmdCertFile");
    EXPECT_EQ(box("inpCertFile")->text(), "/srv/tls/cert.pem") << "cancelled: kept";
    t.prompter.answerOpen(QStringLiteral("/srv/tls/key.pem"));
    click("cmdKeyFile");
    EXPECT_EQ(box("inpKeyFile")->text(), "/srv/tls/key.pem");
    ASSERT_EQ(t.prompter.openDialogs.size(), 3u);
    EXPECT_EQ(t.prompter.openDialogs[1].initialName, "/srv/tls/cert.pem");
    const WebSetup shown = dialog.shownSetup();
    EXPECT_TRUE(shown.tls());
    EXPECT_EQ(shown.certFile, "/srv/tls/cert.pem");
    EXPECT_EQ(shown.keyFile, "/srv/tls/key.pem");
}

TEST_F(WebViewDialogTest, WithBothTlsFilesItServesHttpsAndAMissingFileIsNamed)
{
    QTemporaryDir files;
    const QString cert = files.filePath(QStringLiteral("web.pem"));
    const QString key = files.filePath(QStringLiteral("web.key"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl could not make a certificate";

    const quint16 port = freePort();
    auto serveWith = [&](const QString &certFile) {
        return enterAndOk([&] {
            check("chkEnabled")->setChecked(true);
            box("inpPort")->setText(QString::number(port));
            box("inpCertFile")->setText(certFile);
            box("inpKeyFile")->setText(key);
        });
    };
    const QString missing = files.filePath(QStringLiteral("none.pem"));
    EXPECT_TRUE(serveWith(missing));
    ASSERT_EQ(t.prompter.texts().size(), 1u);
    EXPECT_TRUE(t.prompter.texts()[0].contains(missing)) << t.prompter.texts()[0].toStdString();
    EXPECT_FALSE(web.isServing());

    t.prompter.shown.clear();
    ASSERT_FALSE(serveWith(cert)) << t.prompter.texts().front().toStdString();
    ASSERT_TRUE(web.isServing());
    EXPECT_EQ(storedWeb("CertFile"), cert);
    EXPECT_EQ(storedWeb("KeyFile"), key);
    EXPECT_EQ(web.statusToolTip(),
              QStringLiteral("Open https://127.0.0.1:%1/ in a web browser").arg(port));

    // A real TLS client: curl, trusting the certificate just made.
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {"-sS", "--cacert", cert, "-o", "/dev/null", "-w", "%{http_code}",
                QStringLiteral("https://127.0.0.1:%1/api/state").arg(port)});
    bool finished = false;
    QObject::connect(&curl, &QProcess::finished, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; })) << "curl hung";
    EXPECT_EQ(curl.readAllStandardOutput(), "200") << curl.readAllStandardError().toStdString();
    EXPECT_EQ(webGet(port, QStringLiteral("/api/state")).status, 0) << "no plain HTTP beside it";
}

TEST_F(WebViewDialogTest, ABusyPortIsToldAndNothingIsLeftServing)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const quint16 busy = other.serverPort();
    ASSERT_FALSE(serveOn(freePort()));

    EXPECT_TRUE(serveOn(busy)) << "the dialog stays open to choose another port";
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    const QString said = t.prompter.shown[0].text;
    EXPECT_TRUE(
        said.startsWith(QStringLiteral("The live view could not be served to web browsers: ")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QString::number(busy))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("\r\nThe web view is off."))) << said.toStdString();
    EXPECT_FALSE(web.isServing());
    EXPECT_FALSE(web.setup().enabled);
    EXPECT_EQ(storedWeb("Enabled"), "False");

    WebControl next(t.engine, t.services);
    EXPECT_EQ(next.startUp(), QString()) << "the next start finds it off";
    EXPECT_FALSE(next.isServing());
}

TEST_F(WebViewDialogTest, StartUpServesByTheStoredSetupOrSaysWhyNot)
{
    EXPECT_FALSE(web.isServing()) << "off with nothing stored";
    EXPECT_EQ(web.statusText(48), "");
    EXPECT_EQ(web.statusToolTip(), "");

    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(t.store.saveSettings(QStringLiteral("Publishing"),
                                     {{QStringLiteral("Station"), QStringLiteral("north-7")}}));
    const QString hash = WebPassword::hash(QStringLiteral("pw"), 1000);
    const struct
    {
        quint16 port;
        QString password;
        bool serving;
        QString reasonStart; // of the panel's text when not serving
    } cases[] = {
        {freePort(), hash, true, {}},
        {busy.serverPort(), {}, false, QStringLiteral("Web: not serving: ")},
        {freePort(), QStringLiteral("pw"), false,
         QStringLiteral("Web: not serving: The password is not a pbkdf2-sha256 hash line.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_TRUE(t.store.saveSettings(QStringLiteral("WebView"),
                                         {{QStringLiteral("Enabled"), QStringLiteral("True")},
                                          {QStringLiteral("Port"), QString::number(c.port)},
                                          {QStringLiteral("Bind"), QStringLiteral("127.0.0.1")},
                                          {QStringLiteral("Password"), c.password}}));
        WebControl started(t.engine, t.services);
        const QString problem = started.startUp();
        EXPECT_EQ(started.isServing(), c.serving) << problem.toStdString();
        EXPECT_EQ(problem.isEmpty(), c.serving);
        EXPECT_EQ(storedWeb("Enabled"), "True") << "tried again at the next start";
        if (c.serving) {
            const WebAnswer state = webGet(c.port, QStringLiteral("/api/state"));
            EXPECT_EQ(state.json().object().value("station").toString(), "north-7")
                << state.body.toStdString();
            continue;
        }
        const QString text = started.statusText(200);
        EXPECT_TRUE(text.startsWith(c.reasonStart)) << text.toStdString();
        EXPECT_EQ(started.statusToolTip(), problem) << "the whole reason";
        const QString cut = started.statusText(20);
        EXPECT_EQ(cut.size(), 18 + 20);
        EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    }
}

} // namespace
