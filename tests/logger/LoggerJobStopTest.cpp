// vantrel-logger on a card behind its real helper (the stand-in library in a program folder
// of the test's own), stopped as a job is stopped: a terminal's Ctrl+C signals every process
// of its foreground group, a service manager's stop every process of the service. The helper
// is the logger's to end, so the stop is a clean one and no card is lost; a logger killed
// outright still takes its helper with it.
#ifndef _WIN32
#include "LoggerProcess.h"
#include "card/HelperCardDriver.h"
#include "card/LibraryCardDriver.h"
#include "core/AlarmLog.h"
#include "core/JournalStore.h"
#include "support/ProcessTable.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <array>
#include <cerrno>
#include <csignal>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

class LoggerOnTheCard : public LoggerProcess
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QDir folder(root.filePath("program"));
        ASSERT_TRUE(folder.mkpath("."));
        program = folder.filePath("vantrel-logger");
        ASSERT_TRUE(QFile::copy(VANTREL_LOGGER, program));
        ASSERT_TRUE(
            QFile::copy(VANTREL_CARD_HELPER, folder.filePath(HelperCardDriver::helperFileName())));
        ASSERT_TRUE(
            QFile::copy(STANDIN_FULL, folder.filePath(LibraryCardDriver::libraryFileName())));
        // Both loops in their measuring range: no alarm of their own.
        env.set("VANTREL_STANDIN_READINGS", "128,200");
        env.unset("VANTREL_STANDIN_FAULT");
        env.unset("VANTREL_STANDIN_OPEN");
        // A job of its own, as a shell places one.
        logger.setChildProcessModifier([] { ::setpgid(0, 0); });
    }

    // Starts the logger and waits until both channels record from the card; `helper` is then
    // the logger's one child.
    void startRecording()
    {
        ASSERT_NO_FATAL_FAILURE(start({"--interval", "10"}));
        ASSERT_NO_FATAL_FAILURE(waitForJournals(20));
        const std::vector<qint64> children = childProcesses(logger.processId());
        ASSERT_EQ(children.size(), 1u) << "the card's helper, and nothing else";
        helper = children[0];
    }

    QByteArray alarmLog() const
    {
        QFile log(QDir(journals()).filePath(AlarmLog::kLogName));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    ScopedEnvironment env;
    qint64 helper = 0;
};

enum class Reach
{
    Group,       // the terminal's foreground process group
    EveryProcess // the service's control group: each process by itself, the helper first
};

struct JobStop
{
    const char *name;
    int signal;
    Reach reach;
    QByteArray said;
};

void PrintTo(const JobStop &stop, std::ostream *os)
{
    *os << stop.name;
}

class LoggerJobStop : public LoggerOnTheCard, public ::testing::WithParamInterface<JobStop>
{
};

