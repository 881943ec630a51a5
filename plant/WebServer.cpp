#include "plant/WebServer.h"

#include "core/ChannelRecording.h"
#include "core/Engine.h"
#include "core/PublishPayload.h"
#include "model/Vantrel.h"
#include "plant/WebFeed.h"
#include "plant/WebPassword.h"
#include "plant/WebTrend.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <microhttpd.h>

// The page's files are a resource of this static library: made known before they are read.
static void initWebResources()
{
    Q_INIT_RESOURCE(web);
}

namespace {

constexpr char kPolicy[] = "default-src 'self'; img-src 'self' data:; style-src 'self'; "
                           "script-src 'self'; connect-src 'self'; frame-ancestors 'none'";
constexpr char kCookie[] = "vantrel-session";

qint64 steadyMs()
{
    return QDeadlineTimer::current().deadline();
}

struct PageFile
{
    const char *path;
    const char *resource;
    const char *type;
};
constexpr PageFile kPageFiles[] = {
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/web/app.css", "text/css; charset=utf-8"},
    {"/uPlot.iife.min.js", ":/web/uPlot.iife.min.js", "text/javascript; charset=utf-8"},
    {"/uPlot.min.css", ":/web/uPlot.min.css", "text/css; charset=utf-8"},
    {"/uPlot-LICENSE", ":/web/uPlot-LICENSE", "text/plain; charset=utf-8"},
};

std::optional<qint64> number(const char *text, qint64 low, qint64 high)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = QByteArray(text).trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QByteArray errorJson(const char *text)
{
    return QByteArray("{\"error\":\"") + text + "\"}";
}

} // namespace

struct WebServer::Request
{
    bool post = false;
    bool tooBig = false;
    QByteArray body;
};

// One event stream: what it has sent, and the text waiting to go.
struct WebServer::Stream
{
    WebServer *server = nullptr;
    MHD_Connection *connection = nullptr;
    QByteArray pending;
    qsizetype offset = 0;
    bool suspended = false; // under the server's stream lock
    std::optional<qint64> gapFirst;
    qint64 lastSampleMs = 0;
    // Read by the waker under the stream lock too.
    std::atomic<qint64> next = 0;
    std::atomic<qint64> lastWriteMs = 0;
    std::atomic<quint64> alarmsSeen = 0;
    std::array<std::atomic<quint64>, 2> recordingsSeen{};
};

// The daemon's callbacks.
struct WebServer::Glue
{
    static MHD_Result access(void *cls, MHD_Connection *connection, const char *url,
                             const char *method, const char *, const char *uploadData,
                             size_t *uploadSize, void **context);
    static void completed(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode)
    {
        delete static_cast<Request *>(*context);
        *context = nullptr;
    }
    static MHD_Result admit(void *cls, const sockaddr *, socklen_t)
    {
        auto &server = *static_cast<WebServer *>(cls);
        if (server.m_connections.load() >= kMaxClients) {
            ++server.m_refused;
            return MHD_NO;
        }
        return MHD_YES;
    }
    static void connectionNotice(void *cls, MHD_Connection *, void **,
                                 MHD_ConnectionNotificationCode code)
    {
        auto &server = *static_cast<WebServer *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            ++server.m_connections;
        else if (code == MHD_CONNECTION_NOTIFY_CLOSED)
            --server.m_connections;
    }
    static ssize_t readStream(void *cls, uint64_t, char *buffer, size_t max);
    static void freeStream(void *cls);

    static MHD_Result answer(MHD_Connection *connection, unsigned int status,
                             const QByteArray &body, const char *type, bool api,
                             const QByteArray &cookie = {});
    static MHD_Result events(WebServer &server, MHD_Connection *connection, bool head);
    static MHD_Result trend(WebServer &server, MHD_Connection *connection);
    static MHD_Result login(WebServer &server, MHD_Connection *connection, const Request &request);
    static MHD_Result ack(WebServer &server, MHD_Connection *connection, const Request &request);
    static QString clientAddress(MHD_Connection *connection);
    static QByteArray cookie(MHD_Connection *connection)
    {
        const char *value = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kCookie);
        return value ? QByteArray(value) : QByteArray();
    }
};

