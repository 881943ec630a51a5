// The Sparkplug B row of the publishing dialog: its boxes, what they may be entered with,
// a refused setup and a stored one.
#include "WindowFixture.h"

#include "core/Engine.h"
#include "plant/Sparkplug.h"
#include "windows/PublishingControl.h"
#include "windows/SparkplugControl.h"
#include "windows/frmPublishing.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Nothing listens there: the node tries, and the tests never wait for it.
PublishingSetup broker()
{
    PublishingSetup s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = 1;
    s.station = QStringLiteral("site-7");
    return s;
}

class SparkplugDialogTest : public WindowFixture
{
protected:
    QLineEdit *box(const char *name) { return control<QLineEdit>(dialog, QLatin1String(name)); }
    QCheckBox *check(const char *name) { return control<QCheckBox>(dialog, QLatin1String(name)); }

    // Runs the dialog: `enter` fills in entries, then OK; true when it stayed open.
    bool enterAndOk(const std::function<void()> &enter)
    {
        bool openAfterOk = false;
        duringModal(
            dialog,
            [&] {
                enter();
                control<QPushButton>(dialog, QStringLiteral("cmdOK"))->click();
                openAfterOk = dialog.isVisible();
            },
            true);
        dialog.Activate();
        return openAfterOk;
    }

    void enterBroker()
    {
        const PublishingSetup b = broker();
        check("chkEnabled")->setChecked(true);
        box("inpHost")->setText(b.host);
        box("inpPort")->setText(QString::number(b.port));
        box("inpStation")->setText(b.station);
    }

