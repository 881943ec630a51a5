#pragma once

#include "core/JournalFormat.h"
#include "core/JournalStore.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <map>

// vantrel-logger as a process in a temporary folder of its own (its files, its state, an
// empty configuration, a HOME of its own), on the C locale. Killed if still running at
// the end.
class LoggerProcess : public ::testing::Test
{
public:
    ~LoggerProcess() override
    {
        if (logger.state() != QProcess::NotRunning) {
            ::kill(pid_t(logger.processId()), SIGKILL);
            logger.waitForFinished(10000);
        }
    }

    void start(const QStringList &extra = {})
    {
        QFile(root.filePath("empty.conf")).open(QIODevice::WriteOnly);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root.filePath("home"));
        env.insert("XDG_CONFIG_HOME", root.filePath("home/config"));
        env.insert("XDG_DATA_HOME", root.filePath("home/data"));
        env.insert("LC_ALL", "C");
        env.remove("STATE_DIRECTORY");
        env.remove("CREDENTIALS_DIRECTORY");
        logger.setProcessEnvironment(env);
        logger.start(program, QStringList{"--config", root.filePath("empty.conf"), "--folder",
                                          files(), "--state", root.filePath("state")} +
                                  extra);
        ASSERT_TRUE(logger.waitForStarted(10000)) << logger.errorString().toStdString();
    }

    QString files() const { return root.filePath("files"); }
    QString journals() const { return root.filePath("state/journals"); }

    // The journals' data files by channel (0, 1), as they are now, but those of `old`.
    std::map<int, QByteArray> journalData(const QStringList &old = {}) const
    {
        std::map<int, QByteArray> data;
        for (const QString &base : journalsLeftBehind(journals())) {
            if (old.contains(base))
                continue;
            QFile f(base + journalfile::kData);
            if (f.open(QIODevice::ReadOnly))
                data[base.contains("-ch1-") ? 0 : 1] = f.readAll();
        }
        return data;
    }

    // Waits until the logger says it records and each channel's journal (but those of
    // `old`) holds `lines` whole lines.
    void waitForJournals(int lines, const QStringList &old = {})
    {
        QDeadlineTimer deadline(60000);
        QByteArray said;
        for (;;) {
            said += logger.readAllStandardOutput();
            const auto data =
                said.contains("recording ") ? journalData(old) : std::map<int, QByteArray>{};
            if (data.size() == 2 && data.at(0).count('\n') >= lines &&
                data.at(1).count('\n') >= lines) {
                out = said;
                return;
            }
            ASSERT_FALSE(deadline.hasExpired()) << "too few samples in time";
            ASSERT_EQ(logger.state(), QProcess::Running) << logger.readAllStandardError().data();
            logger.waitForReadyRead(20);
        }
    }

    void terminate(int expectedStatus = 0)
    {
        ASSERT_EQ(::kill(pid_t(logger.processId()), SIGTERM), 0);
        ASSERT_TRUE(logger.waitForFinished(30000));
        EXPECT_EQ(logger.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(logger.exitCode(), expectedStatus) << logger.readAllStandardError().data();
        out += logger.readAllStandardOutput();
    }

    std::map<QString, QByteArray> filesWritten() const
    {
        std::map<QString, QByteArray> written;
        for (const QString &name : QDir(files()).entryList({"*.CSV"}, QDir::Files)) {
            QFile f(QDir(files()).filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            written[name] = f.readAll();
        }
        return written;
    }

    QTemporaryDir root;
    // The built one; a copy elsewhere has its program folder there.
    QString program = QStringLiteral(VANTREL_LOGGER);
    QProcess logger;
    QByteArray out;
};