MHD_Result WebServer::Glue::answer(MHD_Connection *connection, unsigned int status,
                                   const QByteArray &body, const char *type, bool api,
                                   const QByteArray &cookie)
{
    MHD_Response *response = MHD_create_response_from_buffer(
        size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", type);
    MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (api)
        MHD_add_response_header(response, "Cache-Control", "no-store");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, "Allow", "GET, HEAD, POST");
    if (!cookie.isEmpty())
        MHD_add_response_header(response, "Set-Cookie", cookie.constData());
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

QString WebServer::Glue::clientAddress(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return {};
    return QHostAddress(info->client_addr).toString();
}

MHD_Result WebServer::Glue::access(void *cls, MHD_Connection *connection, const char *url,
                                   const char *method, const char *, const char *uploadData,
                                   size_t *uploadSize, void **context)
{
    auto &server = *static_cast<WebServer *>(cls);
    const QByteArray path(url);
    const bool api = path.startsWith("/api/");
    constexpr const char *json = "application/json";
    auto *request = static_cast<Request *>(*context);
    if (!request) {
        request = new Request;
        *context = request;
        qsizetype headerBytes = 0;
        MHD_get_connection_values_n(
            connection, MHD_HEADER_KIND,
            [](void *bytes, MHD_ValueKind, const char *, size_t keySize, const char *,
               size_t valueSize) {
                *static_cast<qsizetype *>(bytes) += qsizetype(keySize + valueSize + 4);
                return MHD_YES;
            },
            &headerBytes);
        if (headerBytes > kMaxHeaderBytes)
            return answer(connection, 431, errorJson("headers too large"), json, api);
        const QByteArray verb(method);
        const bool postPath = path == "/api/login" || path == "/api/ack";
        request->post = verb == "POST";
        if (!(verb == "GET" || verb == "HEAD" || (request->post && postPath)))
            return answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, errorJson("method not allowed"),
                          json, api);
        if (!request->post) {
            // nothing to wait for: answered below at once
        } else if (const auto length = number(
                       MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length"),
                       0, std::numeric_limits<qint64>::max());
                   length && *length > kMaxBodyBytes)
            return answer(connection, 413, errorJson("body too large"), json, api);
        else
            return MHD_YES; // the body comes in the calls that follow
    }
    if (request->post && *uploadSize) {
        if (request->body.size() + qsizetype(*uploadSize) > kMaxBodyBytes)
            request->tooBig = true;
        else
            request->body.append(uploadData, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    if (request->tooBig)
        return answer(connection, 413, errorJson("body too large"), json, api);

    if (path == "/api/state")
        return answer(connection, MHD_HTTP_OK,
                      server.stateJson(server.validSession(cookie(connection))), json, true);
    if (path == "/api/events")
        return events(server, connection, QByteArray(method) == "HEAD");
    if (path == "/api/trend")
        return trend(server, connection);
    if (path == "/api/login")
        return request->post ? login(server, connection, *request)
                             : answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                                      errorJson("method not allowed"), json, true);
    if (path == "/api/ack")
        return request->post ? ack(server, connection, *request)
                             : answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                                      errorJson("method not allowed"), json, true);
    for (const PageFile &file : kPageFiles) {
        if (path == file.path) {
            const auto it = server.m_files.find(path);
            if (it != server.m_files.end())
                return answer(connection, MHD_HTTP_OK, it->second, file.type, false);
        }
    }
    return answer(connection, MHD_HTTP_NOT_FOUND, errorJson("not found"), json, api);
}

