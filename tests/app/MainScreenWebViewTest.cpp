// The web view as the main window carries it: the Options menu's entry, the dialog that
// switches it on, a browser's view of the engine's values, the channels' changes and the
// status bar's panel.
#include "MainScreenFixture.h"
#include "windows/WebRequest.h"

#include "core/Engine.h"
#include "model/channel.h"
#include "windows/frmChannels.h"
#include "windows/frmWebView.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

class MainScreenWebView : public MainScreenTest
{
protected:
    QString panel() const
    {
        QLabel *label = window->webViewPanel();
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Options > "Web View...", the serving box set to `on` (and the port), then OK.
    void switchThroughTheDialog(bool on, quint16 port)
    {
        frmWebView &dialog = window->webViewDialog();
        bool ran = false;
        QTimer::singleShot(0, &dialog, [&] {
            ran = dialog.isVisible();
            dialog.findChild<QCheckBox *>("chkEnabled")->setChecked(on);
            if (on)
                dialog.findChild<QLineEdit *>("inpPort")->setText(QString::number(port));
            dialog.findChild<QPushButton *>("cmdOK")->click();
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog.reject();
            }
        });
        trigger("mnuWebView");
        EXPECT_TRUE(ran) << "the entry did not run the dialog";
    }
    void tick(qint32 ad1, qint32 ad2)
    {
        driver.readings = {0, ad1, ad2};
        window->sampleTimer_Timer();
        tc.engine.settle();
    }
    QJsonObject state(quint16 port)
    {
        const WebAnswer answer = webGet(port, QStringLiteral("/api/state"));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json().object();
    }
};

TEST_F(MainScreenWebView, SwitchedOnInTheDialogABrowserSeesTheEngineAndThePanelSaysWhere)
{
    start(0);
    QMenu *options = window->findChild<QMenu *>("mnuOptions");
    ASSERT_NE(options, nullptr);
    const QList<QAction *> entries = options->actions();
    const qsizetype modbus = entries.indexOf(action("mnuModbus"));
    ASSERT_GE(modbus, 0);
    ASSERT_LT(modbus + 1, entries.size());
    EXPECT_EQ(entries[modbus + 1]->text(), "&Web View...");
    EXPECT_EQ(window->webViewPanel(), nullptr) << "off until set up";
    EXPECT_FALSE(window->webView().isServing());

    const quint16 port = freePort();
    switchThroughTheDialog(true, port);
    ASSERT_TRUE(window->webView().isServing());
    EXPECT_EQ(panel(), QStringLiteral("Web: serving on 127.0.0.1:%1").arg(port));
    EXPECT_EQ(window->webViewPanel()->toolTip(),
              QStringLiteral("Open http://127.0.0.1:%1/ in a web browser").arg(port));
    EXPECT_EQ(window->panelText(1), "Card 0 connected") << "the other panels stay";

    tick(204, 51);
    tick(128, 77);
    const QJsonObject seen = state(port);
    EXPECT_EQ(seen.value("intervalMs").toInt(), window->sampleInterval());
    EXPECT_GE(seen.value("last").toInt(), 1) << "both ticks are held";
    const QJsonArray channels = seen.value("channels").toArray();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels[0].toObject().value("unit").toString(), channel0().getUnit());
    EXPECT_EQ(channels[0].toObject().value("high").toDouble(), channel0().getMaxRange());

    // The ticks as a browser gets them from the start: the A/D values the card gave.
    const QJsonArray ticks =
        QJsonDocument::fromJson(firstEvent(port, QStringLiteral("/api/events?from=-1"), "sample"))
            .array();
    ASSERT_GE(ticks.size(), 2);
    const qsizetype last = ticks.size() - 1;
    EXPECT_EQ(ticks[last - 1].toObject().value("ch").toArray()[0].toObject().value("ad").toInt(),
              204);
    EXPECT_EQ(ticks[last - 1].toObject().value("ch").toArray()[1].toObject().value("ad").toInt(),
              51);
    const QJsonObject latest = ticks[last].toObject().value("ch").toArray()[0].toObject();
    EXPECT_EQ(latest.value("ad").toInt(), 128);
    EXPECT_NEAR(latest.value("value").toDouble(), channel0().getConversionValue(), 1e-9)
        << "the value the program shows";
    EXPECT_NEAR(latest.value("current").toDouble(), channel0().getCurrent(), 1e-9);

    // A channel's setup applied in the preferences reaches the view.
    channel0().setUnit(QStringLiteral("ppm"));
    channel0().setMaxRange(250);
    emit window->preferences()->channelChanged(0);
    // The server takes the unit from the ticks, the range from the change.
    EXPECT_EQ(state(port).value("channels").toArray()[0].toObject().value("high").toDouble(),
              250.0);
    tick(100, 100);
    const QJsonObject changed = state(port).value("channels").toArray()[0].toObject();
    EXPECT_EQ(changed.value("unit").toString(), "ppm");
    EXPECT_EQ(changed.value("high").toDouble(), 250.0);

    // The interval as the channel options program it.
    tc.shared.settings.setInterval(250);
    trigger("mnuChannelOptions");
    ASSERT_EQ(window->sampleInterval(), 250);
    EXPECT_EQ(state(port).value("intervalMs").toInt(), 250);

    switchThroughTheDialog(false, port);
    EXPECT_FALSE(window->webView().isServing());
    EXPECT_EQ(window->webViewPanel(), nullptr) << "gone while off";
    EXPECT_EQ(webGet(port, QStringLiteral("/api/state")).status, 0) << "nothing listens";
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MainScreenWebView, AStoredSetupServesAtStartUpOrIsToldInThePanelWithoutABox)
{
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const quint16 free = freePort();
    for (const quint16 port : {free, busy.serverPort()}) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(tc.store.saveSettings(QStringLiteral("WebView"),
                                          {{QStringLiteral("Enabled"), QStringLiteral("True")},
                                           {QStringLiteral("Port"), QString::number(port)}}));
        window.reset();
        start(0);
        ASSERT_NE(window->webViewPanel(), nullptr);
        if (port == free) {
            EXPECT_TRUE(window->webView().isServing());
            EXPECT_EQ(panel(), QStringLiteral("Web: serving on 127.0.0.1:%1").arg(port));
            EXPECT_EQ(state(port).value("channels").toArray().size(), 2);
            continue;
        }
        EXPECT_FALSE(window->webView().isServing());
        EXPECT_TRUE(panel().startsWith(QStringLiteral("Web: not serving: ")))
            << panel().toStdString();
        EXPECT_LE(panel().size(), 18 + 48) << "cut as the other panels are";
        EXPECT_TRUE(window->webViewPanel()->toolTip().contains(QString::number(port)))
            << window->webViewPanel()->toolTip().toStdString();
    }
    EXPECT_TRUE(prompter.shown.empty());
}

} // namespace
