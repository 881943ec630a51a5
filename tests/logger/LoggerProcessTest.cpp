// vantrel-logger as a process: it records the simulated card until SIGTERM, writes files
// that are the export byte for byte, after a kill its next start writes what the journals
// kept, and it ends with the exit status its failures promise.
#include "core/ChannelAlarmSetup.h"
#include "core/CsvWriter.h"
#include "core/JournalFormat.h"
#include "core/JournalStore.h"
#include "core/RecordingJournal.h"
#include "model/DateForm.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"
#include "model/channel.h"
#include "support/QtPrinters.h"
#include "support/WorkbookReader.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <map>

#ifndef _WIN32
#include "LoggerProcess.h"

#include <csignal>

namespace {

// What the export writes for the file's samples: its A/D values must be the ramp's, one
// step a tick, and its time stamps are taken from the file (to the second, as it shows
// them); the rest of each line is worked out by the channel as the recorder's is.
QByteArray exportOfRamp(const QByteArray &file, int input, qint64 &samples)
{
    const QList<QByteArray> lines = file.split('\n');
    QTemporaryDir dir;
    SettingsStore none(dir.filePath("none.ini"));
    channel ch;
    ch.loadObject(0, none, QLocale::c()); // the defaults: 225 ohm, 5 V, 0..100 %LEL
    Vantrel log;
    int first = -1;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(';');
        if (fields.size() != 6)
            return "<line " + QByteArray::number(i) + " has not six fields>";
        const int value = fields[2].toInt();
        if (first < 0)
            first = input == 1 ? value : 255 - value;
        const int step = int((first + i) % 256);
        ch.setValue(qint16(input == 1 ? step : 255 - step));
        const QDateTime stamp =
            QDateTime::fromString(QString::fromLatin1(fields[1].mid(1).chopped(1)),
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        log.addLogLine(toOleDate(stamp), ch.getValue(), ch.getCurrent(), ch.getConversionValue(),
                       ch.getUnit());
    }
    samples = log.getUBound();
    return csvBytes(log, QLocale::c());
}

TEST_F(LoggerProcess, RecordsUntilSigtermAndWritesTheExportOfEverySample)
{
    start({"--simulate", "ramp", "--interval", "10"});
    waitForJournals(300); // past 255: the ramp wraps
    terminate();

    const auto written = filesWritten();
    ASSERT_EQ(written.size(), 2u) << out.data();
    int input = 1;
    for (const auto &[name, bytes] : written) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(QStringLiteral("CH%1_").arg(input)));
        qint64 samples = 0;
        EXPECT_TRUE(bytes == exportOfRamp(bytes, input, samples)) << bytes.left(400).data();
        EXPECT_GE(samples, 300);
        EXPECT_TRUE(out.contains("wrote " + QDir(files()).filePath(name).toLocal8Bit() + " (" +
                                 QByteArray::number(samples) + " samples"))
            << out.data();
        ++input;
    }
    EXPECT_TRUE(out.startsWith("recording CH1_")) << out.data();
    EXPECT_TRUE(out.contains("\nstopping (SIGTERM)\n")) << out.data();
    EXPECT_TRUE(out.endsWith("stopped: 2 files written\n")) << out.data();
    EXPECT_TRUE(journalsLeftBehind(journals()).isEmpty()) << "the journals go with the stop";
}