MHD_Result WebServer::Glue::events(WebServer &server, MHD_Connection *connection, bool head)
{
    if (head)
        return answer(connection, MHD_HTTP_OK, {}, "text/event-stream", true);
    // A browser reconnects to the address it first opened and adds the last id it saw: that
    // id is where it stands, whatever `from` the address still carries.
    const char *from = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Last-Event-ID");
    if (!from)
        from = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "from");
    const qint64 count = server.m_feed->count();
    auto stream = std::make_unique<Stream>();
    stream->server = &server;
    stream->connection = connection;
    if (from) {
        const auto seen = number(from, -1, std::numeric_limits<qint64>::max() - 1);
        if (!seen)
            return answer(connection, MHD_HTTP_BAD_REQUEST, errorJson("from is not a tick"),
                          "application/json", true);
        const qint64 first = server.m_feed->first();
        stream->next = std::min(*seen + 1, count);
        if (stream->next < first) {
            stream->gapFirst = first;
            stream->next = first;
        }
    } else {
        stream->next = count;
    }
    stream->lastWriteMs = steadyMs();
    stream->alarmsSeen = server.m_alarmsVersion.load();
    for (int k = 0; k < 2; ++k)
        stream->recordingsSeen[std::size_t(k)] = server.m_feed->recording(k).version;
    // The first line goes out at once, so that the client sees the stream open.
    stream->pending = ": stream\n\n";

    MHD_Response *response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &readStream,
                                                               stream.get(), &freeStream);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    {
        std::lock_guard lock(server.m_streamLock);
        server.m_streams.push_back(stream.get());
    }
    stream.release(); // freeStream's from now on
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

ssize_t WebServer::Glue::readStream(void *cls, uint64_t, char *buffer, size_t max)
{
    auto &stream = *static_cast<Stream *>(cls);
    WebServer &server = *stream.server;
    if (server.m_stopping)
        return MHD_CONTENT_READER_END_OF_STREAM;
    if (stream.offset >= stream.pending.size()) {
        stream.pending.clear();
        stream.offset = 0;
        server.fill(stream);
    }
    if (stream.pending.isEmpty()) {
        // Nothing to send: out of the daemon's loop until the waker has something.
        std::lock_guard lock(server.m_streamLock);
        // stop() resumes what is suspended before it stops the daemon: nothing may be
        // suspended after that.
        if (server.m_stopping)
            return MHD_CONTENT_READER_END_OF_STREAM;
        stream.suspended = true;
        MHD_suspend_connection(stream.connection);
        return 0;
    }
    const qsizetype n = std::min(qsizetype(max), stream.pending.size() - stream.offset);
    std::memcpy(buffer, stream.pending.constData() + stream.offset, size_t(n));
    stream.offset += n;
    stream.lastWriteMs = steadyMs();
    return ssize_t(n);
}

void WebServer::Glue::freeStream(void *cls)
{
    auto *stream = static_cast<Stream *>(cls);
    {
        std::lock_guard lock(stream->server->m_streamLock);
        auto &streams = stream->server->m_streams;
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
    }
    delete stream;
}

MHD_Result WebServer::Glue::trend(WebServer &server, MHD_Connection *connection)
{
    auto arg = [connection](const char *name) {
        return MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    };
    constexpr const char *json = "application/json";
    const auto channel = number(arg("ch"), 1, 2);
    const auto width = number(arg("width"), 1, kMaxWidth);
    if (!channel || !width)
        return answer(connection, MHD_HTTP_BAD_REQUEST,
                      errorJson("ch must be 1 or 2, width 1 to 4096"), json, true);
    const qint64 big = std::numeric_limits<qint64>::max();
    const auto from = arg("from") ? number(arg("from"), 0, big) : std::optional<qint64>(0);
    const auto to = arg("to") ? number(arg("to"), 0, big) : std::optional<qint64>(big);
    if (!from || !to || *from > *to)
        return answer(connection, MHD_HTTP_BAD_REQUEST,
                      errorJson("from and to must be 0 <= from <= to"), json, true);
    const std::size_t k = std::size_t(*channel - 1);
    const ChannelRecording &recording = server.m_engine.recording(int(k));
    Trend &kept = server.m_trends[k];
    QByteArray body;
    {
        QMutexLocker lock(&recording.mutex());
        if (server.m_replaced[k].exchange(false) || kept.epoch != recording.epoch()) {
            kept.summary.clear();
            kept.epoch = recording.epoch();
        }
        const Vantrel &log = recording.log();
        kept.summary.sync(log);
        const qint64 count = log.getUBound();
        const qint64 last = std::min(*to, count);
        body =
            trendJson(int(*channel), log, kept.summary, std::min(*from, last), last, int(*width));
    }
    return answer(connection, MHD_HTTP_OK, body, json, true);
}

