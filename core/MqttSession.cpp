/*
 * Keeps one MQTT connection to a broker alive from the Qt event loop. start() leads to
 * connectNow(), which builds a fresh mosquitto client; socket notifiers and a timer then drive
 * runLoop(), and the library's callbacks run inside it. A failed attempt or lost connection goes
 * through teardown(), which drops the client, and then retryLater(), which schedules the next
 * connectNow(). The setup and the growing wait outlive the client, while the answer code, error
 * texts and unanswered message ids are reset for each attempt. stop() ends the cycle and wipes the
 * password, so connecting again takes a new start().
 */
#include "core/MqttSession.h"

#include "core/PublishPayload.h"
#include "core/SecretWipe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
constexpr int kLoopEveryMs = 50;

void initLibrary()
{
    // The library's global setup must run once per process, however many sessions are made and on
    // whichever threads.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// A key with a passphrase is refused rather than asked for on a terminal nobody reads.
int noPassphrase(char *, int, int, void *)
{
    return 0;
}

QString connackReason(int code)
{
    switch (code) {
    case 4:
        return QStringLiteral("The broker refused the user name or the password.");
    case 5:
        // What mosquitto answers to a wrong password too.
        return QStringLiteral("The broker refused the connection: not authorised (the user "
                              "name, the password or the certificate).");
    default:
        return QStringLiteral("The broker refused the connection: %1")
            .arg(QString::fromUtf8(mosquitto_connack_string(code)));
    }
}

// Codes 4 and 5 concern the credentials or rights, so they show as Refused and use the refused
// retry cap. Another code, such as 3 (server unavailable), is reported as Connecting and retried
// under the ordinary cap.
bool isRefusal(int code)
{
    return code == 4 || code == 5;
}

// Passes OpenSSL's verdict on through unchanged: returning 1 for a failed certificate here would
// accept it.
int keepVerdict(int ok, X509_STORE_CTX *)
{
    return ok;
}

// OpenSSL's own check of the broker's chain, kept for its verdict: the client library's
// error after a failed handshake says only "certificate verify failed". The client's own
// callback is left out: in 2.0.11 it refuses every certificate in a context it did not make,
// and the name it would check OpenSSL checks here.
int verifyChain(X509_STORE_CTX *store, void *failure)
{
    // Has to be set before X509_verify_cert runs, since that call invokes the callback for each
    // certificate it checks.
    X509_STORE_CTX_set_verify_cb(store, &keepVerdict);
    const int ok = X509_verify_cert(store);
    if (ok <= 0)
        *static_cast<QString *>(failure) =
            QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    return ok;
}

} // namespace

MqttSession::MqttSession(int maxInFlight, QObject *parent)
    : MqttSession(maxInFlight, Timing{}, parent)
{
}

MqttSession::MqttSession(int maxInFlight, const Timing &timing, QObject *parent)
    : QObject(parent), m_maxInFlight(maxInFlight), m_timing(timing), m_retryMs(timing.firstRetryMs)
{
    initLibrary();
    m_clock.start();
    // The timers are members, but as children they also follow the session if it is moved to
    // another thread.
    for (QTimer *timer : {&m_loopTimer, &m_retryTimer, &m_connectTimer})
        timer->setParent(this);
    m_loopTimer.setInterval(kLoopEveryMs);
    connect(&m_loopTimer, &QTimer::timeout, this, &MqttSession::runLoop);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MqttSession::connectNow);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_timing.connectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, &MqttSession::timedOut);
}

MqttSession::~MqttSession()
{
    // stop() can still run callbacks and emit signals such as ended(); listeners must not hear
    // from an object that is being destroyed.
    blockSignals(true);
    stop();
}

// The new setup is copied after stop(), because stop() wipes the password held in m_setup. Copying
// it first would leave the connection without one.
void MqttSession::start(const PublishingSetup &setup)
{
    stop();
    m_setup = setup;
    m_retryMs = m_timing.firstRetryMs;
    m_logError.clear();
    tell(PublishingState::Connection::Connecting, {});
    connectNow();
}

// A session waiting for its next attempt counts as running too, so the caller need not restart it
// and lose the place in the retry sequence.
bool MqttSession::runsWith(const PublishingSetup &setup) const
{
    return (m_mosq || m_retryTimer.isActive()) && setup == m_setup;
}

