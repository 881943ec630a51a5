// The historian as the main window carries it: the Options menu's dialog, the status bar's
// panel, its troubles, and the samples in a real influxd.
#include "MainScreenFixture.h"
#include "support/Influxd.h"
#include "support/MemorySecretStore.h"
#include "support/WaitUntil.h"

#include "core/Engine.h"
#include "model/Vantrel.h"
#include "plant/Historian.h"
#include "windows/frmHistorian.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

class MainScreenHistorian : public MainScreenTest
{
protected:
    MainScreenHistorian() { tc.services.secrets = &secrets; }

    // Options > Historian...: `enter` fills the boxes, then OK. True when the dialog ran.
    bool runDialog(const std::function<void(frmHistorian &)> &enter)
    {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<frmHistorian *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            enter(*dialog);
            dialog->findChild<QPushButton *>("cmdOK")->click();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            }
        });
        trigger("mnuHistorian");
        return shown;
    }

    static void enable(frmHistorian &d, const QString &url, const QString &database)
    {
        d.findChild<QCheckBox *>("chkEnabled")->setChecked(true);
        d.findChild<QLineEdit *>("inpUrl")->setText(url);
        d.findChild<QRadioButton *>("optV1")->setChecked(true);
        d.findChild<QLineEdit *>("inpDatabase")->setText(database);
        d.findChild<QLineEdit *>("inpStation")->setText(QStringLiteral("site-7"));
    }

    // Each tick a second later, with readings of its own.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i, ++taken) {
            driver.readings = {0, qint32(taken * 7 % 256), qint32((taken * 13 + 100) % 256)};
            tc.clock = tc.clock.addSecs(1);
            stamps.push_back(tc.clock.toMSecsSinceEpoch() * 1000);
            window->sampleTimer_Timer();
        }
    }

    MemorySecretStore secrets;
    int taken = 0;
    std::vector<qint64> stamps; // µs of each tick
};

TEST_F(MainScreenHistorian, ThePanelStandsWhileTheHistorianIsOnAndTroublesGoWithThePublishers)
{
    start(0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->historianPanel(), nullptr);
    EXPECT_EQ(window->historian().historian(), nullptr);

    QSignalSpy troubles(&tc.engine, &Engine::sinkTrouble);
    // Nothing listens there.
    ASSERT_TRUE(runDialog([](frmHistorian &d) {
        enable(d, QStringLiteral("http://127.0.0.1:1"), QStringLiteral("plant"));
    }));
    ASSERT_NE(window->historian().historian(), nullptr);
    tc.engine.startRecording(0);
    ticks(5);
    ASSERT_TRUE(waitUntil([&] { return !troubles.isEmpty(); }));
    EXPECT_EQ(troubles[0][0].toString(), "historian");
    EXPECT_EQ(troubles[0][1].toString(), "historian: Connection refused");
    ASSERT_TRUE(waitUntil([&] {
        return window->historianPanel() &&
               window->historianPanel()->text() == "Historian: Connection refused (10 waiting)";
    })) << qPrintable(window->historian().state().text(48));
    EXPECT_TRUE(window->historianPanel()->isVisible());
    EXPECT_EQ(window->historianPanel()->toolTip(), "Connection refused");
    EXPECT_EQ(window->panelText(1), "Card 0 connected") << "the other panels stay";

    ASSERT_TRUE(runDialog(
        [](frmHistorian &d) { d.findChild<QCheckBox *>("chkEnabled")->setChecked(false); }));
    EXPECT_EQ(window->historianPanel(), nullptr);
    QApplication::processEvents(); // the writer's word that it is off changes nothing
    EXPECT_EQ(window->historianPanel(), nullptr);
}

TEST_F(MainScreenHistorian, TheSamplesOfTheProgramReadBackFromInfluxdAsRecorded)
{
    if (!Influxd::available())
        GTEST_SKIP() << "no /usr/bin/influxd (package influxdb)";
    Influxd db(tc.dir.filePath(QStringLiteral("influx")));
    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query(QStringLiteral("CREATE DATABASE plant")), 200);

    start(0);
    tc.engine.startRecording(0);
    tc.engine.startRecording(1);
    ASSERT_TRUE(runDialog([&](frmHistorian &d) { enable(d, db.url(), QStringLiteral("plant")); }));
    constexpr int kTicks = 300;
    ticks(kTicks);

    auto rows = [&](int channel) {
        return db.select(QStringLiteral("plant"),
                         QStringLiteral("SELECT ad, current, seq, value FROM vantrel WHERE "
                                        "channel='%1' AND station='site-7'")
                             .arg(channel));
    };
    ASSERT_TRUE(waitUntil([&] { return rows(1).size() == kTicks && rows(2).size() == kTicks; }))
        << qPrintable(window->historian().state().text(200));
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch + 1);
        const QJsonArray r = rows(ch + 1);
        const Vantrel &log = tc.engine.recording(ch).log();
        ASSERT_EQ(log.getUBound(), kTicks);
        for (int i = 0; i < kTicks; ++i) {
            const QJsonArray row = r.at(i).toArray();
            const LogLine line = log.getLogLine(i);
            EXPECT_EQ(row.at(0).toInteger(), stamps[std::size_t(i)]);
            EXPECT_EQ(row.at(1).toInt(), line.aBinaryValue);
            EXPECT_EQ(row.at(2).toDouble(), line.aAnalogvalue);
            EXPECT_EQ(row.at(3).toInteger(), i);
            EXPECT_EQ(row.at(4).toDouble(), line.aRealValue);
            if (HasFailure())
                return;
        }
    }
    EXPECT_TRUE(waitUntil([&] {
        return window->historianPanel() &&
               window->historianPanel()->text() == "Historian: connected, 0 waiting";
    })) << qPrintable(window->historian().state().text(200));
}

} // namespace
