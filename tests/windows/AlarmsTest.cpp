#include "WindowFixture.h"

#include "core/AlarmLog.h"
#include "windows/AlarmTableModel.h"
#include "windows/frmAlarms.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

using Dir = AlarmLevel::Direction;

const QLocale kGerman(QLocale::German, QLocale::Germany);

// A card whose driver can stop, as the helper's does.
class StoppingCard : public FakeCardDriver
{
public:
    CardFault lastFault() const override { return fault; }
    QString faultReason() const override
    {
        return fault == CardFault::None ? QString() : QStringLiteral("The card's helper stopped.");
    }
    CardFault fault = CardFault::None;
};

QByteArray fileOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The engine alone, ticked by hand on a fake card, and the list window on it. The
// engine's worked values: A/D 128 is 45 %LEL (11.2 mA), 46 is 0 %LEL (4 mA), 23 is
// -12.5 %LEL (2 mA, failure low under NE43), 0 is -25 %LEL.
class AlarmsTest : public WindowFixture
{
protected:
    AlarmsTest()
    {
        t.services.driver = &card;
        card.openResult = 0;
        t.engine.startUp();
        t.engine.programTimer(0); // the ticks come from the test alone
        t.engine.connectCard();
        EXPECT_EQ(t.engine.setAlarmSetup(0, gas), QString());
    }

    // One tick a second later, its events in the log, and what the window is told of it.
    void tick(qint32 input1)
    {
        card.readings = {0, input1, 46};
        t.clock = t.clock.addSecs(1);
        t.engine.sampleTimer_Timer();
        told();
    }
    // The commands given so far carried out on the engine's threads, and what the window
    // was told of them shown.
    void told()
    {
        t.engine.settle();
        QCoreApplication::processEvents();
    }

    QStringList row(int r)
    {
        QStringList texts;
        for (int c = 0; c < AlarmTableModel::ColumnCount; ++c)
            texts << window.table().index(r, c).data().toString();
        return texts;
    }
    QPushButton *button(const char *name)
    {
        return control<QPushButton>(window, QLatin1String(name));
    }
    QTableView *list() { return control<QTableView>(window, QStringLiteral("lstAlarms")); }
    void select(int r)
    {
        list()->selectionModel()->select(window.table().index(r, 0),
                                         QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
    }
    const Alarm *monitored(const QString &name)
    {
        alarms = t.engine.alarms().alarms();
        for (const Alarm &a : alarms) {
            if (a.name() == name)
                return &a;
        }
        return nullptr;
    }

    StoppingCard card;
    // A gas channel: NE43, a warning at 20 %LEL and a latching alarm at 40 %LEL.
    const ChannelAlarmSetup gas{LoopHealth::ne43(),
                                {{Dir::Rising, 20}, {Dir::Rising, 40, 0, 0, true}}};
    QList<Alarm> alarms;
    frmAlarms window{t.engine, t.services, &area};
};

TEST_F(AlarmsTest, ShowsEachAlarmNewestFirstAsItIsRaisedClearedAndAcknowledged)
{
    t.services.locale = kGerman;
    window.showChild();
    EXPECT_EQ(window.windowTitle(), "Alarms");
    EXPECT_EQ(window.table().rowCount(), 0);
    EXPECT_FALSE(button("cmdAcknowledgeAll")->isEnabled());
    EXPECT_FALSE(button("cmdSilence")->isEnabled());

    tick(128); // 14:03:08: both levels
    ASSERT_EQ(window.table().rowCount(), 2);
    EXPECT_EQ(row(0), QStringList({"CH1", "Level 2", "Active, latched", "21.12.2026 14:03:08", "",
                                   "", "45 %LEL"}));
    EXPECT_EQ(row(1),
              QStringList({"CH1", "Level 1", "Active", "21.12.2026 14:03:08", "", "", "45 %LEL"}));
    tick(46);  // :09 the warning is over, the latched alarm waits
    tick(23);  // :10 the loop fails low
    select(1); // Level 2
    t.clock = t.clock.addSecs(1);
    button("cmdAcknowledge")->click(); // :11, and the latched alarm is over with it
    told();
    tick(0); // :12 further down: the failure's peak moves
    card.fault = CardFault::Stopped;
    tick(0); // :13

    const QStringList expected[] = {
        {"Card", "Card lost", "Active", "21.12.2026 14:03:13", "", "", ""},
        {"CH1", "Transmitter failure low", "Active", "21.12.2026 14:03:10", "", "", "-25 %LEL"},
        {"CH1", "Level 2", "Cleared, latched, acknowledged", "21.12.2026 14:03:08",
         "21.12.2026 14:03:11", "21.12.2026 14:03:11", "45 %LEL"},
        {"CH1", "Level 1", "Cleared", "21.12.2026 14:03:08", "21.12.2026 14:03:09", "", "45 %LEL"},
    };
    ASSERT_EQ(window.table().rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(row(r), expected[r]) << r;
        // Active and unacknowledged: bold and red; the rest as any text.
        const QModelIndex cell = window.table().index(r, AlarmTableModel::State);
        const bool outstanding = r < 2;
        EXPECT_EQ(cell.data(Qt::FontRole).value<QFont>().bold(), outstanding) << r;
        EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>() == QColor(192, 0, 0), outstanding)
            << r;
    }