MHD_Result WebServer::Glue::login(WebServer &server, MHD_Connection *connection,
                                  const Request &request)
{
    constexpr const char *json = "application/json";
    if (server.m_setup.passwordHash.isEmpty())
        return answer(connection, MHD_HTTP_FORBIDDEN,
                      errorJson("acknowledging from the browser is not set up"), json, true);
    const QString address = clientAddress(connection);
    if (server.m_limiter.blocked(address))
        return answer(connection, 429, errorJson("too many wrong passwords, wait a minute"), json,
                      true);
    const QJsonValue password = QJsonDocument::fromJson(request.body).object().value("password");
    if (!password.isString())
        return answer(connection, MHD_HTTP_BAD_REQUEST, errorJson("no password"), json, true);
    if (!WebPassword::verify(server.m_setup.passwordHash, password.toString())) {
        server.m_limiter.failed(address);
        return answer(connection, MHD_HTTP_FORBIDDEN, errorJson("wrong password"), json, true);
    }
    server.m_limiter.succeeded(address);
    QByteArray cookie =
        QByteArray(kCookie) + '=' + server.newSession() + "; HttpOnly; SameSite=Strict; Path=/";
    if (server.m_setup.tls())
        cookie += "; Secure";
    return answer(connection, MHD_HTTP_OK, "{\"loggedIn\":true}", json, true, cookie);
}

MHD_Result WebServer::Glue::ack(WebServer &server, MHD_Connection *connection,
                                const Request &request)
{
    constexpr const char *json = "application/json";
    if (!server.validSession(cookie(connection)))
        return answer(connection, MHD_HTTP_UNAUTHORIZED, errorJson("not logged in"), json, true);
    const char *header = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Vantrel");
    if (!header || QByteArray(header) != "ack")
        return answer(connection, MHD_HTTP_FORBIDDEN, errorJson("the X-Vantrel header is missing"),
                      json, true);
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    AlarmMonitor &alarms = server.m_engine.alarms();
    if (body.value("all").toBool(false)) {
        alarms.acknowledgeAll();
    } else if (const QJsonValue id = body.value("id");
               id.isDouble() && id.toDouble() >= 1 && id.toDouble() == std::floor(id.toDouble())) {
        alarms.acknowledge(quint64(id.toDouble()));
    } else {
        return answer(connection, MHD_HTTP_BAD_REQUEST, errorJson("give an id or all"), json, true);
    }
    return answer(connection, MHD_HTTP_OK, "{\"acknowledged\":true}", json, true);
}

WebServer::WebServer(Engine &engine, std::shared_ptr<WebFeed> feed)
    : m_engine(engine), m_feed(std::move(feed))
{
    initWebResources();
    for (int k = 0; k < 2; ++k)
        m_replacing[std::size_t(k)] =
            QObject::connect(&engine.recording(k), &ChannelRecording::logReplacing,
                             [this, k] { m_replaced[std::size_t(k)] = true; });
}

WebServer::~WebServer()
{
    stop();
    for (const auto &connection : m_replacing)
        QObject::disconnect(connection);
}

void WebServer::setChannels(const std::array<WebChannelInfo, 2> &channels, int intervalMs)
{
    std::lock_guard lock(m_infoLock);
    m_channels = channels;
    m_intervalMs = intervalMs;
}

int WebServer::streamCount() const
{
    std::lock_guard lock(m_streamLock);
    return int(m_streams.size());
}

