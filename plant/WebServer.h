#pragma once

#include "core/LogSummary.h"
#include "plant/WebJson.h"
#include "plant/WebLoginLimiter.h"
#include "plant/WebSetup.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Engine;
class WebFeed;

// The web view's HTTP server (libmicrohttpd, on its own internal thread): the page from the
// resources under :/web/, the engine's state, the ticks as Server-Sent Events, the trends
// of the recordings, and alarm acknowledgement for a browser that logged in.
//
//   GET  /, /app.js, /app.css, /uPlot.iife.min.js, /uPlot.min.css, /uPlot-LICENSE
//   GET  /api/state     {"station","intervalMs","loggedIn","channels":[...],"alarms":[...],
//                        "last":<last tick or -1>}
//   GET  /api/events    text/event-stream; Last-Event-ID: N (else ?from=N) first sends every
//                       held tick after N ("gap" {"first":F} first when N+1 is no longer
//                       held). Events "sample" (id: its last tick; data: the ticks since the
//                       last one, at most one event every kEventSpacingMs unless catching
//                       up), "alarms" (the list, when it changes), "recording" (a channel's
//                       recording started or replaced); ": keep-alive" every
//                       kKeepAliveSeconds.
//   GET  /api/trend     ?ch=1|2&width=1..4096[&from=I&to=J]: trendJson (from and to are
//                       clamped to the recording)
//   POST /api/login     {"password":"..."}: 200 and the session cookie (kSessionHours), 403
//                       wrong or no password set, 429 while WebLoginLimiter blocks the address
//   POST /api/ack       {"id":N} or {"all":true}, with the session cookie and the header
//                       X-Vantrel: ack: 200 once handed to the alarm monitor; 401 without a
//                       session, 403 without the header, 400 for another body
// Every answer carries the page's Content-Security-Policy and X-Content-Type-Options:
// nosniff, /api/* also Cache-Control: no-store. Anything else is 404, another method 405,
// a body over kMaxBodyBytes 413, headers over kMaxHeaderBytes 431.
//
// Bounds: kMaxClients connections (a further one is closed at once), kMaxPerAddress from
// one address, kTimeoutSeconds without a byte moving either way closes a connection (an
// event stream that its client does not read too; one that waits for ticks does not time
// out), kMemoryBytes per connection. The sampling thread never waits for the server: the
// feed's ring is all they share, under a short lock. A recording's lock is held while its
// trend is worked out, never while writing to a socket.
class WebServer
{
public:
    static constexpr int kMaxClients = 32;
    static constexpr int kMaxPerAddress = 16;
    static constexpr int kTimeoutSeconds = 30;
    static constexpr int kMaxHeaderBytes = 16 * 1024;
    static constexpr int kMemoryBytes = 32 * 1024;
    static constexpr int kMaxBodyBytes = 1024;
    static constexpr int kMaxWidth = 4096;
    static constexpr int kEventSpacingMs = 100;
    static constexpr int kKeepAliveSeconds = 15;
    static constexpr int kSessionHours = 8;
    // Sessions kept at most; the one that would end first goes for a new one.
    static constexpr std::size_t kMaxSessions = 256;
    // Ticks in one sample event at most, when catching up.
    static constexpr int kMaxTicksPerEvent = 2048;

    // `engine` and `feed` (among the engine's sinks) outlive the server.
    WebServer(Engine &engine, std::shared_ptr<WebFeed> feed);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Serves as `setup` says (enabled or not; its problem() must be empty). Empty when
    // serving, else the line that says why not (naming the address and port, or the file);
    // nothing is left listening then. A server already serving is stopped first.
    QString start(const WebSetup &setup);
    // No connection and none of the server's threads are left when this returns.
    void stop();
    bool isServing() const { return m_daemon != nullptr; }
    quint16 port() const { return m_port; }
    // What /api/state tells of the channels and the interval; any thread.
    void setChannels(const std::array<WebChannelInfo, 2> &channels, int intervalMs);
    // Event streams open now.
    int streamCount() const;
    // Connections open now, and those closed at once for the limit so far.
    int connectionCount() const { return m_connections.load(); }
    qint64 refusedCount() const { return m_refused.load(); }

private:
    struct Glue;
    struct Request;
    struct Stream;
    struct Trend
    {
        LogSummary summary;
        quint64 epoch = ~quint64(0);
    };

    void wakeStreams();
    QByteArray stateJson(bool loggedIn) const;
    void fill(Stream &stream);
    bool validSession(const QByteArray &token);
    QByteArray newSession();

    Engine &m_engine;
    std::shared_ptr<WebFeed> m_feed;
    struct MHD_Daemon *m_daemon = nullptr;
    quint16 m_port = 0;
    WebSetup m_setup;
    QByteArray m_cert;
    QByteArray m_key;
    std::map<QByteArray, QByteArray> m_files; // path -> content, from the resources
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_connections = 0;
    std::atomic<qint64> m_refused = 0;

    mutable std::mutex m_infoLock;
    std::array<WebChannelInfo, 2> m_channels;
    int m_intervalMs = 0;

    WebLoginLimiter m_limiter;
    std::mutex m_sessionLock;
    std::map<QByteArray, qint64> m_sessions; // token -> end, steady ms

    mutable std::mutex m_streamLock;
    std::vector<Stream *> m_streams;
    std::mutex m_alarmLock;
    QByteArray m_alarmsJson;
    std::atomic<quint64> m_alarmsVersion = 0;

    // Resumes the streams that have something to send, every kEventSpacingMs.
    std::thread m_waker;
    std::mutex m_wakerLock;
    std::condition_variable m_wakerCondition;
    bool m_wakerStop = false;

    std::array<Trend, 2> m_trends; // the daemon's thread's
    std::array<std::atomic<bool>, 2> m_replaced{};
    std::array<QMetaObject::Connection, 2> m_replacing;
};
