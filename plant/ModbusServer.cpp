/*
 * Serves the latest tick's image to Modbus TCP clients. A listener thread accepts connections and
 * gives each a thread of its own, which runs serve() until the client leaves, stays idle too long
 * or sends something malformed. take() replaces the shared image under m_imageLock and each read
 * request copies it under the same lock, so an answer does not mix two ticks. A finished client
 * thread marks itself done and is collected at the next accept() or in stop(), which ends the
 * listener before the clients.
 */
#include "plant/ModbusServer.h"

#include "core/ThreadHandOff.h"
#include "core/Tick.h"
#include "plant/ModbusListener.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QThread>

#include <modbus.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/select.h>
#include <sys/socket.h>
#endif

namespace {

constexpr int kMbapLength = 6; // transaction, protocol, length: the bytes before the unit

int declaredLength(const quint8 *request)
{
    // High byte first: the bytes 0x00 0x06 give 6, the number of bytes that follow the length
    // field.
    return (request[4] << 8) | request[5];
}

// The bytes libmodbus framed by the function code are the request the MBAP header says:
// a stream that is not Modbus TCP (or lies about its length) is not read on. A function
// libmodbus does not know is framed by its code alone; its data are read by readRest.
bool isModbusTcp(const quint8 *request, int length, bool known)
{
    // The shortest request has the six header bytes, the unit and the function code.
    if (length < kMbapLength + 2)
        return false;
    const int protocol = (request[2] << 8) | request[3];
    const int declared = declaredLength(request);
    // The limit is 260 - 6 = 254 bytes, which also keeps what readRest() fetches within its
    // buffer.
    if (protocol != 0 || declared > MODBUS_TCP_MAX_ADU_LENGTH - kMbapLength)
        return false;
    // A register read is 12 bytes long and declares 6, which matches 12 - 6. For an unknown
    // function more may still be on its way, so the declared length may be larger.
    return known ? declared == length - kMbapLength : declared >= length - kMbapLength;
}

// Reads `count` more bytes of a request (the data of a function libmodbus does not frame),
// each within `seconds` of the one before; false when they do not come.
bool readRest(int socket, int count, int seconds)
{
    char buffer[MODBUS_TCP_MAX_ADU_LENGTH];
    while (count > 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        // Both the set and the timeout are built anew on each pass, because select() changes the
        // set and may change the timeout.
        timeval timeout{seconds, 0};
        if (::select(socket + 1, &readable, nullptr, nullptr, &timeout) <= 0)
            return false;
        const int got = int(::recv(socket, buffer, count, 0));
        // 0 means that the client closed the connection, a negative value an error.
        if (got <= 0)
            return false;
        count -= got;
    }
    return true;
}

// The functions libmodbus frames by their code and byte counts.
bool isFramedByLibmodbus(int function)
{
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
    case MODBUS_FC_MASK_WRITE_REGISTER:
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
        return true;
    default:
        return false;
    }
}

bool isRead(int function)
{
    return function == MODBUS_FC_READ_COILS || function == MODBUS_FC_READ_DISCRETE_INPUTS ||
           function == MODBUS_FC_READ_HOLDING_REGISTERS ||
           function == MODBUS_FC_READ_INPUT_REGISTERS;
}

// A send that waits longer gives up, so that a client that never reads frees its place.
bool setSendTimeout(int socket, int seconds)
{
#ifdef Q_OS_WIN
    // Windows takes this option as a number of milliseconds, the other systems as a timeval.
    const DWORD ms = DWORD(seconds) * 1000;
    return ::setsockopt(SOCKET(socket), SOL_SOCKET, SO_SNDTIMEO,
                        reinterpret_cast<const char *>(&ms), int(sizeof ms)) == 0;
#else
    const timeval timeout{seconds, 0};
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
#endif
}

// Wakes a thread waiting in the socket's read or write; the thread closes it.
void shutDown(int socket)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(socket), SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

} // namespace