QString WebServer::start(const WebSetup &setup)
{
    stop();
    const QString where = QStringLiteral("%1:%2").arg(setup.bind).arg(setup.port);
    QHostAddress address;
    if (!address.setAddress(setup.bind.trimmed()))
        return QStringLiteral("%1: not an IP address").arg(setup.bind);
    if (setup.port < 0 || setup.port > 65535)
        return QStringLiteral("%1: not a port").arg(where);
    m_setup = setup;
    m_cert.clear();
    m_key.clear();
    unsigned int flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (setup.tls()) {
        if (!MHD_is_feature_supported(MHD_FEATURE_TLS))
            return QStringLiteral("%1: this build of libmicrohttpd has no TLS").arg(where);
        for (const auto &[file, into] :
             {std::pair{setup.certFile, &m_cert}, std::pair{setup.keyFile, &m_key}}) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return QStringLiteral("%1: %2").arg(file, f.errorString());
            *into = f.readAll();
            into->append('\0');
        }
        flags |= MHD_USE_TLS;
    }
    m_files.clear();
    for (const PageFile &file : kPageFiles) {
        QFile f(QString::fromLatin1(file.resource));
        if (f.open(QIODevice::ReadOnly))
            m_files[file.path] = f.readAll();
    }

    sockaddr_storage socket{};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&socket);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(quint16(setup.port));
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        flags |= MHD_USE_IPv6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&socket);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(quint16(setup.port));
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    m_stopping = false;
    m_alarmsJson = webAlarmsJson(m_engine.alarms().alarms());
    // clang-format off
    MHD_OptionItem options[] = {
        {MHD_OPTION_SOCK_ADDR, 0, &socket},
        // Over the limit a connection is closed at once (admit); libmicrohttpd's own limit
        // would leave it waiting in the backlog instead.
        {MHD_OPTION_CONNECTION_LIMIT, kMaxClients + 1, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Glue::connectionNotice), this},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, kTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, kMemoryBytes, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Glue::completed), nullptr},
        {setup.tls() ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, m_key.data()},
        {setup.tls() ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, m_cert.data()},
        {MHD_OPTION_END, 0, nullptr},
    };
    // clang-format on
    m_daemon = MHD_start_daemon(flags, 0, &Glue::admit, this, &Glue::access, this, MHD_OPTION_ARRAY,
                                options, MHD_OPTION_END);
    if (!m_daemon)
        return QStringLiteral("%1: cannot serve there (in use, not this machine's address, or "
                              "the certificate and key do not load)")
            .arg(where);
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : quint16(setup.port);
    {
        std::lock_guard lock(m_wakerLock);
        m_wakerStop = false;
    }
    m_waker = std::thread([this] {
        std::unique_lock lock(m_wakerLock);
        while (!m_wakerStop) {
            m_wakerCondition.wait_for(lock, std::chrono::milliseconds(kEventSpacingMs));
            if (m_wakerStop)
                break;
            lock.unlock();
            wakeStreams();
            lock.lock();
        }
    });
    return {};
}

void WebServer::stop()
{
    if (!m_daemon)
        return;
    {
        std::lock_guard lock(m_wakerLock);
        m_wakerStop = true;
    }
    m_wakerCondition.notify_all();
    if (m_waker.joinable())
        m_waker.join();
    m_stopping = true;
    {
        // A suspended connection must be resumed before the daemon stops; it then ends.
        std::lock_guard lock(m_streamLock);
        for (Stream *stream : m_streams) {
            if (stream->suspended) {
                stream->suspended = false;
                MHD_resume_connection(stream->connection);
            }
        }
    }
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_port = 0;
}

void WebServer::wakeStreams()
{
    const QByteArray alarms = webAlarmsJson(m_engine.alarms().alarms());
    {
        std::lock_guard lock(m_alarmLock);
        if (alarms != m_alarmsJson) {
            m_alarmsJson = alarms;
            ++m_alarmsVersion;
        }
    }
    const qint64 count = m_feed->count();
    const std::array<quint64, 2> recordings{m_feed->recording(0).version,
                                            m_feed->recording(1).version};
    const qint64 now = steadyMs();
    std::lock_guard lock(m_streamLock);
    for (Stream *stream : m_streams) {
        if (!stream->suspended)
            continue;
        if (stream->next < count || stream->alarmsSeen != m_alarmsVersion ||
            stream->recordingsSeen[0] != recordings[0] ||
            stream->recordingsSeen[1] != recordings[1] ||
            now - stream->lastWriteMs >= kKeepAliveSeconds * 1000) {
            stream->suspended = false;
            MHD_resume_connection(stream->connection);
        }
    }
}

