// vantrel-logger with its web view on: a real client reads the state and the ticks of the
// running logger, the hash line it makes reads back in another implementation, and a port
// it cannot open is said at the start.
#include <gtest/gtest.h>

#ifndef _WIN32
#include "LoggerProcess.h"
#include "plant/WebClient.h"

#include <QJsonArray>
#include <QTcpServer>

namespace {

class LoggerWeb : public LoggerProcess
{
protected:
    static quint16 freePort()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        return probe.serverPort();
    }
    bool said(const QByteArray &line)
    {
        QDeadlineTimer deadline(60000);
        while (!out.contains(line)) {
            if (deadline.hasExpired() || logger.state() != QProcess::Running)
                return false;
            logger.waitForReadyRead(20);
            out += logger.readAllStandardOutput();
        }
        return true;
    }
};

TEST_F(LoggerWeb, ABrowserSeesTheRunningLogger)
{
    const quint16 port = freePort();
    start({"--simulate", "ramp", "--interval", "10", "--channels", "1", "--station", "north-7",
           "--web-port", QString::number(port)});
    ASSERT_TRUE(said("web: serving on http://127.0.0.1:" + QByteArray::number(port)))
        << out.data() << logger.readAllStandardError().data();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const WebReply state = curlRequest(base + QStringLiteral("/api/state"));
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.json().value("station").toString(), "north-7");
    EXPECT_EQ(state.json().value("intervalMs").toInt(), 10);

    // The ramp's samples as they are recorded: each names its place in the recording.
    EventStreamClient stream(base + QStringLiteral("/api/events"));
    std::vector<qint64> indexes;
    ASSERT_TRUE(stream.waitFor([&](const std::vector<WebEvent> &events) {
        indexes.clear();
        for (const WebEvent &e : events)
            if (e.name == "sample")
                for (const QJsonValue &t : e.json().array())
                    indexes.push_back(
                        t.toObject().value("ch").toArray()[0].toObject().value("i").toInteger());
        return indexes.size() >= 20;
    }));
    for (std::size_t k = 1; k < indexes.size(); ++k)
        EXPECT_EQ(indexes[k], indexes[k - 1] + 1);
    stream.close();
    terminate();
    EXPECT_TRUE(out.contains("web: stopped")) << out.data();
}

TEST_F(LoggerWeb, APortInUseIsSaidAtTheStart)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    start({"--simulate", "ramp", "--web-port", QString::number(holder.serverPort())});
    ASSERT_TRUE(logger.waitForFinished(60000));
    EXPECT_EQ(logger.exitCode(), 2);
    EXPECT_TRUE(logger.readAllStandardError().contains(
        "vantrel-logger: web: 127.0.0.1:" + QByteArray::number(holder.serverPort()) + ": "));
}

TEST(LoggerWebPassword, TheHashLineIsPbkdf2AsPythonComputesIt)
{
    QProcess hasher;
    hasher.start(QStringLiteral(VANTREL_LOGGER), {QStringLiteral("--web-hash-password")});
    ASSERT_TRUE(hasher.waitForStarted());
    hasher.write("s3cret wörd\n");
    hasher.closeWriteChannel();
    ASSERT_TRUE(hasher.waitForFinished(60000));
    EXPECT_EQ(hasher.exitCode(), 0);
    const QByteArray line = hasher.readAllStandardOutput().trimmed();
    EXPECT_FALSE(line.contains("s3cret"));
    const QList<QByteArray> parts = line.split('$');
    ASSERT_EQ(parts.size(), 4) << line.constData();
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1], "200000");
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import base64,hashlib,sys;"
                                 "print(base64.b64encode(hashlib.pbkdf2_hmac('sha256',"
                                 "sys.argv[1].encode(),base64.b64decode(sys.argv[2]),"
                                 "int(sys.argv[3]))).decode())"),
                  QStringLiteral("s3cret wörd"), QString::fromLatin1(parts[2]),
                  QString::fromLatin1(parts[1])});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), parts[3]);

    QProcess empty;
    empty.start(QStringLiteral(VANTREL_LOGGER), {QStringLiteral("--web-hash-password")});
    empty.closeWriteChannel();
    ASSERT_TRUE(empty.waitForFinished(60000));
    EXPECT_EQ(empty.exitCode(), 2);
}

} // namespace
#endif