// What the listener, stop() and the client's own thread share about one client. The lock covers
// closing the socket and shutting it down, so that stop() does not touch a descriptor number the
// system may already have given to something else.
struct ModbusServer::Connection
{
    std::mutex lock;
    int socket = -1; // -1 once its thread has closed it
    modbus_t *context = nullptr;
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> thread;
};

ModbusServer::ModbusServer() = default;

ModbusServer::~ModbusServer()
{
    stop();
}

QString ModbusServer::start(const QString &bind, quint16 port)
{
    // Starting again replaces a running server, whose clients are disconnected.
    stop();
    const QString where = QStringLiteral("%1:%2").arg(bind).arg(port);
    QHostAddress address;
    // Only a literal address is taken; a host name is not looked up.
    if (!address.setAddress(bind))
        return QStringLiteral("%1: '%2' is not an IP address").arg(where, bind);

    m_listenerThread = std::make_unique<QThread>();
    m_listenerThread->setObjectName(QStringLiteral("Modbus listener"));
    // Created without a parent, because an object with a parent cannot be moved to another thread.
    m_listener = new ModbusListener([this](qintptr handle) { accept(handle); });
    m_listener->setMaxPendingConnections(kMaxClients);
    m_listener->moveToThread(m_listenerThread.get());
    m_listenerThread->start();
    QString problem;
    quint16 listening = 0;
    // A socket has to be opened on the thread its object lives on. The work writes to local
    // variables here, so it must be done before they are read below.
    runThere(
        m_listener,
        [&] {
            if (m_listener->listen(address, port))
                listening = m_listener->serverPort();
            else
                problem = m_listener->errorString();
        },
        true);
    if (!problem.isEmpty()) {
        stop();
        return QStringLiteral("%1: %2").arg(where, problem);
    }
    // Asked for port 0, the system picks a free one, and this is the port it picked.
    m_port = listening;
    m_serving = true;
    return {};
}

void ModbusServer::stop()
{
    if (m_listenerThread) {
        // Closed on its own thread while that still runs; the object is deleted after the thread
        // has ended, when nothing can be using it.
        runThere(
            m_listener, [this] { m_listener->close(); }, true);
        m_listenerThread->quit();
        m_listenerThread->wait();
        delete m_listener;
        m_listener = nullptr;
        m_listenerThread.reset();
    }
    // The listener is gone, so nothing adds to the list any more.
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard guard(m_connectionsLock);
        // The list is taken out under the lock, so the waiting below does not hold it.
        connections.swap(m_connections);
    }
    for (const auto &connection : connections) {
        std::lock_guard guard(connection->lock);
        if (connection->socket >= 0)
            shutDown(connection->socket);
    }
    // All sockets are shut down before the first wait, so the clients end side by side and not one
    // after another.
    for (const auto &connection : connections)
        connection->thread->wait();
    m_serving = false;
    m_port = 0;
}

ModbusImage ModbusServer::image() const
{
    std::lock_guard guard(m_imageLock);
    return m_image;
}

void ModbusServer::cardLost()
{
    std::lock_guard guard(m_imageLock);
    // Just the flag for flowing ticks changes; the registers keep their last values until the next
    // tick.
    m_image.inputs[0] = 0;
}

void ModbusServer::take(const Tick &tick)
{
    if (!tick.forPlant)
        return;
    // Worked out before the lock is taken, so readers wait for no more than the copy.
    const ModbusImage image = ModbusImage::fromTick(tick);
    std::lock_guard guard(m_imageLock);
    m_image = image;
}