    // The failure low's peak in the locale's form, before it moved on.
    t.clock = QDateTime(QDate(2026, 12, 21), QTime(15, 0, 0));
    card.fault = CardFault::None;
    EXPECT_EQ(t.engine.setAlarmSetup(1, gas), QString());
    card.readings = {0, 0, 23};
    t.engine.connectCard();
    t.engine.sampleTimer_Timer();
    told();
    EXPECT_EQ(row(0), QStringList({"CH2", "Transmitter failure low", "Active",
                                   "21.12.2026 15:00:00", "", "", "-12,5 %LEL"}));
    EXPECT_EQ(row(1)[AlarmTableModel::Cleared], "21.12.2026 15:00:00") << "the card is back";
}

TEST_F(AlarmsTest, TheButtonsCommandTheMonitor)
{
    window.showChild();
    tick(128);
    ASSERT_EQ(window.table().rowCount(), 2);
    EXPECT_FALSE(button("cmdAcknowledge")->isEnabled()) << "nothing selected";
    EXPECT_TRUE(button("cmdAcknowledgeAll")->isEnabled());
    EXPECT_TRUE(button("cmdSilence")->isEnabled());

    select(1);
    ASSERT_TRUE(button("cmdAcknowledge")->isEnabled());
    button("cmdAcknowledge")->click();
    t.engine.settle();
    ASSERT_NE(monitored("Level 1"), nullptr);
    EXPECT_TRUE(monitored("Level 1")->acknowledged);
    EXPECT_FALSE(monitored("Level 2")->acknowledged) << "only the selected one";
    EXPECT_TRUE(t.engine.alarms().isSounding());
    told();
    EXPECT_EQ(row(1)[AlarmTableModel::State], "Active, acknowledged");
    EXPECT_FALSE(button("cmdAcknowledge")->isEnabled()) << "the selected one is acknowledged";

    button("cmdSilence")->click();
    t.engine.settle();
    EXPECT_FALSE(t.engine.alarms().isSounding());
    EXPECT_TRUE(monitored("Level 2")->silenced);
    EXPECT_FALSE(monitored("Level 2")->acknowledged);
    told();
    EXPECT_EQ(row(0)[AlarmTableModel::State], "Active, latched, silenced");
    EXPECT_FALSE(button("cmdSilence")->isEnabled());
    EXPECT_TRUE(button("cmdAcknowledgeAll")->isEnabled()) << "silenced is not acknowledged";

    button("cmdAcknowledgeAll")->click();
    t.engine.settle();
    EXPECT_TRUE(monitored("Level 2")->acknowledged);
    told();
    EXPECT_EQ(row(0)[AlarmTableModel::State], "Active, latched, acknowledged");
    EXPECT_FALSE(button("cmdAcknowledgeAll")->isEnabled());

    // Closed and opened again, nothing is selected.
    select(0);
    ASSERT_TRUE(window.closeChild());
    window.showChild();
    EXPECT_TRUE(list()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(window.table().rowCount(), 2);
}

TEST_F(AlarmsTest, TheSelectionStaysWithItsAlarmAsNewOnesComeIn)
{
    window.showChild();
    tick(128);
    select(1); // Level 1
    tick(23);  // failure low on top; level 1 clears
    ASSERT_EQ(window.table().rowCount(), 3);
    const QModelIndexList selected = list()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 2);
    EXPECT_EQ(window.table().alarmAt(2).name(), "Level 1");
}