    QByteArray storeBytes() const
    {
        QFile file(t.dir.filePath(QStringLiteral("store.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    PublishingControl publishing{t.engine, t.services};
    SparkplugControl sparkplug{t.engine, t.services, publishing};
    frmPublishing dialog{publishing, t.services, nullptr, &sparkplug};
};

TEST_F(SparkplugDialogTest, TheBoxesShowTheSetupInUseAndOnlyWhilePublishingIsOn)
{
    ASSERT_TRUE(publishing.apply(broker(), false).applied);
    SparkplugSetup setup;
    setup.enabled = true;
    setup.group = QStringLiteral("plant-a");
    setup.hostId = QStringLiteral("scada-1");
    ASSERT_EQ(sparkplug.apply(setup).message, QString());
    dialog.fill();
    EXPECT_EQ(check("chkSparkplug")->text(), "Sparkp&lug B");
    EXPECT_EQ(control<QLabel>(dialog, QStringLiteral("lblSparkplugGroup"))->text(), "&Group");
    EXPECT_EQ(control<QLabel>(dialog, QStringLiteral("lblSparkplugHost"))->text(), "Primar&y host");
    EXPECT_TRUE(check("chkSparkplug")->isChecked());
    EXPECT_EQ(box("inpSparkplugGroup")->text(), "plant-a");
    EXPECT_EQ(box("inpSparkplugHost")->text(), "scada-1");
    setup.broker = broker();
    EXPECT_EQ(dialog.shownSparkplug(), setup);

    EXPECT_TRUE(box("inpSparkplugGroup")->isEnabled());
    check("chkSparkplug")->setChecked(false);
    EXPECT_FALSE(box("inpSparkplugGroup")->isEnabled());
    EXPECT_FALSE(box("inpSparkplugHost")->isEnabled());
    check("chkSparkplug")->setChecked(true);
    // Without publishing, there is no broker for it: nothing of it can be entered, the
    // entries stay.
    check("chkEnabled")->setChecked(false);
    EXPECT_FALSE(check("chkSparkplug")->isEnabled());
    EXPECT_FALSE(box("inpSparkplugGroup")->isEnabled());
    EXPECT_EQ(box("inpSparkplugGroup")->text(), "plant-a");
    EXPECT_TRUE(check("chkSparkplug")->isChecked());
}

TEST_F(SparkplugDialogTest, OkWithABadGroupOrHostSaysWhyAndChangesNothing)
{
    struct Case
    {
        QString group, host, problem;
    };
    const Case cases[] = {
        {QStringLiteral("plant/a"),
         {},
         QStringLiteral(
             "The Sparkplug group id must be 1 to 64 letters, digits, '-', '_' or '.'.")},
        {QStringLiteral("  "),
         {},
         QStringLiteral(
             "The Sparkplug group id must be 1 to 64 letters, digits, '-', '_' or '.'.")},
        {QStringLiteral("plant-a"), QStringLiteral("scada+1"),
         QStringLiteral("The Sparkplug primary host id must be 1 to 64 letters, digits, '-', '_' "
                        "or '.'.")},
    };
    const QByteArray stored = storeBytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.problem.toStdString());
        t.prompter.shown.clear();
        EXPECT_TRUE(enterAndOk([&] {
            enterBroker();
            check("chkSparkplug")->setChecked(true);
            box("inpSparkplugGroup")->setText(c.group);
            box("inpSparkplugHost")->setText(c.host);
        }));
        ASSERT_EQ(t.prompter.shown.size(), 1u);
        EXPECT_EQ(t.prompter.shown[0].text, c.problem);
        // Publishing is not applied either: OK did nothing.
        EXPECT_EQ(publishing.setup(), PublishingSetup{});
        EXPECT_EQ(sparkplug.setup().enabled, false);
        EXPECT_EQ(sparkplug.sparkplug(), nullptr);
        EXPECT_EQ(storeBytes(), stored);
    }
    // Publishing's own problem is said first, alone.
    t.prompter.shown.clear();
    EXPECT_TRUE(enterAndOk([&] {
        enterBroker();
        box("inpHost")->clear();
        check("chkSparkplug")->setChecked(true);
        box("inpSparkplugGroup")->setText(QStringLiteral("a/b"));
    }));
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    EXPECT_EQ(t.prompter.shown[0].text, "The broker's host is missing.");
}

TEST_F(SparkplugDialogTest, OkStoresAndRunsAGoodSetupThatTheNextStartReadsBack)
{
    EXPECT_FALSE(enterAndOk([&] {
        enterBroker();
        check("chkSparkplug")->setChecked(true);
        box("inpSparkplugGroup")->setText(QStringLiteral(" plant-a "));
    }));
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_TRUE(sparkplug.setup().enabled);
    EXPECT_EQ(sparkplug.setup().group, "plant-a");
    EXPECT_EQ(sparkplug.setup().hostId, "");
    EXPECT_EQ(sparkplug.setup().broker, broker());
    EXPECT_NE(sparkplug.sparkplug(), nullptr) << "the node runs";
    const QByteArray bytes = storeBytes();
    EXPECT_TRUE(bytes.contains("Sparkplug=True")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("SparkplugGroup=plant-a")) << bytes.toStdString();

    PublishingControl nextPublishing(t.engine, t.services);
    nextPublishing.startUp(nullptr);
    SparkplugControl next(t.engine, t.services, nextPublishing);
    next.startUp();
    EXPECT_EQ(next.setup(), sparkplug.setup());
    EXPECT_NE(next.sparkplug(), nullptr);

    // Publishing off takes the node's broker away: stored as ticked, it does not run.
    EXPECT_FALSE(enterAndOk([&] { check("chkEnabled")->setChecked(false); }));
    EXPECT_TRUE(storeBytes().contains("Sparkplug=True"));
    PublishingControl offPublishing(t.engine, t.services);
    offPublishing.startUp(nullptr);
    SparkplugControl off(t.engine, t.services, offPublishing);
    off.startUp();
    EXPECT_TRUE(off.setup().enabled);
    EXPECT_EQ(off.sparkplug(), nullptr) << "no node, no thread, nothing on disk";
}

} // namespace
