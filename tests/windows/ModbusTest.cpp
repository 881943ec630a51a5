// The Modbus dialog and its control against a real libmodbus client.
#include "WindowFixture.h"
#include "plant/ModbusClient.h"

#include "core/Engine.h"
#include "plant/ModbusImage.h"
#include "plant/ModbusServer.h"
#include "windows/ModbusControl.h"
#include "windows/frmModbus.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include <ostream>
#include <utility>
#include <vector>

void PrintTo(const ModbusControl::Setup &s, std::ostream *out)
{
    *out << (s.enabled ? "on " : "off ") << s.bind.toStdString() << ':' << s.port;
}

namespace {

// A port nothing listens on a moment later (the tests' own servers are on other ports).
quint16 freePort()
{
    // Listening on port 0 lets the system pick an unused port. The number has to be read while the
    // probe still listens; its destructor then closes the socket, which leaves the port to the
    // caller.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

class ModbusTest : public WindowFixture
{
protected:
    // The body runs after the members are built, so the card already exists when the services are
    // pointed at it. The driver has to be in place before the engine starts and connects.
    ModbusTest()
    {
        t.services.driver = &card;
        card.openResult = 0;
        t.engine.startUp();
        t.engine.programTimer(0); // the ticks come from the test alone
        t.engine.connectCard();
        t.engine.settle();
    }

    QLineEdit *box(const char *name) { return control<QLineEdit>(dialog, QLatin1String(name)); }
    QCheckBox *serve() { return control<QCheckBox>(dialog, QStringLiteral("chkEnabled")); }
    // click() does nothing on a disabled button, so a test has to bring the dialog into a state
    // where the button can be used.
    void click(const char *name) { control<QPushButton>(dialog, QLatin1String(name))->click(); }

    // Runs the dialog: `enter` fills in entries, then OK; true when it stayed open.
    bool enterAndOk(const std::function<void()> &enter)
    {
        // Visibility is read inside the lambda, straight after the click, so it tells what OK
        // itself did: a refused entry leaves the dialog visible and gives true, an accepted one
        // gives false.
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
    bool serveOn(quint16 port)
    {
        return enterAndOk([&] {
            serve()->setChecked(true);
            box("inpPort")->setText(QString::number(port));
            // The blanks are there on purpose: the setup and the store are later expected to hold
            // the bare address, so the entry must be trimmed.
            box("inpBind")->setText(QStringLiteral(" 127.0.0.1 "));
        });
    }

    QString storedModbus(const char *key) const
    {
        // The default is a text the program would not store, which tells a missing key from an
        // empty or a False one.
        return t.store.getSetting(QStringLiteral("Modbus"), QLatin1String(key),
                                  QStringLiteral("<absent>"));
    }
    QByteArray storeBytes() const
    {
        // The whole file is compared, so a change to any key shows, not just to the Modbus ones. A
        // file that cannot be opened counts as empty.
        QFile file(t.dir.filePath(QStringLiteral("store.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The order matters: the dialog is built from the control and so comes after it, and
    // destruction in reverse takes the dialog down first.
    FakeCardDriver card;
    ModbusControl modbus{t.engine, t.services};
    frmModbus dialog{modbus, t.services};
};

TEST_F(ModbusTest, OkServesTheValuesAtOnceAndStoresTheSetup)
{
    // With nothing stored the boxes show the defaults, and the port stays greyed out until serving
    // is ticked.
    dialog.fill();
    EXPECT_FALSE(serve()->isChecked());
    EXPECT_EQ(box("inpPort")->text(), "1502");
    EXPECT_EQ(box("inpBind")->text(), "127.0.0.1");
    EXPECT_FALSE(box("inpPort")->isEnabled());
    EXPECT_EQ(control<QLabel>(dialog, QStringLiteral("lblOpen"))->text(),
              "Another address than 127.0.0.1 opens the station's values to the network, "
              "without any password.");
    // Showing the defaults writes nothing: the key is still missing rather than False.
    EXPECT_EQ(storedModbus("Enabled"), "<absent>");

    const quint16 port = freePort();
    EXPECT_FALSE(serveOn(port));
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ((ModbusControl::Setup{true, port, QStringLiteral("127.0.0.1")}), modbus.setup());
    EXPECT_EQ(storedModbus("Enabled"), "True");
    EXPECT_EQ(storedModbus("Port"), QString::number(port));
    EXPECT_EQ(storedModbus("Bind"), "127.0.0.1");

    // Element 1 is expected in the registers from 0 on, and element 2 one kChannelStride further.
    // With the timer off, the sample has to be taken by hand before the client reads.
    card.readings = {0, 204, 51};
    t.engine.sampleTimer_Timer();
    ModbusClient client(port);
    ASSERT_TRUE(client.connected());
    const std::vector<quint16> channel1 = client.inputRegisters(0, 2);
    const std::vector<quint16> channel2 = client.inputRegisters(ModbusImage::kChannelStride, 1);
    // An unanswered request gives an empty vector, so the size must be settled before the elements
    // are indexed.
    ASSERT_EQ(channel1.size(), 2u);
    EXPECT_EQ(channel1[ModbusImage::AdValue], 204);
    // The current the program shows for it, in µA.
    EXPECT_EQ(channel1[ModbusImage::MicroAmps], qRound(t.channel0().getCurrent() * 1000.0));
    EXPECT_EQ(channel2, std::vector<quint16>{51});

    // Off again: nothing listens, and the store says so.
    EXPECT_FALSE(enterAndOk([&] { serve()->setChecked(false); }));
    EXPECT_FALSE(modbus.isServing());
    // Switching off also ends the service for a client that was already connected; the next line
    // covers a new one.
    EXPECT_TRUE(client.inputRegisters(0, 1).empty());
    EXPECT_FALSE(ModbusClient(port).connected());
    EXPECT_EQ(storedModbus("Enabled"), "False");
    EXPECT_EQ(storedModbus("Port"), QString::number(port)) << "kept for the next time";
}

TEST_F(ModbusTest, CancelChangesNothing)
{
    const quint16 port = freePort();
    // Served through the control, not the dialog, so there is a running server and a written store
    // that a leaking Cancel would alter.
    ASSERT_TRUE(modbus.apply({true, port, QStringLiteral("127.0.0.1")}).applied);
    const QByteArray stored = storeBytes();
    // Both entries would show if they took effect: the untick would stop the server, and 1503
    // would move it off its port.
    duringModal(dialog, [&] {
        serve()->setChecked(false);
        box("inpPort")->setText(QStringLiteral("1503"));
        click("cmdCancel");
    });
    dialog.Activate();
    EXPECT_TRUE(dialog.cancelSelected());
    EXPECT_TRUE(modbus.isServing());
    EXPECT_EQ(modbus.server().port(), port);
    EXPECT_EQ(storeBytes(), stored);
}

TEST_F(ModbusTest, ABadEntryIsRefusedAndChangesNothing)
{
    const quint16 port = freePort();
    ASSERT_TRUE(modbus.apply({true, port, QStringLiteral("127.0.0.1")}).applied);
    const QByteArray stored = storeBytes();
    // 0 and 65536 lie just outside the range of 1 to 65535. A host name is refused as well, since
    // the bind entry takes addresses only, and an empty one is quoted as ''.
    const std::vector<std::pair<std::pair<const char *, const char *>, QString>> cases = {
        {{"inpPort", "0"}, QStringLiteral("The port must be a number from 1 to 65535.")},
        {{"inpPort", "65536"}, QStringLiteral("The port must be a number from 1 to 65535.")},
        {{"inpPort", "modbus"}, QStringLiteral("The port must be a number from 1 to 65535.")},
        {{"inpBind", "plant.local"},
         QStringLiteral("'plant.local' is not an IP address to serve on.")},
        {{"inpBind", ""}, QStringLiteral("'' is not an IP address to serve on.")},
    };
    for (const auto &[entry, message] : cases) {
        SCOPED_TRACE(entry.first + std::string("=") + entry.second);
        t.prompter.shown.clear();
        EXPECT_TRUE(enterAndOk([&] { box(entry.first)->setText(QLatin1String(entry.second)); }));
        EXPECT_EQ(t.prompter.texts(), std::vector<QString>{message});
        // A refused entry must not disturb what runs: the server stays up on its former port, and
        // the store is the same byte for byte.
        EXPECT_TRUE(modbus.isServing());
        EXPECT_EQ(modbus.server().port(), port);
        EXPECT_EQ(storeBytes(), stored);
    }
}

TEST_F(ModbusTest, ABusyPortIsToldWithItsReasonAndNothingIsLeftServing)
{
    // Has to stay in scope for the whole test, as it is what keeps the port taken.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const quint16 busy = other.serverPort();
    // Serving first on a good port shows the difference from a bad entry: when the new port cannot
    // be opened, the former service is not kept but ends as off.
    ASSERT_TRUE(modbus.apply({true, freePort(), QStringLiteral("127.0.0.1")}).applied);

    EXPECT_TRUE(serveOn(busy)) << "the dialog stays open to choose another port";
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    const QString said = t.prompter.shown[0].text;
    EXPECT_TRUE(said.startsWith(QStringLiteral("The values could not be served over Modbus TCP: "
                                               "127.0.0.1:%1: ")
                                    .arg(busy)))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("\r\nThe Modbus server is off.")))
        << said.toStdString();
    EXPECT_GT(said.size(), 90) << "the system's reason is in it";
    EXPECT_FALSE(modbus.isServing());
    EXPECT_FALSE(modbus.setup().enabled);
    // Stored as off, so the next start does not run into the same failure.
    EXPECT_EQ(storedModbus("Enabled"), "False");

    // What the next start finds serves nothing, and says nothing.
    ModbusControl next(t.engine, t.services);
    EXPECT_EQ(next.startUp(), QString());
    EXPECT_FALSE(next.isServing());
}

TEST_F(ModbusTest, StartUpServesByTheStoredSetupOrSaysWhyNot)
{
    EXPECT_EQ(modbus.startUp(), QString()) << "off with nothing stored";
    EXPECT_FALSE(modbus.isServing());
    EXPECT_EQ(modbus.statusText(48), QString());

    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const quint16 free = freePort();
    // One port that can be opened and one held by `other`; the two outcomes must differ in nothing
    // but that.
    const struct
    {
        quint16 port;
        bool serving;
    } cases[] = {{free, true}, {other.serverPort(), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        // Written straight to the store, past apply(), so that a new control meets it as it would
        // after a restart.
        ASSERT_TRUE(t.store.saveSettings(QStringLiteral("Modbus"),
                                         {{QStringLiteral("Enabled"), QStringLiteral("True")},
                                          {QStringLiteral("Port"), QString::number(c.port)},
                                          {QStringLiteral("Bind"), QStringLiteral("127.0.0.1")}}));
        ModbusControl started(t.engine, t.services);
        const QString problem = started.startUp();
        EXPECT_EQ(started.isServing(), c.serving);
        // The returned text is empty exactly when serving began, so a caller can show it whenever
        // there is one.
        EXPECT_EQ(problem.isEmpty(), c.serving) << problem.toStdString();
        EXPECT_EQ(started.setup().port, c.port);
        // Unlike a failure after OK in the dialog, a failed start leaves the stored wish alone:
        // the port may be free next time.
        EXPECT_EQ(storedModbus("Enabled"), "True") << "tried again at the next start";
        if (!c.serving) {
            EXPECT_TRUE(started.statusText(200).startsWith(
                QStringLiteral("Modbus: not serving: 127.0.0.1:%1: ").arg(c.port)));
        }
    }
}

} // namespace