// The full length of the wait now running, not what is left of it; 0 when no retry is scheduled.
int MqttSession::retryInMs() const
{
    return m_retryTimer.isActive() ? m_retryTimer.interval() : 0;
}

QString MqttSession::brokerName() const
{
    return m_setup.host + u':' + QString::number(m_setup.port);
}

void MqttSession::forgetPassword()
{
    wipe(m_setup.password);
}

void MqttSession::connectNow()
{
    teardown();
    // -1 means no answer yet, 0 accepted, above 0 refused. runLoop() and failed() read it, so a
    // code left from the last attempt would make this one look refused.
    m_connack = -1;
    m_logError.clear();
    m_verifyFailure.clear();
    m_unanswered.clear();
    if (m_presenceOf) {
        m_presence = m_presenceOf();
    } else {
        m_presence = {};
        m_presence.topic = statusTopic(m_setup.station);
        m_presence.online = kOnline;
        m_presence.offline = kOffline;
    }
    // A broker drops an older connection when another client arrives with the same id. The random
    // part keeps two sessions with the same station name from throwing each other off; a client id
    // given by the presence is used as it is.
    const QByteArray id = !m_presence.clientId.isEmpty()
                              ? m_presence.clientId
                              : "vantrel-" + m_setup.station.toUtf8() + '-' +
                                    QByteArray::number(QRandomGenerator::global()->generate(), 16);
    // Asks for a clean session, so the broker keeps no subscriptions or messages between
    // connections; onConnect() subscribes anew each time. The session itself is handed over as the
    // pointer the static callbacks cast back.
    m_mosq = mosquitto_new(id.constData(), true, this);
    if (!m_mosq) {
        retryLater(PublishingState::Connection::Connecting,
                   QStringLiteral("The MQTT client could not be made."), false);
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(m_mosq, unsigned(m_maxInFlight));
    mosquitto_connect_callback_set(m_mosq, &MqttSession::onConnect);
    mosquitto_publish_callback_set(m_mosq, &MqttSession::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttSession::onMessage);
    mosquitto_log_callback_set(m_mosq, &MqttSession::onLog);

    // Each step below runs if the ones before it succeeded, so the first error reaches failed()
    // and schedules a retry. TLS file problems leave earlier, with their own message.
    int rc = MOSQ_ERR_SUCCESS;
    if (!m_setup.user.isEmpty()) {
        const QByteArray user = m_setup.user.toUtf8();
        QByteArray password = m_setup.password.toUtf8();
        // The client keeps its own copy for the connection; this one is wiped at once.
        rc = mosquitto_username_pw_set(m_mosq, user.constData(),
                                       m_setup.password.isEmpty() ? nullptr : password.constData());
        wipe(password);
    }
    if (rc == MOSQ_ERR_SUCCESS && m_setup.tls) {
        // The client library says only "Invalid function arguments provided" for a file it
        // cannot open.
        if (const QString problem = unreadableTlsFile(); !problem.isEmpty()) {
            teardown();
            retryLater(PublishingState::Connection::Refused, problem, true);
            return;
        }
        const QByteArray ca = QFile::encodeName(m_setup.caFile);
        const QByteArray cert = QFile::encodeName(m_setup.certFile);
        const QByteArray key = QFile::encodeName(m_setup.keyFile);
        rc = mosquitto_tls_set(m_mosq, ca.constData(), nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(),
                               key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = useTlsContext();
        if (rc != MOSQ_ERR_SUCCESS) {
            teardown();
            retryLater(PublishingState::Connection::Refused,
                       QStringLiteral("The TLS files cannot be used: %1")
                           .arg(QString::fromUtf8(mosquitto_strerror(rc))),
                       true);
            return;
        }
    }
    // The will travels in the connect packet, so it must be set before connecting. The broker
    // publishes it as the offline status if the connection breaks without a proper disconnect.
    if (rc == MOSQ_ERR_SUCCESS)
        rc =
            mosquitto_will_set(m_mosq, m_presence.topic.constData(), int(m_presence.offline.size()),
                               m_presence.offline.constData(), 1, m_presence.retained);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(m_mosq, m_setup.host.toUtf8().constData(), m_setup.port,
                                     m_setup.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(rc);
        return;
    }
    // The notifiers react to the socket at once. The loop timer runs beside them, because
    // keep-alive pings and the silence check must go on while the socket is quiet, and it drives
    // the loop alone if there is no socket yet.
    const int fd = mosquitto_socket(m_mosq);
    if (fd >= 0) {
        m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttSession::runLoop);
        m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttSession::runLoop);
    }
    m_loopTimer.start();
    m_connectTimer.start();
}