void WebServer::fill(Stream &stream)
{
    QByteArray &out = stream.pending;
    if (stream.gapFirst) {
        out += "event: gap\ndata: {\"first\":" + QByteArray::number(*stream.gapFirst) + "}\n\n";
        stream.gapFirst.reset();
    }
    if (const quint64 version = m_alarmsVersion; stream.alarmsSeen != version) {
        std::lock_guard lock(m_alarmLock);
        stream.alarmsSeen = m_alarmsVersion.load();
        out += "event: alarms\ndata: " + m_alarmsJson + "\n\n";
    }
    for (int k = 0; k < 2; ++k) {
        const WebRecording recording = m_feed->recording(k);
        auto &seen = stream.recordingsSeen[std::size_t(k)];
        if (seen != recording.version) {
            seen = recording.version;
            out += "event: recording\ndata: " + webRecordingJson(k + 1, recording) + "\n\n";
        }
    }
    const qint64 now = steadyMs();
    const std::vector<WebTick> ticks = m_feed->since(stream.next, kMaxTicksPerEvent);
    // Live ticks go out at most every kEventSpacingMs; a backlog as fast as it is read.
    const bool catchingUp = ticks.size() == std::size_t(kMaxTicksPerEvent);
    if (!ticks.empty() && (catchingUp || now - stream.lastSampleMs >= kEventSpacingMs)) {
        out += "event: sample\nid: " + QByteArray::number(ticks.back().number) + "\ndata: [";
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            if (i > 0)
                out += ',';
            out += webTickJson(ticks[i]);
        }
        out += "]\n\n";
        stream.next = ticks.back().number + 1;
        stream.lastSampleMs = now;
    }
    if (out.isEmpty() && now - stream.lastWriteMs >= kKeepAliveSeconds * 1000)
        out += ": keep-alive\n\n";
}

QByteArray WebServer::stateJson(bool loggedIn) const
{
    std::array<WebChannelInfo, 2> channels;
    int interval = 0;
    {
        std::lock_guard lock(m_infoLock);
        channels = m_channels;
        interval = m_intervalMs;
    }
    QByteArray out = "{\"station\":" + webJsonString(m_setup.station) +
                     ",\"intervalMs\":" + QByteArray::number(interval) +
                     ",\"loggedIn\":" + (loggedIn ? "true" : "false") + ",\"channels\":[";
    for (int k = 0; k < 2; ++k) {
        const WebChannelInfo &info = channels[std::size_t(k)];
        const QString unit = m_feed->unit(k).isEmpty() ? info.unit : m_feed->unit(k);
        const qint64 samples = m_engine.recording(k).samples();
        WebRecording recording = m_feed->recording(k);
        recording.count = samples;
        if (k > 0)
            out += ',';
        out += "{\"channel\":" + QByteArray::number(k + 1) + ",\"unit\":" + webJsonString(unit) +
               ",\"low\":" + jsonNumber(info.low) + ",\"high\":" + jsonNumber(info.high) +
               ",\"recording\":" +
               (samples > 0 ? '{' + webRecordingFields(recording) + '}' : QByteArray("null")) + '}';
    }
    out += "],\"alarms\":" + webAlarmsJson(m_engine.alarms().alarms()) +
           ",\"last\":" + QByteArray::number(m_feed->count() - 1) + '}';
    return out;
}

bool WebServer::validSession(const QByteArray &token)
{
    if (token.isEmpty())
        return false;
    std::lock_guard lock(m_sessionLock);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return false;
    if (steadyMs() >= it->second) {
        m_sessions.erase(it);
        return false;
    }
    return true;
}

QByteArray WebServer::newSession()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    const QByteArray token = bytes.toHex();
    const qint64 now = steadyMs();
    std::lock_guard lock(m_sessionLock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = now >= it->second ? m_sessions.erase(it) : std::next(it);
    if (m_sessions.size() >= kMaxSessions)
        m_sessions.erase(
            std::min_element(m_sessions.begin(), m_sessions.end(),
                             [](const auto &a, const auto &b) { return a.second < b.second; }));
    m_sessions[token] = now + qint64(kSessionHours) * 3600 * 1000;
    return token;
}