TEST_P(LoggerJobStop, IsACleanStopWithNoCardLostNorFoundAtTheNextStart)
{
    const JobStop &stop = GetParam();
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const pid_t job = pid_t(logger.processId());
    ASSERT_EQ(::getpgid(job), job);
    if (stop.reach == Reach::Group) {
        ASSERT_EQ(::kill(-job, stop.signal), 0);
    } else {
        ASSERT_EQ(::kill(pid_t(helper), stop.signal), 0);
        ASSERT_EQ(::kill(job, stop.signal), 0);
    }
    ASSERT_TRUE(logger.waitForFinished(30000));
    EXPECT_EQ(logger.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(logger.exitCode(), 0) << logger.readAllStandardError().data();
    out += logger.readAllStandardOutput();

    EXPECT_TRUE(out.contains("\n" + stop.said + "\n")) << out.data();
    EXPECT_TRUE(out.endsWith("stopped: 2 files written\n")) << out.data();
    EXPECT_FALSE(out.contains("card lost")) << out.data();
    EXPECT_EQ(filesWritten().size(), 2u);
    EXPECT_TRUE(journalsLeftBehind(journals()).isEmpty());
    EXPECT_FALSE(alarmLog().contains("Card lost")) << alarmLog().data();
    QString problem;
    QStringList kept;
    if (const auto state = AlarmLog::readState(journals(), &problem)) {
        for (const Alarm &alarm : state->alarms)
            kept << alarm.name();
    }
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_FALSE(kept.contains("Card lost")) << "kept for the next start";
    // The logger reaped its helper before it ended: nothing of the job is left.
    errno = 0;
    EXPECT_EQ(::kill(-job, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(terminate());
    EXPECT_FALSE(out.contains("Card found")) << out.data();
    EXPECT_FALSE(alarmLog().contains("Card found")) << alarmLog().data();
}

INSTANTIATE_TEST_SUITE_P(
    Signal, LoggerJobStop,
    ::testing::Values(JobStop{"CtrlCOnATerminal", SIGINT, Reach::Group, "stopping (SIGINT)"},
                      JobStop{"ServiceStopOfEveryProcess", SIGTERM, Reach::EveryProcess,
                              "stopping (SIGTERM)"}),
    [](const ::testing::TestParamInfo<JobStop> &info) { return std::string(info.param.name); });

TEST_F(LoggerOnTheCard, AHelperWhoseLoggerIsKilledEndsWithItsInput)
{
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_EQ(::kill(pid_t(logger.processId()), SIGKILL), 0);
    ASSERT_TRUE(logger.waitForFinished(10000));
    // An orphan now, reaped by whoever adopts it: gone, or ended and not yet reaped.
    const QDeadlineTimer deadline(10000);
    for (auto stat = processStat(helper); stat && stat->state != 'Z'; stat = processStat(helper)) {
        ASSERT_FALSE(deadline.hasExpired()) << "the helper outlived its logger";
        QThread::msleep(10);
    }
}

// Stop signals while the stop cannot end: the second tick's read is held (the card answers
// once the test lets it), so the stop waits for that tick with the files unwritten.
class LoggerHeldStop : public LoggerOnTheCard
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoggerOnTheCard::SetUp());
        hold = root.filePath("hold");
        standinLog = root.filePath("standin.log");
        ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
        env.set("VANTREL_STANDIN_FAULT", "hold-read-after:2");
        env.set("VANTREL_STANDIN_HOLD", QFile::encodeName(hold));
        env.set("VANTREL_STANDIN_LOG", QFile::encodeName(standinLog));
    }
    void TearDown() override { QFile::remove(hold); }

    // Records one tick (the read bound, three intervals, stays well beyond what the test
    // takes), is held in the second, and is told to stop.
    void startAndStop()
    {
        ASSERT_NO_FATAL_FAILURE(start({"--interval", "2000"}));
        ASSERT_NO_FATAL_FAILURE(waitFor([&] {
            QFile log(standinLog);
            return out.contains("recording ") && log.open(QIODevice::ReadOnly) &&
                   log.readAll().contains("held\n");
        }));
        const std::vector<qint64> children = childProcesses(logger.processId());
        ASSERT_EQ(children.size(), 1u);
        helper = children[0];
        ASSERT_EQ(::kill(pid_t(logger.processId()), SIGTERM), 0);
        ASSERT_NO_FATAL_FAILURE(waitFor([&] { return out.contains("\nstopping (SIGTERM)\n"); }));
    }

    void waitFor(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(60000);
        for (;;) {
            out += logger.readAllStandardOutput();
            if (done())
                return;
            ASSERT_FALSE(deadline.hasExpired()) << out.data();
            ASSERT_EQ(logger.state(), QProcess::Running) << logger.readAllStandardError().data();
            logger.waitForReadyRead(20);
        }
    }

    QString hold;
    QString standinLog;
};

constexpr char kNoted[] = "\nSIGINT during the stop: the stop goes on, the files are still being "
                          "written; a third signal forces the exit\n";