// A workbook per channel in place of the CSV file, read back by a real spreadsheet reader:
// the ramp's every sample, as numbers and date-times, and nothing of its making left.
TEST_F(LoggerProcess, WritesEachFileAsAWorkbookWhenAskedTo)
{
    start({"--simulate", "ramp", "--interval", "10", "--format", "xlsx"});
    waitForJournals(300);
    terminate();

    EXPECT_TRUE(filesWritten().empty()) << "no CSV file beside the workbooks";
    const QStringList everything =
        QDir(files()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList books = QDir(files()).entryList({"*.XLSX"}, QDir::Files, QDir::Name);
    ASSERT_EQ(books.size(), 2) << out.data();
    EXPECT_EQ(everything, books) << "the scratch folder goes";

    QTemporaryDir dir;
    SettingsStore none(dir.filePath("none.ini"));
    channel ch;
    ch.loadObject(0, none, QLocale::c());
    for (int input = 1; input <= 2; ++input) {
        const QString path = QDir(files()).filePath(books[input - 1]);
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(books[input - 1].startsWith(QStringLiteral("CH%1_").arg(input)));
        const WorkbookReading reading = readWorkbook(path);
        if (reading.readerMissing)
            GTEST_SKIP() << reading.problem.toStdString();
        ASSERT_TRUE(reading.book) << reading.problem.toStdString();
        const QJsonArray sheets = (*reading.book)["sheets"].toArray();
        ASSERT_EQ(sheets.size(), 1);
        const QJsonArray rows = sheets[0].toObject()["rows"].toArray();
        ASSERT_GE(rows.size(), 301);
        EXPECT_EQ(rows[0].toArray()[0].toArray()[1].toString(), "Sample");
        EXPECT_TRUE(out.contains("wrote " + path.toLocal8Bit() + " (" +
                                 QByteArray::number(rows.size() - 1) + " samples"))
            << out.data();

        int first = -1;
        QString previousStamp;
        qsizetype later = 0;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonArray row = rows[i].toArray();
            ASSERT_EQ(row.size(), 6);
            auto type = [&](int c) { return row[c].toArray()[0].toString(); };
            auto number = [&](int c) { return row[c].toArray()[1].toDouble(); };
            for (int c : {0, 2, 3, 4})
                ASSERT_EQ(type(c), "n") << "column " << c;
            ASSERT_EQ(type(1), "d");
            ASSERT_EQ(type(5), "s");
            EXPECT_EQ(number(0), double(i - 1));
            const int value = int(number(2));
            if (first < 0)
                first = input == 1 ? value : 255 - value;
            const int step = int((first + i - 1) % 256);
            ch.setValue(qint16(input == 1 ? step : 255 - step));
            ASSERT_EQ(value, ch.getValue()) << "the ramp goes on without a gap";
            // The workbook keeps 16 significant digits.
            EXPECT_NEAR(number(3), ch.getCurrent(), 1e-13);
            EXPECT_NEAR(number(4), ch.getConversionValue(), 1e-12);
            EXPECT_EQ(row[5].toArray()[1].toString(), ch.getUnit());
            const QString stamp = row[1].toArray()[1].toString();
            EXPECT_GE(stamp, previousStamp);
            if (stamp > previousStamp)
                ++later;
            previousStamp = stamp;
        }
        // Ten milliseconds a tick, kept in the cell: only a late tick on a busy machine
        // shares its millisecond with the tick before.
        EXPECT_GT(later, (rows.size() - 1) * 9 / 10);
    }
}

// Records, is killed, and gives what its journals kept, per channel, without a line cut
// by the kill.
std::map<int, QByteArray> killedWhileRecording(LoggerProcess &run)
{
    run.start({"--simulate", "ramp", "--interval", "10"});
    run.waitForJournals(100);
    EXPECT_EQ(::kill(pid_t(run.logger.processId()), SIGKILL), 0);
    EXPECT_TRUE(run.logger.waitForFinished(10000));
    std::map<int, QByteArray> kept = run.journalData();
    EXPECT_EQ(kept.size(), 2u);
    for (auto &[ch, bytes] : kept) {
        const JournalScan scan = scanJournal(bytes);
        EXPECT_GE(scan.samples, 100) << "every journaled index from 0 on";
        bytes.truncate(scan.validBytes);
    }
    return kept;
}

TEST_F(LoggerProcess, AfterAKillTheNextStartWritesWhatTheJournalsKeptThenRecordsOn)
{
    std::map<int, QByteArray> kept = killedWhileRecording(*this);
    ASSERT_EQ(kept.size(), 2u);

    const QStringList old = journalsLeftBehind(journals());
    start({"--simulate", "ramp", "--interval", "10"});
    waitForJournals(20, old); // the new run's own
    terminate();

    const auto written = filesWritten();
    ASSERT_EQ(written.size(), 4u) << out.data();
    std::map<int, int> perChannel;
    for (const auto &[name, bytes] : written) {
        const int ch = name.startsWith("CH1_") ? 0 : 1;
        ++perChannel[ch];
        qint64 samples = 0;
        EXPECT_TRUE(bytes == exportOfRamp(bytes, ch + 1, samples)) << name.toStdString();
        // The older file of each channel (the names sort by time) is the recovered one.
        if (perChannel[ch] == 1) {
            EXPECT_TRUE(bytes == kept[ch]) << name.toStdString() << " is not what was journaled";
            EXPECT_TRUE(out.contains("recovered " + QDir(files()).filePath(name).toLocal8Bit()))
                << out.data();
        } else {
            EXPECT_GE(samples, 20);
        }
    }
    EXPECT_EQ(perChannel[0], 2);
    EXPECT_EQ(perChannel[1], 2);
    EXPECT_TRUE(journalsLeftBehind(journals()).isEmpty());
}

