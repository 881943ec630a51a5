// The logger on a terminal, in process: its progress line is kept up to date while it
// records, and from the stop on only the stop's own lines follow, the last of them last.
#include "logger/Logger.h"
#include "logger/StatusOutput.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

QByteArray contents(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(n));
    std::fseek(file, 0, SEEK_END);
    return bytes;
}

TEST(LoggerTerminal, NothingIsDrawnAfterTheStopBegins)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    QByteArray shown;
    {
        LoggerOptions options;
        options.folder = dir.filePath(QStringLiteral("logs"));
        options.state = dir.filePath(QStringLiteral("state"));
        options.simulate = QStringLiteral("ramp");
        options.interval = 1;
        StatusOutput status(out, true);
        Logger logger(options, status);
        QSignalSpy finished(&logger, &Logger::finished);
        logger.start();
        // The first progress line is drawn at the start; the recording goes on past it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return contents(out).contains("CH1 "); }, 600000));
        logger.stop(QStringLiteral("test"));
        ASSERT_TRUE(finished.wait(600000));
        EXPECT_EQ(finished.front().front().toInt(), loggerexit::kDone);
        shown = contents(out);
    }
    std::fclose(out);

    const qsizetype stopping = shown.indexOf("stopping (test)\n");
    ASSERT_GE(stopping, 0) << shown.toStdString();
    const QByteArray before = shown.left(stopping);
    const QByteArray after = shown.mid(stopping);
    EXPECT_TRUE(before.contains("CH1 ") && before.contains("samples, ")) << shown.toStdString();
    // The progress line is wiped, not left with its numbers above the stop's lines.
    EXPECT_TRUE(before.endsWith("\r\033[K")) << shown.toStdString();
    EXPECT_FALSE(after.contains('\r')) << after.toStdString();
    EXPECT_FALSE(after.contains(" missed, ")) << after.toStdString();
    const QList<QByteArray> lines = after.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.last().isEmpty()) << after.toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("stopped: 2 files written"))
        << after.toStdString();
    for (qsizetype i = 1; i < lines.size() - 2; ++i)
        EXPECT_TRUE(lines[i].startsWith("wrote ")) << lines[i].toStdString();
}

} // namespace
