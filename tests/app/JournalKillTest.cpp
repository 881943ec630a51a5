// A recording killed with SIGKILL in the middle: a fresh start offers it and saves every
// sample that had been ticked, byte for byte as the export writes them.
#include "KillRecording.h"
#include "app/frmMainScreen.h"
#include "core/CsvWriter.h"
#include "core/JournalFormat.h"
#include "core/JournalStore.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "recorder/frmRecorder.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#ifndef _WIN32
#include <csignal>
#endif

namespace {

#ifndef _WIN32

// Whatever happens to the test, the child does not outlive it.
struct Reaper
{
    QProcess &child;
    ~Reaper()
    {
        if (child.state() != QProcess::NotRunning) {
            ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished(10000);
        }
    }
};

// The number of the last whole "tick N" line.
int lastTick(const QByteArray &out)
{
    const qsizetype end = out.lastIndexOf('\n');
    if (end < 0)
        return 0;
    const qsizetype start = out.lastIndexOf('\n', end - 1) + 1;
    const QByteArray line = out.mid(start, end - start);
    return line.startsWith("tick ") ? line.mid(5).toInt() : -1;
}

// The recording as the child makes it, for `n` ticks.
QByteArray expectedExport(qint64 n)
{
    QTemporaryDir dir;
    SettingsStore empty(dir.filePath("none.ini"));
    channel ch;
    ch.loadObject(0, empty, killrecording::locale());
    Vantrel log;
    for (int i = 0; i < n; ++i) {
        ch.setValue(qint16(killrecording::sliderValue(i)));
        log.addLogLine(toOleDate(killrecording::start().addSecs(i)), ch.getValue(), ch.getCurrent(),
                       ch.getConversionValue(), ch.getUnit());
    }
    return csvBytes(log, killrecording::locale());
}

TEST(KilledRecording, AFreshStartRecoversEveryTickedSampleByteForByte)
{
    constexpr int kTicks = 500;
    QTemporaryDir root;
    const QString journals = root.filePath("journals");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", root.filePath("home/config"));
    env.insert("XDG_DATA_HOME", root.filePath("home/data"));
    env.insert("ASAN_OPTIONS", "detect_leaks=0"); // it never ends by itself
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(JOURNAL_KILL_CHILD),
                {journals, root.filePath("store.ini"), QString::number(100 * kTicks)});
    Reaper reaper{child};
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();

    QByteArray out;
    QDeadlineTimer deadline(120000);
    while (lastTick(out) < kTicks && !deadline.hasExpired() && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    ASSERT_GE(lastTick(out), kTicks)
        << "the child stopped or was too slow: " << child.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    out += child.readAllStandardOutput();
    const int reported = lastTick(out);
    ASSERT_GE(reported, kTicks);

    // A fresh start on the same journal folder.
    TestContext tc;
    tc.driver.openResult = 0;
    tc.services.journalFolder = journals;
    tc.prompter.answer(MessageAnswer::Yes);
    tc.prompter.answerSave(root.filePath("recovered.csv"));
    tc.prompter.answer(MessageAnswer::No);
    frmMainScreen window(tc.engine, tc.services, [&tc](QMdiArea *area) -> RecorderSlot * {
        return new frmRecorder(tc.engine, tc.services, area);
    });
    window.Form_Load();
    tc.engine.settle();

    QFile saved(root.filePath("RECOVERED.CSV"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const qint64 samples = scanJournal(bytes).samples;
    // Every reported tick was on disk; the kill may have come between a tick and its report.
    EXPECT_GE(samples, reported);
    EXPECT_LE(samples, reported + 1);
    EXPECT_EQ(scanJournal(bytes).validBytes, bytes.size());
    EXPECT_TRUE(bytes == expectedExport(samples)) << "the recovered file differs from the export";

    ASSERT_EQ(tc.prompter.shown.size(), 2u);
    EXPECT_EQ(tc.prompter.shown[0].text,
              QStringLiteral("A recording of channel 1 started 2026-12-21 14:03:07 with %1 "
                             "samples was not saved.\r\nSave it now? No discards it, Cancel "
                             "keeps it for the next start.")
                  .arg(samples));
    EXPECT_EQ(tc.prompter.shown[1].text, "File Written OK. Open with Excel?");
    EXPECT_TRUE(QDir(journals).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(journals).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// A copy of the program in a PID namespace of its own (a sandbox, a container) numbers
// itself 1, a number that is alive out here too: its journal is left alone while it runs and
// offered once it is killed, because the lock is the system's, not a number in a file.
TEST(KilledRecording, ACopyInAnotherPidNamespaceIsLeftAloneUntilItIsKilled)
{
    QTemporaryDir root;
    const QString journals = root.filePath("journals");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", root.filePath("home/config"));
    env.insert("XDG_DATA_HOME", root.filePath("home/data"));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    child.setProcessEnvironment(env);
    // The recording copy dies with unshare.
    child.start(QStringLiteral("unshare"),
                {"--pid", "--fork", "--mount-proc", "--kill-child=SIGKILL",
                 QStringLiteral(JOURNAL_KILL_CHILD), journals, root.filePath("store.ini"),
                 "100000"});
    Reaper reaper{child};
    if (!child.waitForStarted(10000))
        GTEST_SKIP() << "unshare cannot be started here";
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (lastTick(out) < 20 && !deadline.hasExpired() && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    if (lastTick(out) < 20) {
        GTEST_SKIP() << "no PID namespace here (unshare needs the right to make one): "
                     << child.readAllStandardError().toStdString();
    }

    const QStringList left = journalsLeftBehind(journals);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(LeftJournal(left[0]).heldElsewhere()) << "its copy still records";

    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(10000));
    QDeadlineTimer released(10000);
    bool held = true;
    while (held && !released.hasExpired()) {
        held = LeftJournal(left[0]).heldElsewhere();
        if (held)
            QThread::msleep(20); // the namespace goes down with its first process
    }
    LeftJournal journal(left[0]);
    ASSERT_FALSE(journal.heldElsewhere());
    EXPECT_GE(journal.samples(), 20);
    EXPECT_EQ(journal.salvage().damaged, 0);
}

#endif

} // namespace