// A journal holds CSV lines: asked for workbooks, the next start still gives them back as
// the CSV file they are, under a CSV name, and records on into workbooks.
TEST_F(LoggerProcess, WhatAKillLeftComesBackAsCsvWhenTheNextRunWritesWorkbooks)
{
    std::map<int, QByteArray> kept = killedWhileRecording(*this);
    ASSERT_EQ(kept.size(), 2u);
    const QStringList old = journalsLeftBehind(journals());
    start({"--simulate", "ramp", "--interval", "10", "--format", "xlsx"});
    waitForJournals(20, old);
    terminate();

    const auto written = filesWritten();
    ASSERT_EQ(written.size(), 2u) << out.data();
    for (const auto &[name, bytes] : written)
        EXPECT_TRUE(bytes == kept[name.startsWith("CH1_") ? 0 : 1]) << name.toStdString();
    EXPECT_EQ(QDir(files()).entryList({"*.XLSX"}, QDir::Files).size(), 2) << out.data();
    EXPECT_TRUE(journalsLeftBehind(journals()).isEmpty());
}

// A journal damaged in the middle comes back without its damaged lines, and the line says how
// many were lost; one of which nothing reads is set aside, and the line names the folder it
// was for.
TEST_F(LoggerProcess, TheNextStartSaysWhatADamagedJournalLostAndWhereOneThatDidNotReadWasFor)
{
    const JournalHeader first{0, QDateTime(QDate(2026, 12, 24), QTime(10, 15, 0, 250)), "C",
                              "%LEL"};
    JournalHeader second = first;
    second.channel = 1;
    for (const JournalHeader &header : {first, second}) {
        RecordingJournal journal(QLocale::c());
        ASSERT_TRUE(journal.open(journals(), header));
        for (int i = 0; i < 5; ++i)
            journal.append(toOleDate(header.started.addSecs(i)), qint16(i), 4.5, 3.1, "%LEL");
    } // as a kill leaves them
    const QStringList left = journalsLeftBehind(journals());
    ASSERT_EQ(left.size(), 2);
    const QString damaged = left.filter("-ch1-").value(0) + journalfile::kData;
    const QString unreadable = left.filter("-ch2-").value(0) + journalfile::kData;
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype third = bytes.indexOf("\r\n2;");
        ASSERT_GT(third, 0);
        bytes[third + 2] = 'x'; // line 2's index
        f.seek(0);
        f.write(bytes);
    }
    {
        QFile f(unreadable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(2, '\0') + " not a line of a journal\r\n");
    }

    start({"--simulate", "ramp", "--interval", "10"});
    waitForJournals(1, left);
    terminate();
    const QByteArray err = logger.readAllStandardError();
    EXPECT_TRUE(out.contains("recovered " + files().toLocal8Bit() +
                             "/CH1_20261224-101500.CSV (4 samples, from a journal left behind; 1 "
                             "damaged line left out)\n"))
        << out.data();
    EXPECT_EQ(QString::fromLocal8Bit(err), "could not recover a journal into " + files() +
                                               ": it did not read; set aside as " + unreadable +
                                               ".bad\n");
    EXPECT_TRUE(QFileInfo::exists(unreadable + ".bad"));
}

struct Failure
{
    const char *why;
    QStringList arguments;
    int status;
    QByteArray line; // the one line on stderr starts with it
};