TEST_F(LoggerHeldStop, ASecondSignalIsNotedAndTheStopGoesOnToCompleteFiles)
{
    ASSERT_NO_FATAL_FAILURE(startAndStop());
    ASSERT_EQ(::kill(pid_t(logger.processId()), SIGINT), 0);
    ASSERT_NO_FATAL_FAILURE(waitFor([&] { return out.contains(kNoted); }));
    ASSERT_TRUE(QFile::remove(hold));

    ASSERT_TRUE(logger.waitForFinished(30000));
    out += logger.readAllStandardOutput();
    EXPECT_EQ(logger.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(logger.exitCode(), 0) << logger.readAllStandardError().data();
    EXPECT_TRUE(out.endsWith("stopped: 2 files written\n")) << out.data();
    EXPECT_EQ(out.count("stopping"), 1) << out.data();
    // Both ticks, the held one included, as the stop takes the tick it waited for.
    const auto written = filesWritten();
    ASSERT_EQ(written.size(), 2u);
    for (const auto &[name, bytes] : written) {
        SCOPED_TRACE(name.toStdString());
        const QList<QByteArray> lines = bytes.split('\n');
        ASSERT_EQ(lines.size(), 3) << bytes.data();
        const QByteArray value = name.startsWith("CH1_") ? ";128;" : ";200;";
        EXPECT_TRUE(lines[0].startsWith("0;") && lines[0].contains(value)) << bytes.data();
        EXPECT_TRUE(lines[1].startsWith("1;") && lines[1].contains(value)) << bytes.data();
    }
    EXPECT_TRUE(journalsLeftBehind(journals()).isEmpty());
}

TEST_F(LoggerHeldStop, AThirdSignalForcesTheExitAndTheNextStartWritesWhatTheJournalsKept)
{
    ASSERT_NO_FATAL_FAILURE(startAndStop());
    ASSERT_EQ(::kill(pid_t(logger.processId()), SIGINT), 0);
    ASSERT_NO_FATAL_FAILURE(waitFor([&] { return out.contains(kNoted); }));
    ASSERT_EQ(::kill(pid_t(logger.processId()), SIGTERM), 0);

    ASSERT_TRUE(logger.waitForFinished(30000));
    EXPECT_EQ(logger.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(logger.exitCode(), 5);
    EXPECT_EQ(logger.readAllStandardError().toStdString(),
              "vantrel-logger: SIGTERM, a third stop signal: exit forced (status 5); a file not "
              "yet written stays in its journal for the next start\n");
    EXPECT_TRUE(filesWritten().empty());
    const QStringList left = journalsLeftBehind(journals());
    const std::map<int, QByteArray> kept = journalData();
    ASSERT_EQ(kept.size(), 2u);
    for (const auto &[ch, bytes] : kept)
        EXPECT_EQ(scanJournal(bytes).samples, 1) << "channel " << ch + 1;

    // The helper, let go, ends with its input.
    ASSERT_TRUE(QFile::remove(hold));
    const QDeadlineTimer deadline(30000);
    for (auto stat = processStat(helper); stat && stat->state != 'Z'; stat = processStat(helper)) {
        ASSERT_FALSE(deadline.hasExpired()) << "the helper outlived its logger";
        QThread::msleep(10);
    }
    env.unset("VANTREL_STANDIN_FAULT");
    ASSERT_NO_FATAL_FAILURE(start({"--interval", "10"}));
    ASSERT_NO_FATAL_FAILURE(waitForJournals(20, left));
    ASSERT_NO_FATAL_FAILURE(terminate());
    const auto written = filesWritten();
    ASSERT_EQ(written.size(), 4u) << out.data();
    std::map<int, int> perChannel;
    for (const auto &[name, bytes] : written) {
        const int ch = name.startsWith("CH1_") ? 0 : 1;
        // The older file of each channel (the names sort by time) is the recovered one.
        if (++perChannel[ch] == 1) {
            EXPECT_TRUE(bytes == kept.at(ch)) << name.toStdString();
            EXPECT_TRUE(out.contains("recovered " + QDir(files()).filePath(name).toLocal8Bit() +
                                     " (1 samples, from a journal left behind)\n"))
                << out.data();
        }
    }
}

// The second input's read of a tick hangs: that tick is in no file, and no tick after it
// either (nothing is recorded from a card that is lost, neither a mix of the new reading and
// the old nor the old ones again); the files end with the last tick the card answered.
TEST_F(LoggerOnTheCard, AReadingThatHangsEndsTheFilesWithTheLastTickTheCardAnswered)
{
    env.set("VANTREL_STANDIN_READINGS", "count"); // tick k reads 2k, then 2k + 1
    env.set("VANTREL_STANDIN_FAULT", "hang-read-every:160");
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const QDeadlineTimer deadline(60000);
    while (!out.contains("card lost")) {
        ASSERT_FALSE(deadline.hasExpired()) << out.data();
        logger.waitForReadyRead(50);
        out += logger.readAllStandardOutput();
    }
    ASSERT_NO_FATAL_FAILURE(terminate());

    std::array<std::vector<int>, 2> values;
    for (const auto &[name, bytes] : filesWritten()) {
        const int ch = name.startsWith("CH1_") ? 0 : 1;
        for (const QByteArray &line : bytes.split('\n')) {
            if (!line.trimmed().isEmpty())
                values[size_t(ch)].push_back(line.split(';').value(2).toInt());
        }
    }
    ASSERT_EQ(values[0].size(), values[1].size());
    ASSERT_GE(values[0].size(), 20u);
    for (size_t i = 0; i < values[0].size(); ++i) {
        EXPECT_EQ(values[1][i], (values[0][i] + 1) % 256) << i;
        if (i > 0) {
            EXPECT_EQ(values[0][i], (values[0][i - 1] + 2) % 256) << i;
        }
    }
    // Read 160 (the second input's of the tick that read 158 first) hung.
    EXPECT_EQ(values[0].back(), 156);
    EXPECT_EQ(values[1].back(), 157);
}

} // namespace
#endif
