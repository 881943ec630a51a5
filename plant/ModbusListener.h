#pragma once

#include <QTcpServer>

#include <functional>

// Takes the connections of a listening socket and hands each one's descriptor on, unwrapped:
// the Modbus server reads and writes it with libmodbus on a thread of the client's own.
class ModbusListener : public QTcpServer
{
    Q_OBJECT
    Q_DISABLE_COPY(ModbusListener)

public:
    // `accepted` runs on the listener's thread and owns the descriptor from then on.
    explicit ModbusListener(std::function<void(qintptr)> accepted, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr handle) override;

private:
    std::function<void(qintptr)> m_accepted;
};