// Every alarm event is still said, and the logger says once that the log is not written,
// and at the stop how many lines it lacks.
TEST_F(LoggerProcess, AnAlarmLogThatCannotBeWrittenIsSaidOnceAndItsMissingLinesCountedAtTheStop)
{
    const QString log = journals() + "/alarms.csv";
    ASSERT_TRUE(QDir().mkpath(log)) << "a folder in its place";
    {
        // The ramp runs through the failure ranges of NE 43 once a cycle.
        SettingsStore store(root.filePath("state/Quorvane.conf"));
        ASSERT_TRUE(writeAlarmSetup(store, 0, {LoopHealth::ne43(), {}}, QLocale::c()));
    }
    ASSERT_NO_FATAL_FAILURE(start({"--simulate", "ramp", "--interval", "10"}));
    QDeadlineTimer deadline(60000);
    while (out.count("\nalarm: ") < 4) {
        ASSERT_FALSE(deadline.hasExpired()) << out.data();
        logger.waitForReadyRead(20);
        out += logger.readAllStandardOutput();
    }
    terminate();
    const QByteArray failed = "the alarm log " + log.toLocal8Bit() + " could not be written (";
    EXPECT_EQ(out.count(failed), 1) << out.data();
    const qsizetype at = out.indexOf(" could not be written: ");
    ASSERT_GE(at, 0) << out.data();
    const QByteArray stop = out.mid(at).split('\n').value(0);
    ASSERT_TRUE(stop.endsWith(" alarm lines are not in it")) << stop.data();
    const qint64 missing = stop.split(' ').value(5).toLongLong();
    const qint64 events = out.count("\nalarm: ");
    // The last event may still be on its way to the log as the stop is said.
    EXPECT_LE(missing, events) << out.data();
    EXPECT_GE(missing, events - 1) << out.data();
}

TEST_F(LoggerProcess, EndsWithTheStatusOfItsFailureAndOneLineSayingWhy)
{
    QFile(root.filePath("a-file")).open(QIODevice::WriteOnly);
    QFile conf(root.filePath("bad.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("interval = 10\nrotate-size = huge\n");
    conf.close();
    QFile nul(root.filePath("nul.conf"));
    ASSERT_TRUE(nul.open(QIODevice::WriteOnly));
    nul.write(QByteArray("folder = /srv/ga\0s\n", 19));
    nul.close();
    // A program folder without the driver library: the helper finds none.
    const QString program = root.filePath("program");
    QDir().mkpath(program);
    ASSERT_TRUE(QFile::copy(VANTREL_LOGGER, program + "/vantrel-logger"));
    ASSERT_TRUE(QFile::copy(VANTREL_CARD_HELPER, program + "/vantrel-card-helper"));

    const std::vector<Failure> cases{
        {"bad option", {"--interval", "soon"}, 2, "vantrel-logger: --interval: 'soon' is not"},
        {"bad line",
         {"--config", conf.fileName()},
         2,
         "vantrel-logger: " + conf.fileName().toLocal8Bit() + ":2: rotate-size: 'huge'"},
        {"NUL in a path",
         {"--config", nul.fileName()},
         2,
         "vantrel-logger: " + nul.fileName().toLocal8Bit() +
             ":1: folder: the path has a control character (0x00) at position 8\n"},
        {"folder",
         {"--folder", root.filePath("a-file/logs"), "--simulate", "ramp"},
         4,
         "vantrel-logger: --folder " + root.filePath("a-file/logs").toLocal8Bit() + ": "},
        {"no card",
         {},
         3,
         "vantrel-logger: no card: Driver library looked for: " + program.toLocal8Bit() +
             "/libk8055d.so"},
    };
    for (const Failure &c : cases) {
        SCOPED_TRACE(c.why);
        QProcess run;
        QStringList arguments{"--config", root.filePath("none.conf"), "--folder", files(),
                              "--state",  root.filePath("state")};
        QFile(root.filePath("none.conf")).open(QIODevice::WriteOnly);
        run.start(c.status == 3 ? program + "/vantrel-logger" : QStringLiteral(VANTREL_LOGGER),
                  arguments + c.arguments);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.status);
        const QByteArray err = run.readAllStandardError();
        EXPECT_TRUE(err.startsWith(c.line)) << err.data();
        EXPECT_EQ(err.count('\n'), 1) << err.data();
    }
}

} // namespace
#endif