void MqttSession::runLoop()
{
    // Callbacks emit signals from inside mosquitto_loop(), and a slot may lead back here. The flag
    // stops the library's loop from being entered a second time.
    if (!m_mosq || m_inLoop)
        return;
    m_inLoop = true;
    int rc = mosquitto_loop(m_mosq, 0, 1);
    m_inLoop = false;
    // onConnect() merely records a refusal, and the loop may still return success. Turning it into
    // an error here lets failed() destroy the client after the library has returned from its
    // callback.
    if (rc == MOSQ_ERR_SUCCESS && m_connack > 0)
        rc = MOSQ_ERR_CONN_REFUSED;
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(rc);
        return;
    }
    if (m_connected && brokerWentSilent()) {
        const QString broker = brokerName();
        teardown();
        retryLater(PublishingState::Connection::Connecting,
                   QStringLiteral("The connection to %1 was lost: no answer for %2 s")
                       .arg(broker)
                       .arg(m_setup.keepAliveSeconds),
                   false);
        return;
    }
    updateWriteNotifier();
    if (m_connected)
        emit readyToSend();
}

void MqttSession::heard()
{
    m_heardAtMs = m_clock.elapsed();
}

// Finds a dead connection sooner than the network stack might. Nothing is suspected within one
// keep-alive of the last word from the broker; after that it has a quarter keep-alive to answer
// the oldest thing asked of it. With a keep-alive of 60 s and the last word at 0 s, the ping
// counts as asked at 60 s, so the connection is given up after 75 s. A message unanswered since 50
// s brings that forward to 65 s.
bool MqttSession::brokerWentSilent() const
{
    const qint64 now = m_clock.elapsed();
    const qint64 keepAliveMs = qint64(m_setup.keepAliveSeconds) * 1000;
    if (now - m_heardAtMs <= keepAliveMs)
        return false;
    // The client pings after a keep-alive without a word from the broker, if not before.
    qint64 askedAtMs = m_heardAtMs + keepAliveMs;
    for (const auto &[mid, sentAtMs] : m_unanswered)
        askedAtMs = std::min(askedAtMs, sentAtMs);
    return now - askedAtMs > keepAliveMs / 4;
}

// Returns the first problem found, or an empty string when each file that is named can be opened.
// An empty path means the file is not used and is skipped.
QString MqttSession::unreadableTlsFile() const
{
    const std::pair<const char *, QString> files[] = {
        {"CA file", m_setup.caFile},
        {"client certificate", m_setup.certFile},
        {"client key", m_setup.keyFile},
    };
    for (const auto &[what, path] : files) {
        if (path.isEmpty())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("The %1 %2 cannot be read: %3")
                .arg(QLatin1String(what), path, file.errorString());
    }
    return {};
}

// A context of ours, which the client fills with the CA, certificate and key as it would its
// own, so that OpenSSL's verdict on the broker's certificate is kept, and OpenSSL checks the
// broker's name (the client's own check says no more than "host name verification failed").
// Ours from the start: the handshake may be over within the connect call itself.
int MqttSession::useTlsContext()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return MOSQ_ERR_NOMEM;
    // The callback writes its reason into m_verifyFailure during the handshake, and failed() reads
    // it afterwards. It is a member so that it outlives the context.
    SSL_CTX_set_cert_verify_callback(context, &verifyChain, &m_verifyFailure);
    X509_VERIFY_PARAM *check = SSL_CTX_get0_param(context);
    const QByteArray host = m_setup.host.toUtf8();
    // The first call succeeds just for a numeric IP address, which is then compared with the
    // certificate's IP entries. Any other text is checked as a host name.
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.constData()) != 1)
        X509_VERIFY_PARAM_set1_host(check, host.constData(), std::size_t(host.size()));
    // Without this option the library would take the context as finished and not load the CA,
    // certificate and key into it.
    int rc = mosquitto_int_option(m_mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_void_option(m_mosq, MOSQ_OPT_SSL_CTX, context);
    SSL_CTX_free(context); // the client holds a reference of its own
    return rc;
}

