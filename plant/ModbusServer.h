#pragma once

#include "core/TickSink.h"
#include "plant/ModbusImage.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ModbusListener;
class QThread;

// A read-only Modbus TCP server of the ticks given to the plant (Tick::forPlant; the map:
// ModbusImage). take() runs on the
// sampling thread and only copies the tick's image under a short lock; the network is the
// server's own threads': one listening, and one for each client, so that a client that
// floods, stalls or never reads its answers holds up nothing but itself. Each request is
// answered from one copy of the image, so its registers are all of one tick.
//
// At most kMaxClients clients at once; a further connection is accepted and closed at once
// (counted in refusedCount). A client is dropped on a request that is not Modbus TCP (a
// protocol other than 0, an MBAP length over the 260-byte frame or not that of the request),
// on a frame left half sent for kByteTimeoutSeconds, after kIdleSeconds without a
// request, or when an answer cannot be handed to the system for kSendTimeoutSeconds (a
// client that does not read its answers). Every write function and every unknown one is answered
// ILLEGAL FUNCTION; reads outside the map ILLEGAL DATA ADDRESS; there are no coils.
class ModbusServer : public TickSink
{
public:
    static constexpr int kMaxClients = 16;
    static constexpr int kByteTimeoutSeconds = 2;
    static constexpr int kIdleSeconds = 300;
    static constexpr int kSendTimeoutSeconds = 5;

    ModbusServer();
    ~ModbusServer() override;
    ModbusServer(const ModbusServer &) = delete;
    ModbusServer &operator=(const ModbusServer &) = delete;

    // Serves on `bind` (an IPv4 or IPv6 address) and `port` (0: a free one, see port()).
    // Empty when serving, else the line that says why not, naming the address and port;
    // nothing is left listening then. A server already serving is stopped first. Any thread
    // but the server's own.
    QString start(const QString &bind, quint16 port);
    // No client, no listening socket and none of the server's threads are left when this
    // returns; the image stays, and take() goes on keeping it.
    void stop();
    bool isServing() const { return m_serving.load(); }
    quint16 port() const { return m_port.load(); }

    int clientCount() const { return m_clients.load(); }
    qint64 refusedCount() const { return m_refused.load(); }
    // Clients dropped for a request that is not Modbus TCP.
    qint64 droppedCount() const { return m_dropped.load(); }
    qint64 answeredCount() const { return m_answered.load(); }

    // What a request now is answered from.
    ModbusImage image() const;
    // The card is gone: discrete input 0 reads 0 until the next tick.
    void cardLost();

    QString sinkName() const override { return QStringLiteral("Modbus server"); }
    void take(const Tick &tick) override;

private:
    struct Connection;

    void accept(qintptr handle);
    void serve(Connection &connection);
    void reapFinished();

    mutable std::mutex m_imageLock;
    ModbusImage m_image;

    std::unique_ptr<QThread> m_listenerThread;
    ModbusListener *m_listener = nullptr; // lives on m_listenerThread
    std::mutex m_connectionsLock;
    std::vector<std::unique_ptr<Connection>> m_connections;

    std::atomic<bool> m_serving = false;
    std::atomic<quint16> m_port = 0;
    std::atomic<int> m_clients = 0;
    std::atomic<qint64> m_refused = 0;
    std::atomic<qint64> m_dropped = 0;
    std::atomic<qint64> m_answered = 0;
};
