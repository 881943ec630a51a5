// vantrel-logger serving its samples over Modbus TCP to a real libmodbus client: what the
// client reads is what the files hold; a port it cannot open is said at the start.
#include <gtest/gtest.h>

#ifndef _WIN32
#include "LoggerProcess.h"
#include "plant/ModbusClient.h"

#include <QRegularExpression>
#include <QTcpServer>

namespace {

class LoggerModbus : public LoggerProcess
{
protected:
    // A port nothing listens on now (the system's choice).
    static quint16 freePort()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        return probe.serverPort();
    }

    // Reads stdout until `line` is in it.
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

TEST_F(LoggerModbus, AClientReadsTheSamplesTheFilesHold)
{
    const quint16 port = freePort();
    start({"--simulate", "ramp", "--interval", "10", "--channels", "1", "--modbus-port",
           QString::number(port)});
    ASSERT_TRUE(said("modbus: serving on 127.0.0.1:" + QByteArray::number(port)))
        << out.data() << logger.readAllStandardError().data();
    ModbusClient client(port);
    ASSERT_TRUE(client.connected());
    // Blocks of ticks as they go by, until a few different ones were read.
    std::vector<std::vector<quint16>> reads;
    QDeadlineTimer deadline(60000);
    while (reads.size() < 5 && !deadline.hasExpired()) {
        std::vector<quint16> block = client.inputRegisters(0, 18);
        ASSERT_EQ(block.size(), 18u);
        if (block[9] == 1 && (reads.empty() || block[8] != reads.back()[8]))
            reads.push_back(block);
    }
    ASSERT_EQ(reads.size(), 5u);
    terminate();
    EXPECT_TRUE(out.contains("modbus: stopped")) << out.data();

    const auto written = filesWritten();
    ASSERT_EQ(written.size(), 1u);
    const QByteArray &file = written.begin()->second;
    for (const std::vector<quint16> &block : reads) {
        QByteArray unit;
        for (std::size_t i = 10; i < 18; ++i)
            unit.append(char(block[i] >> 8)).append(char(block[i] & 0xff));
        unit.truncate(unit.indexOf('\0'));
        // A file line: time;A/D;current;value;unit, the value to one decimal.
        const QString pattern = QStringLiteral(";%1;[^;]*;%2;%3\r?$")
                                    .arg(block[0])
                                    .arg(QString::number(qint16(block[2]) / 10.0, 'g', 15),
                                         QRegularExpression::escape(QString::fromLatin1(unit)));
        EXPECT_TRUE(QRegularExpression(pattern, QRegularExpression::MultilineOption)
                        .match(QString::fromUtf8(file))
                        .hasMatch())
            << pattern.toStdString() << " in\n"
            << file.left(400).data();
    }
}

TEST_F(LoggerModbus, APortInUseIsRefusedAtTheStartWithOneLine)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    start({"--simulate", "ramp", "--modbus-port", QString::number(holder.serverPort())});
    ASSERT_TRUE(logger.waitForFinished(60000));
    EXPECT_EQ(logger.exitCode(), 2);
    EXPECT_EQ(logger.readAllStandardError().trimmed(),
              "vantrel-logger: modbus: 127.0.0.1:" + QByteArray::number(holder.serverPort()) +
                  ": The bound address is already in use");
}

} // namespace
#endif