// One turn of the loop for stop(), waiting up to waitMs for traffic. Unlike runLoop() it starts no
// retry on an error; it returns false, and the caller gives up.
bool MqttSession::serviceNetwork(int waitMs)
{
    if (!m_mosq || m_inLoop)
        return false;
    m_inLoop = true;
    const int rc = mosquitto_loop(m_mosq, waitMs, 1);
    m_inLoop = false;
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttSession::timedOut()
{
    if (m_connected || !m_mosq)
        return;
    teardown();
    // An attempt does not change the reported state until it has a result. If the last result was
    // Refused, silence is no reason to take that back.
    retryLater(m_connection == PublishingState::Connection::Refused
                   ? PublishingState::Connection::Refused
                   : PublishingState::Connection::Connecting,
               QStringLiteral("The broker at %1 did not answer.").arg(brokerName()), false);
}

// Looks for the cause from the most specific to the least: the broker's own answer, the
// certificate verdict, another TLS error, then the library's or system's error text. The order
// matters because the return code of a failed handshake or refusal says less than what the
// callbacks recorded. Those records survive teardown(), but m_connected does not, so it is saved
// first.
void MqttSession::failed(int rc)
{
    // Before the teardown's own calls can change it.
    const int error = errno;
    const bool wasConnected = m_connected;
    teardown();
    const QString broker = brokerName();
    if (m_connack > 0) {
        const bool refused = isRefusal(m_connack);
        retryLater(refused ? PublishingState::Connection::Refused
                           : PublishingState::Connection::Connecting,
                   connackReason(m_connack), refused);
        return;
    }
    if (!m_verifyFailure.isEmpty()) {
        retryLater(PublishingState::Connection::Refused,
                   QStringLiteral("The broker's certificate at %1 was not accepted: %2.")
                       .arg(broker, m_verifyFailure),
                   true);
        return;
    }
    if (rc == MOSQ_ERR_TLS || (!wasConnected && m_logError.contains(QLatin1String("SSL")))) {
        QString why = m_logError;
        why.remove(QRegularExpression(QStringLiteral("^OpenSSL Error\\[\\d+\\]: ")));
        retryLater(PublishingState::Connection::Refused,
                   QStringLiteral("The TLS handshake with %1 failed: %2")
                       .arg(broker, why.isEmpty() ? QStringLiteral("no reason given") : why),
                   true);
        return;
    }
    const QString why =
        rc == MOSQ_ERR_ERRNO ? qt_error_string(error) : QString::fromUtf8(mosquitto_strerror(rc));
    retryLater(m_connection == PublishingState::Connection::Refused && !wasConnected
                   ? PublishingState::Connection::Refused
                   : PublishingState::Connection::Connecting,
               wasConnected
                   ? QStringLiteral("The connection to %1 was lost: %2").arg(broker, why)
                   : QStringLiteral("The broker at %1 cannot be reached: %2").arg(broker, why),
               false);
}

// Waits the current time, then doubles it for the next failure up to the cap for this kind of
// failure. With a first wait of 1000 ms and a cap of 5000 ms the waits are 1000, 2000, 4000, 5000.
// An accepted connection or start() goes back to the first wait.
void MqttSession::retryLater(PublishingState::Connection connection, const QString &problem,
                             bool refused)
{
    // Scheduled before it is told, so that whoever is told sees the wait.
    m_retryTimer.start(m_retryMs);
    m_retryMs =
        std::min(m_retryMs * 2, refused ? m_timing.lastRefusedRetryMs : m_timing.lastRetryMs);
    tell(connection, problem);
}

void MqttSession::tell(PublishingState::Connection connection, const QString &problem)
{
    m_connection = connection;
    emit stateChanged(connection, problem);
}

void MqttSession::teardown()
{
    m_loopTimer.stop();
    m_connectTimer.stop();
    // Notifiers go before the client, whose destruction closes their socket. They are deleted
    // later because this may be running inside the activated signal of one of them.
    for (QSocketNotifier **notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    // Clearing the flag as it is read makes ended() come once per established connection, and
    // after the client is gone; an attempt that never connected emits nothing.
    if (std::exchange(m_connected, false))
        emit ended();
}

void MqttSession::stop()
{
    // Stopped first, so that no pending retry brings the connection back.
    m_retryTimer.stop();
    if (m_mosq && m_connected) {
        // A proper disconnect makes the broker discard the will, so the offline status is
        // published by hand. The loop is turned here until the broker acknowledges it, the network
        // fails or kStopWaitMs has passed; this blocks the calling thread for that time.
        m_statusAcked = false;
        if (mosquitto_publish(m_mosq, &m_statusMid, m_presence.topic.constData(),
                              int(m_presence.offline.size()), m_presence.offline.constData(), 1,
                              m_presence.retained) == MOSQ_ERR_SUCCESS) {
            QElapsedTimer waited;
            waited.start();
            while (!m_statusAcked && waited.elapsed() < kStopWaitMs) {
                if (!serviceNetwork(20))
                    break;
            }
        }
        mosquitto_disconnect(m_mosq);
    }
    teardown();
    forgetPassword();
}

// Returns the message id that acknowledged() later reports, or -1 if the message was not taken.
// The send time is noted for brokerWentSilent(), which treats an overdue acknowledgement as a sign
// of a dead connection.
int MqttSession::publish(const QByteArray &topic, const QByteArray &payload, bool retain)
{
    if (!canPublish())
        return -1;
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), int(payload.size()),
                                     payload.constData(), 1, retain);
    updateWriteNotifier();
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    m_unanswered[mid] = m_clock.elapsed();
    return mid;
}