TEST_F(AlarmsTest, ExportWritesTheLogsBytesAndAsksBeforeReplacingAFile)
{
    window.showChild();
    button("cmdExport")->click();
    EXPECT_EQ(t.prompter.texts(), std::vector<QString>{"No alarm has been logged yet."});
    EXPECT_TRUE(t.prompter.saveDialogs.empty());

    tick(128);
    tick(46);
    const QString target = t.dir.filePath(QStringLiteral("export.csv"));
    t.prompter.answerSave(target);
    t.prompter.shown.clear();
    button("cmdExport")->click();
    const QByteArray log = fileOf(window.logPath());
    ASSERT_TRUE(log.startsWith(alarmLogHeader()));
    EXPECT_EQ(log.count('\n'), 4); // header, two raised, one cleared
    EXPECT_EQ(fileOf(target), log);
    ASSERT_EQ(t.prompter.saveDialogs.size(), 1u);
    EXPECT_EQ(t.prompter.saveDialogs[0].initialName, "alarms.csv");
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    EXPECT_EQ(t.prompter.shown[0].title, "File Written");
    EXPECT_EQ(t.prompter.shown[0].text,
              "The alarm log was written to " + QDir::toNativeSeparators(target) + ".");

    // No keeps the old file and asks for another name, Yes replaces it.
    tick(23);
    t.prompter.answerSave(target);
    t.prompter.answer(MessageAnswer::No);
    t.prompter.answerSave(target);
    t.prompter.answer(MessageAnswer::Yes);
    t.prompter.shown.clear();
    button("cmdExport")->click();
    ASSERT_EQ(t.prompter.shown.size(), 3u);
    EXPECT_EQ(t.prompter.shown[0].text, "The file already exists. Overwrite?");
    EXPECT_EQ(t.prompter.shown[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(fileOf(target), fileOf(window.logPath()));
    EXPECT_NE(fileOf(target), log);

    // A cancelled dialog writes nothing.
    t.prompter.answerSave(std::nullopt);
    t.prompter.shown.clear();
    button("cmdExport")->click();
    EXPECT_TRUE(t.prompter.shown.empty());
}

TEST_F(AlarmsTest, ExportReportsAFailureAndLeavesNoFile)
{
    window.showChild();
    tick(128);
    struct Case
    {
        const char *why;
        QString target;
    };
    const Case cases[] = {
        {"a missing folder", t.dir.filePath(QStringLiteral("missing/export.csv"))},
        {"the log itself", window.logPath()},
    };
    const QByteArray log = fileOf(window.logPath());
    for (const Case &c : cases) {
        t.prompter.shown.clear();
        t.prompter.answerSave(c.target);
        button("cmdExport")->click();
        ASSERT_EQ(t.prompter.shown.size(), 1u) << c.why;
        EXPECT_EQ(t.prompter.shown[0].title, "Error message") << c.why;
        EXPECT_TRUE(t.prompter.shown[0].text.startsWith("Error: ")) << c.why;
        EXPECT_GT(t.prompter.shown[0].text.size(), 8) << c.why << ": a reason";
        EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Information) << c.why;
    }
    EXPECT_FALSE(QFile::exists(cases[0].target));
    EXPECT_EQ(fileOf(window.logPath()), log);
    tick(46);
    EXPECT_GT(fileOf(window.logPath()).size(), log.size()) << "the log goes on";
}

TEST_F(AlarmsTest, SaysWhenTheLogCannotBeWritten)
{
    // A file where the journal folder should be: nothing can be written under it.
    const QString blocked = t.dir.filePath(QStringLiteral("blocked"));
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    t.services.journalFolder = blocked;
    t.engine.startUp();
    t.engine.programTimer(0);
    window.showChild();
    auto *label = control<QLabel>(window, QStringLiteral("lblLog"));
    EXPECT_EQ(label->text(), "");
    tick(128);
    EXPECT_EQ(window.table().rowCount(), 2) << "the alarms go on";
    EXPECT_TRUE(label->text().startsWith("The alarm log cannot be written: "))
        << label->text().toStdString();
}

// A threaded engine tells from its sampling thread at every moved peak; the window looks
// a few times a second and shows the latest.
TEST_F(AlarmsTest, FollowsAThreadedEngineAFewTimesASecond)
{
    Services services = t.services;
    services.journalFolder = t.dir.filePath(QStringLiteral("threaded"));
    Engine engine(services, {.threads = true});
    engine.startUp();
    engine.programTimer(0);
    engine.connectCard();
    ASSERT_EQ(engine.setAlarmSetup(0, {LoopHealth(), {{Dir::Rising, 20}}}), QString());
    frmAlarms threaded(engine, services, &area);
    threaded.showChild();
    QSignalSpy inserted(&threaded.table(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&threaded.table(), &QAbstractItemModel::dataChanged);

    QElapsedTimer took;
    took.start();
    for (qint32 input = 201; input <= 230; ++input) { // the peak rises at every tick
        card.readings = {0, input, 46};
        t.clock = t.clock.addSecs(1);
        engine.sampleTimer_Timer();
        QCoreApplication::processEvents();
    }
    const qint64 ticking = took.elapsed();
    auto peak = [&] {
        return threaded.table().rowCount() == 1
                   ? threaded.table().index(0, AlarmTableModel::Peak).data().toString()
                   : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return peak() == "100 %LEL"; }, 5000))
        << peak().toStdString();
    QTest::qWait(300); // nothing more is on its way
    const qint64 looks = inserted.count() + changed.count();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_LE(looks, ticking / 200 + 2) << "30 changes in " << ticking << " ms";
}

} // namespace
