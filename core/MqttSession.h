#pragma once

#include "core/PublishingSetup.h"
#include "core/PublishingState.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

struct mosquitto;
class QSocketNotifier;

// One station's connection to its MQTT broker (libmosquitto, MQTT 3.1.1, QoS 1): it
// connects with the setup's user, password, TLS files and keep-alive, keeps the station's
// status topic at "online" (retained) while connected, with "offline" as the last will and
// at stop(), and tries again after every failure, waiting kFirstRetryMs, doubled at each
// failure up to kLastRetryMs (the broker not reached) or kLastRefusedRetryMs (the broker
// refused the login or the TLS handshake failed), back to the first once connected. It
// tells its owner how the connection stands, for the operator (stateChanged); what it sends
// is the owner's.
//
// A broker that stops answering (frozen, or the line dead without a reset) is given up
// within one and a quarter keep-alives of its last answer: once nothing has come from it
// (an acknowledgement, the answer to a ping) for a keep-alive, and what was asked of it
// (a message, or the ping that the client sends after a keep-alive of silence) has waited a
// quarter of one. The client library alone would wait about two.
//
// Threads: it lives on its owner's thread (make it the owner's child, so that it moves with
// it), whose event loop drives the client's network (mosquitto_loop, woken by the socket and
// a short timer). Its signals come synchronously on that thread, connected, acknowledged and
// stateChanged from inside the client's loop, where publish() refuses; none of their slots
// may stop or destroy it.
class MqttSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(MqttSession)

public:
    static constexpr int kConnectTimeoutMs = 10000;   // a broker that never answers
    static constexpr int kFirstRetryMs = 500;         // doubled at each failure up to
    static constexpr int kLastRetryMs = 8000;         // ... this when unreachable
    static constexpr int kLastRefusedRetryMs = 60000; // ... this when refused
    // How long stop() waits for the broker to take "offline".
    static constexpr int kStopWaitMs = 1000;

    // The waits, in ms; the program's are the constants above (a test's may be shorter).
    struct Timing
    {
        int connectTimeoutMs = kConnectTimeoutMs;
        int firstRetryMs = kFirstRetryMs;
        int lastRetryMs = kLastRetryMs;
        int lastRefusedRetryMs = kLastRefusedRetryMs;
    };

    // How a client says it is there, in place of the station's status topic ("online"
    // retained, "offline" as the will and at stop()): for a client of another protocol on
    // the same broker (a Sparkplug node, whose will is its death). Asked afresh before each
    // connection, so that the will may change from one to the next.
    struct Presence
    {
        QByteArray clientId; // empty: "vantrel-<station>-<random>"
        QByteArray topic;
        QByteArray online; // published at each connection; empty: nothing
        QByteArray offline;
        bool retained = true;
        // Subscribed to (QoS 1) at each connection, before anything is published.
        std::vector<QByteArray> subscriptions;
    };

    // `maxInFlight`: the most messages the owner leaves unacknowledged at once; the client
    // holds back any beyond it ("online" may be one).
    explicit MqttSession(int maxInFlight, QObject *parent = nullptr);
    MqttSession(int maxInFlight, const Timing &timing, QObject *parent = nullptr);
    // stop(), telling nothing.
    ~MqttSession() override;

    // Connects to the setup's broker (stopping first), telling Connecting; and again after
    // each failure until stop(). The setup's enabled flag and problem() are the caller's
    // business.
    void start(const PublishingSetup &setup);
    // A clean stop: while connected, "offline" and a wait of up to kStopWaitMs for the broker
    // to take it; then the connection is closed and no retry follows. The copy of the
    // password is wiped. Tells no state (the owner says what comes next).
    void stop();
    // Started with exactly this setup, and connecting, connected or waiting to try again.
    bool runsWith(const PublishingSetup &setup) const;

    bool isConnected() const { return m_connected; }
    // Connected, and not inside the client's network loop.
    bool canPublish() const { return m_connected && !m_inLoop; }
    // QoS 1, retained or not. The message id, which acknowledged() gives back once the broker
    // has it; -1 when it could not be handed to the client (or !canPublish()).
    int publish(const QByteArray &topic, const QByteArray &payload, bool retain = false);
    // Blocks for up to `waitMs` for the network and services it once: for a clean stop's
    // last sending, outside the event loop. False when the connection failed; the failure is
    // not told, and the connection is left for stop().
    bool serviceNetwork(int waitMs);
    // While it waits to try again, the wait it was given (ms); 0 otherwise.
    int retryInMs() const;
    // From the next connection on; empty: the station's status topic.
    void setPresence(std::function<Presence()> presence) { m_presenceOf = std::move(presence); }

signals:
    // The connection as the operator is told it: Connecting (with no problem before the first
    // failure), Connected, or after a failure Connecting or Refused with the reason. A refusal
    // stays Refused through later failures until a connection is made.
    void stateChanged(PublishingState::Connection connection, const QString &problem);
    // The broker took the connection ("online" is on its way): publish() may be used.
    void connected();
    // The connection that was made ended (lost, or stop()): what was published and not yet
    // acknowledged never will be on it.
    void ended();
    // The broker has the message published with this id.
    void acknowledged(int mid);
    // After each round of the network while connected, outside the client's loop: time to
    // publish what waits.
    void readyToSend();
    // A message on a subscribed topic, from inside the client's loop (publish() refuses).
    void received(const QByteArray &topic, const QByteArray &payload);

private:
    void connectNow();
    void runLoop();
    void timedOut();
    void failed(int rc);
    void heard();
    bool brokerWentSilent() const;
    QString unreadableTlsFile() const;
    int useTlsContext();
    void retryLater(PublishingState::Connection connection, const QString &problem, bool refused);
    void tell(PublishingState::Connection connection, const QString &problem);
    void teardown();
    void updateWriteNotifier();
    void forgetPassword();
    QString brokerName() const;

    static void onConnect(mosquitto *mosq, void *self, int rc);
    static void onPublish(mosquitto *mosq, void *self, int mid);
    static void onMessage(mosquitto *mosq, void *self, const struct mosquitto_message *message);
    static void onLog(mosquitto *mosq, void *self, int level, const char *text);

    const int m_maxInFlight;
    const Timing m_timing;
    PublishingSetup m_setup;
    PublishingState::Connection m_connection = PublishingState::Connection::Off;

    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    bool m_inLoop = false;
    bool m_connected = false;
    int m_connack = -1;   // the broker's answer to this connection; -1 before it
    int m_statusMid = -1; // "online" or "offline" until the broker has it
    bool m_statusAcked = false;
    QString m_logError;      // the client library's last error (a TLS handshake's reason)
    QString m_verifyFailure; // why OpenSSL did not accept the broker's certificate
    QElapsedTimer m_clock;
    qint64 m_heardAtMs = 0;             // the broker's last answer, on m_clock
    std::map<int, qint64> m_unanswered; // message id -> sent at, on m_clock
    std::function<Presence()> m_presenceOf;
    Presence m_presence;
    int m_retryMs = kFirstRetryMs;

    QTimer m_loopTimer;
    QTimer m_retryTimer;
    QTimer m_connectTimer;
};
