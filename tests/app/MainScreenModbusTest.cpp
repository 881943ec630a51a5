// The Modbus server as the main window carries it: the Options menu's entry, the start-up
// by the stored setup and the status bar's panel of the clients.
#include "MainScreenFixture.h"
#include "plant/ModbusClient.h"

#include "core/Engine.h"
#include "plant/ModbusServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace {

class MainScreenModbus : public MainScreenTest
{
protected:
    void store(quint16 port)
    {
        ASSERT_TRUE(tc.store.saveSettings(QStringLiteral("Modbus"),
                                          {{QStringLiteral("Enabled"), QStringLiteral("True")},
                                           {QStringLiteral("Port"), QString::number(port)},
                                           {QStringLiteral("Bind"), QStringLiteral("127.0.0.1")}}));
    }
    QString panel() const
    {
        QLabel *label = window->modbusPanel();
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Ticks until the panel says `text`; false after a minute (a busy machine).
    bool panelSays(const QString &text)
    {
        QDeadlineTimer deadline(60000);
        while (panel() != text) {
            if (deadline.hasExpired())
                return false;
            window->sampleTimer_Timer();
            tc.engine.settle();
            QApplication::processEvents();
        }
        return true;
    }
};

quint16 freePort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

TEST_F(MainScreenModbus, TheEntryFollowsPublishingAndHistorianAndThePanelCountsTheClients)
{
    const quint16 port = freePort();
    store(port);
    start(0);
    QMenu *options = window->findChild<QMenu *>("mnuOptions");
    ASSERT_NE(options, nullptr);
    const QList<QAction *> entries = options->actions();
    const qsizetype publishing = entries.indexOf(action("mnuPublishing"));
    ASSERT_GE(publishing, 0);
    ASSERT_LT(publishing + 2, entries.size());
    EXPECT_EQ(entries[publishing + 1]->text(), "&Historian...");
    EXPECT_EQ(entries[publishing + 2]->text(), "&Modbus...");

    ASSERT_TRUE(window->modbus().isServing());
    EXPECT_TRUE(panelSays(QStringLiteral("Modbus: 0 clients"))) << panel().toStdString();
    EXPECT_EQ(window->modbusPanel()->toolTip(),
              QStringLiteral("Modbus TCP on 127.0.0.1:%1").arg(port));
    std::vector<std::unique_ptr<ModbusClient>> clients;
    for (const char *text : {"Modbus: 1 client", "Modbus: 2 clients"}) {
        clients.push_back(std::make_unique<ModbusClient>(port));
        ASSERT_TRUE(clients.back()->connected());
        EXPECT_TRUE(panelSays(QLatin1String(text))) << panel().toStdString();
    }
    clients.pop_back();
    EXPECT_TRUE(panelSays(QStringLiteral("Modbus: 1 client"))) << panel().toStdString();
    EXPECT_EQ(window->panelText(1), "Card 0 connected") << "the other panels stay";

    ASSERT_TRUE(window->modbus().apply({false, port, QStringLiteral("127.0.0.1")}).applied);
    EXPECT_TRUE(panelSays(QStringLiteral("<none>"))) << "gone while off";
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MainScreenModbus, ABusyPortAtStartUpIsToldInThePanelWithoutABox)
{
    start(0);
    EXPECT_EQ(window->modbusPanel(), nullptr) << "off until set up";

    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    store(other.serverPort());
    window.reset();
    start(0);
    EXPECT_FALSE(window->modbus().isServing());
    ASSERT_NE(window->modbusPanel(), nullptr);
    const QString prefix =
        QStringLiteral("Modbus: not serving: 127.0.0.1:%1: ").arg(other.serverPort());
    EXPECT_TRUE(panel().startsWith(prefix)) << panel().toStdString();
    EXPECT_TRUE(window->modbusPanel()->toolTip().startsWith(prefix.mid(21)));
    EXPECT_TRUE(prompter.shown.empty());
}

} // namespace