void MqttSession::updateWriteNotifier()
{
    // A socket is writable nearly all the time, so an enabled notifier with nothing to send would
    // fire without pause. It is on just while the library has data waiting.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttSession::onConnect(mosquitto *, void *self, int rc)
{
    auto *s = static_cast<MqttSession *>(self);
    s->m_connack = rc;
    if (rc != 0)
        return;
    s->m_connected = true;
    // Starts the silence clock for this connection; otherwise the time of the last word from an
    // earlier one would count.
    s->heard();
    s->m_connectTimer.stop();
    s->m_retryMs = s->m_timing.firstRetryMs;
    s->m_statusMid = -1;
    // Subscriptions are requested before the online status goes out, so whoever reacts to that
    // status finds them already asked for.
    for (const QByteArray &topic : s->m_presence.subscriptions)
        mosquitto_subscribe(s->m_mosq, nullptr, topic.constData(), 1);
    if (!s->m_presence.online.isEmpty() &&
        mosquitto_publish(s->m_mosq, &s->m_statusMid, s->m_presence.topic.constData(),
                          int(s->m_presence.online.size()), s->m_presence.online.constData(), 1,
                          s->m_presence.retained) == MOSQ_ERR_SUCCESS)
        s->m_unanswered[s->m_statusMid] = s->m_clock.elapsed();
    emit s->connected();
    s->tell(PublishingState::Connection::Connected, {});
}

void MqttSession::onPublish(mosquitto *, void *self, int mid)
{
    auto *s = static_cast<MqttSession *>(self);
    s->heard();
    s->m_unanswered.erase(mid);
    // The session's own status messages are kept from the owner, who never got their ids from
    // publish().
    if (mid == s->m_statusMid) {
        // Forgotten once the broker has it: the ids go round after 65535 messages, and the
        // one that gets this id again is the owner's.
        s->m_statusMid = -1;
        s->m_statusAcked = true;
        return;
    }
    emit s->acknowledged(mid);
}

void MqttSession::onMessage(mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *s = static_cast<MqttSession *>(self);
    s->heard();
    // The library frees the message once the callback returns, so topic and payload are copied.
    // The payload goes by its length, as it may hold zero bytes.
    emit s->received(QByteArray(message->topic),
                     QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

void MqttSession::onLog(mosquitto *, void *self, int level, const char *text)
{
    auto *s = static_cast<MqttSession *>(self);
    if (level & MOSQ_LOG_ERR)
        s->m_logError = QString::fromUtf8(text);
    // The answer to a ping has no callback of its own; the library logs every packet it takes.
    if ((level & MOSQ_LOG_DEBUG) && std::strstr(text, " received PINGRESP"))
        s->heard();
}