void ModbusServer::reapFinished()
{
    std::lock_guard guard(m_connectionsLock);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // A thread cannot wait for its own end, so the listener does it here. done is set as the
        // last step of serve(), which keeps this wait short.
        if ((*it)->done.load()) {
            (*it)->thread->wait();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void ModbusServer::accept(qintptr handle)
{
    reapFinished();
    // No address is needed: the context does not connect anywhere, it just carries the accepted
    // socket.
    modbus_t *context = modbus_new_tcp(nullptr, 0);
    if (context == nullptr || modbus_set_socket(context, int(handle)) != 0) {
        // No context to speak through: the connection goes as it came.
        if (context != nullptr)
            modbus_free(context);
        shutDown(int(handle));
        ++m_refused;
        return;
    }
    if (m_clients.load() >= kMaxClients || !setSendTimeout(int(handle), kSendTimeoutSeconds)) {
        // Closing the context closes the client's socket as well.
        modbus_close(context);
        modbus_free(context);
        ++m_refused;
        return;
    }
    // The first timeout limits the wait for a request to begin, the second the gap between bytes
    // within one.
    modbus_set_indication_timeout(context, kIdleSeconds, 0);
    modbus_set_byte_timeout(context, kByteTimeoutSeconds, 0);
    auto connection = std::make_unique<Connection>();
    connection->socket = int(handle);
    connection->context = context;
    // Counted before the thread starts, so that the decrement in serve() cannot come first.
    ++m_clients;
    // The reference stays valid after the move and when the list grows, since the list holds
    // pointers. The entry cannot be removed before its thread starts either: reaping happens on
    // this thread, and stop() ends this thread first.
    Connection &mine = *connection;
    {
        std::lock_guard guard(m_connectionsLock);
        m_connections.push_back(std::move(connection));
    }
    mine.thread.reset(QThread::create([this, &mine] { serve(mine); }));
    mine.thread->setObjectName(QStringLiteral("Modbus client"));
    mine.thread->start();
}

void ModbusServer::serve(Connection &connection)
{
    modbus_t *context = connection.context;
    // There are no coils in the mapping, so libmodbus answers a well-formed coil read with an
    // illegal data address exception.
    modbus_mapping_t *map = modbus_mapping_new_start_address(0, 0, 0, ModbusImage::kInputCount, 0,
                                                             ModbusImage::kRegisterCount, 0,
                                                             ModbusImage::kRegisterCount);
    quint8 request[MODBUS_TCP_MAX_ADU_LENGTH];
    while (map != nullptr) {
        const int length = modbus_receive(context, request);
        // The client has gone, stayed silent past the idle time, or stop() has shut the socket
        // down.
        if (length < 0)
            break;
        if (length == 0)
            continue;
        const int function = request[modbus_get_header_length(context)];
        const bool known = isFramedByLibmodbus(function);
        // The header is checked first, since the count for readRest() comes from it. With 8 bytes
        // read and 10 declared, 10 - (8 - 6) = 8 more are fetched; left unread, they would be
        // taken for the next request.
        if (!isModbusTcp(request, length, known) ||
            (!known &&
             !readRest(modbus_get_socket(context), declaredLength(request) - (length - kMbapLength),
                       kByteTimeoutSeconds))) {
            ++m_dropped;
            break;
        }
        int sent = 0;
        if (isRead(function)) {
            // Copied anew for each request and into this thread's own mapping, so the lock is not
            // held while the reply is sent.
            const ModbusImage image = this->image();
            std::copy(image.registers.begin(), image.registers.end(), map->tab_registers);
            std::copy(image.registers.begin(), image.registers.end(), map->tab_input_registers);
            std::copy(image.inputs.begin(), image.inputs.end(), map->tab_input_bits);
            sent = modbus_reply(context, request, length, map);
        } else {
            // Writes and unknown functions get an exception, and the connection stays open.
            sent = modbus_reply_exception(context, request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        }
        if (sent < 0)
            break;
        ++m_answered;
    }
    if (map != nullptr)
        modbus_mapping_free(map);
    {
        std::lock_guard guard(connection.lock);
        // Closed and marked under one lock, so stop() finds either an open socket or -1.
        modbus_close(context);
        connection.socket = -1;
    }
    modbus_free(context);
    --m_clients;
    // Set last: from here on the listener may wait for this thread and delete the connection.
    connection.done = true;
}
