#include "core/Publisher.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
constexpr int kLoopEveryMs = 50;

void initLibrary()
{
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

bool isRefusal(int code)
{
    return code == 4 || code == 5;
}

} // namespace

Publisher::Publisher(const Services &services, QObject *parent)
    : QObject(parent), m_services(services)
{
    qRegisterMetaType<PublishingState>();
    initLibrary();
    m_clock.start();
    for (QTimer *timer :
         {&m_loopTimer, &m_pumpTimer, &m_retryTimer, &m_connectTimer, &m_syncTimer, &m_stateTimer})
        timer->setParent(this);
    m_loopTimer.setInterval(kLoopEveryMs);
    connect(&m_loopTimer, &QTimer::timeout, this, &Publisher::runLoop);
    m_pumpTimer.setSingleShot(true);
    connect(&m_pumpTimer, &QTimer::timeout, this, &Publisher::pump);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &Publisher::connectNow);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_connected || !m_mosq)
            return;
        teardown();
        setConnection(m_state.connection == PublishingState::Connection::Refused
                          ? PublishingState::Connection::Refused
                          : PublishingState::Connection::Connecting,
                      QStringLiteral("The broker at %1 did not answer.").arg(brokerName()));
        scheduleRetry(false);
    });
    m_syncTimer.setInterval(kSyncEveryMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        if (!m_outbox)
            return;
        const QString problem = m_outbox->sync();
        if (problem != m_outboxProblem) {
            m_outboxProblem = problem;
            tell();
        }
    });
    m_stateTimer.setSingleShot(true);
    m_stateTimer.setInterval(kStateEveryMs);
    connect(&m_stateTimer, &QTimer::timeout, this, &Publisher::tell);
}

Publisher::~Publisher()
{
    drain();
    stopCleanly();
    forgetPassword();
    if (m_outbox)
        m_outbox->sync();
}

void Publisher::hand(const PublishedSample &sample)
{
    post(sample);
}

void Publisher::hand(const AlarmEvent &event)
{
    post(event);
}

void Publisher::post(Handed item)
{
    {
        QMutexLocker lock(&m_handedMutex);
        m_handed.push_back(std::move(item));
    }
    if (!m_drainPosted.exchange(true))
        QMetaObject::invokeMethod(this, &Publisher::drain, Qt::QueuedConnection);
}

void Publisher::drain()
{
    m_drainPosted = false;
    std::vector<Handed> handed;
    {
        QMutexLocker lock(&m_handedMutex);
        handed.swap(m_handed);
    }
    if (handed.empty() || !m_outbox)
        return;
    const QString station = m_setup.station;
    for (const Handed &item : handed) {
        if (const auto *sample = std::get_if<PublishedSample>(&item)) {
            const quint64 seq = m_outbox->takeSeq(sample->channel);
            m_outbox->append(sample->channel, seq, sampleTopic(station, sample->channel),
                             samplePayload(*sample, seq));
        } else {
            const auto &event = std::get<AlarmEvent>(item);
            const int stream = PublishOutbox::kStreams - 1;
            const quint64 seq = m_outbox->takeSeq(stream);
            m_outbox->append(stream, seq, alarmTopic(station), alarmPayload(event, seq));
        }
    }
    if (m_outbox->problem() != m_outboxProblem) {
        m_outboxProblem = m_outbox->problem();
        tell();
    }
    pump();
    tellBacklog();
}

void Publisher::open()
{
    openOutbox();
    tell();
}

bool Publisher::openOutbox()
{
    if (m_outbox)
        return true;
    if (m_services.journalFolder.isEmpty()) {
        m_outboxProblem = QStringLiteral("There is no folder to keep the outbox in.");
        return false;
    }
    m_outbox = std::make_unique<PublishOutbox>(
        QDir(m_services.journalFolder).filePath(QStringLiteral("publish-outbox")));
    m_outboxProblem = m_outbox->open();
    m_syncTimer.start();
    return true;
}

QString Publisher::brokerName() const
{
    return m_setup.host + u':' + QString::number(m_setup.port);
}

void Publisher::forgetPassword()
{
    m_setup.password.fill(u'\0');
    m_setup.password.clear();
}

void Publisher::apply(const PublishingSetup &setup)
{
    if (setup == m_setup && (m_mosq || m_retryTimer.isActive()))
        return;
    stopCleanly();
    m_retryTimer.stop();
    forgetPassword();
    m_setup = setup;
    m_retryMs = kFirstRetryMs;
    m_logError.clear();
    if (!setup.enabled) {
        forgetPassword();
        setConnection(PublishingState::Connection::Off, {});
        return;
    }
    if (const QString problem = setup.problem(); !problem.isEmpty()) {
        forgetPassword();
        setConnection(PublishingState::Connection::Off, problem);
        return;
    }
    if (!openOutbox()) {
        setConnection(PublishingState::Connection::Off, m_outboxProblem);
        return;
    }
    setConnection(PublishingState::Connection::Connecting, {});
    connectNow();
}

void Publisher::connectNow()
{
    teardown();
    if (!m_setup.enabled)
        return;
    m_connack = -1;
    m_logError.clear();
    m_statusTopic = statusTopic(m_setup.station);
    const QByteArray id = "vantrel-" + m_setup.station.toUtf8() + '-' +
                          QByteArray::number(QRandomGenerator::global()->generate(), 16);
    m_mosq = mosquitto_new(id.constData(), true, this);
    if (!m_mosq) {
        setConnection(PublishingState::Connection::Connecting,
                      QStringLiteral("The MQTT client could not be made."));
        scheduleRetry(false);
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(m_mosq, kMaxInFlight);
    mosquitto_connect_callback_set(m_mosq, &Publisher::onConnect);
    mosquitto_publish_callback_set(m_mosq, &Publisher::onPublish);
    mosquitto_log_callback_set(m_mosq, &Publisher::onLog);

    int rc = MOSQ_ERR_SUCCESS;
    if (!m_setup.user.isEmpty()) {
        const QByteArray user = m_setup.user.toUtf8();
        QByteArray password = m_setup.password.toUtf8();
        // The client keeps its own copy for the connection; ours is wiped at once.
        rc = mosquitto_username_pw_set(m_mosq, user.constData(),
                                       m_setup.password.isEmpty() ? nullptr : password.constData());
        password.fill('\0');
    }
    if (rc == MOSQ_ERR_SUCCESS && m_setup.tls) {
        const QByteArray ca = QFile::encodeName(m_setup.caFile);
        const QByteArray cert = QFile::encodeName(m_setup.certFile);
        const QByteArray key = QFile::encodeName(m_setup.keyFile);
        rc = mosquitto_tls_set(m_mosq, ca.constData(), nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(),
                               key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
        if (rc != MOSQ_ERR_SUCCESS) {
            teardown();
            setConnection(PublishingState::Connection::Refused,
                          QStringLiteral("The TLS files cannot be used: %1")
                              .arg(QString::fromUtf8(mosquitto_strerror(rc))));
            scheduleRetry(true);
            return;
        }
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_will_set(m_mosq, m_statusTopic.constData(), int(sizeof kOffline - 1),
                                kOffline, 1, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(m_mosq, m_setup.host.toUtf8().constData(), m_setup.port,
                                     kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(rc);
        return;
    }
    const int fd = mosquitto_socket(m_mosq);
    if (fd >= 0) {
        m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &Publisher::runLoop);
        m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &Publisher::runLoop);
    }
    m_loopTimer.start();
    m_connectTimer.start();
}

void Publisher::runLoop()
{
    if (!m_mosq || m_inLoop)
        return;
    m_inLoop = true;
    const int rc = mosquitto_loop(m_mosq, 0, 1);
    m_inLoop = false;
    afterLoop(rc);
}

void Publisher::afterLoop(int rc)
{
    if (rc == MOSQ_ERR_SUCCESS && m_connack > 0)
        rc = MOSQ_ERR_CONN_REFUSED;
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(rc);
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
    pump();
}

void Publisher::failed(int rc)
{
    const bool wasConnected = m_connected;
    teardown();
    const QString broker = brokerName();
    if (m_connack > 0) {
        const bool refused = isRefusal(m_connack);
        setConnection(refused ? PublishingState::Connection::Refused
                              : PublishingState::Connection::Connecting,
                      connackReason(m_connack));
        scheduleRetry(refused);
        return;
    }
    if (rc == MOSQ_ERR_TLS || (!wasConnected && m_logError.contains(QLatin1String("SSL")))) {
        QString why = m_logError;
        why.remove(QRegularExpression(QStringLiteral("^OpenSSL Error\\[\\d+\\]: ")));
        setConnection(PublishingState::Connection::Refused,
                      QStringLiteral("The TLS handshake with %1 failed: %2")
                          .arg(broker, why.isEmpty() ? QStringLiteral("no reason given") : why));
        scheduleRetry(true);
        return;
    }
    const QString why =
        rc == MOSQ_ERR_ERRNO ? qt_error_string(errno) : QString::fromUtf8(mosquitto_strerror(rc));
    setConnection(m_state.connection == PublishingState::Connection::Refused && !wasConnected
                      ? PublishingState::Connection::Refused
                      : PublishingState::Connection::Connecting,
                  wasConnected
                      ? QStringLiteral("The connection to %1 was lost: %2").arg(broker, why)
                      : QStringLiteral("The broker at %1 cannot be reached: %2").arg(broker, why));
    scheduleRetry(false);
}

void Publisher::teardown()
{
    m_loopTimer.stop();
    m_connectTimer.stop();
    m_pumpTimer.stop();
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
    m_connected = false;
    // What the broker did not acknowledge goes again, first, on the next connection.
    for (auto it = m_inFlight.rbegin(); it != m_inFlight.rend(); ++it) {
        if (!it->acked)
            m_resend.push_front(std::move(it->entry));
    }
    m_inFlight.clear();
}

void Publisher::stopCleanly()
{
    if (m_mosq && m_connected && m_outbox) {
        // A planned stop hands the broker everything in the usual case, so that a
        // subscriber does not wait for the next start for the last samples.
        QElapsedTimer sending;
        sending.start();
        while (m_connected && m_outbox->backlog() > 0 && sending.elapsed() < kStopSendMs) {
            pump();
            m_inLoop = true;
            const int rc = mosquitto_loop(m_mosq, 20, 1);
            m_inLoop = false;
            if (rc != MOSQ_ERR_SUCCESS)
                break;
        }
    }
    if (m_mosq && m_connected) {
        m_statusAcked = false;
        if (mosquitto_publish(m_mosq, &m_statusMid, m_statusTopic.constData(),
                              int(sizeof kOffline - 1), kOffline, 1, true) == MOSQ_ERR_SUCCESS) {
            QElapsedTimer waited;
            waited.start();
            while (!m_statusAcked && waited.elapsed() < kStopWaitMs) {
                m_inLoop = true;
                const int rc = mosquitto_loop(m_mosq, 20, 1);
                m_inLoop = false;
                if (rc != MOSQ_ERR_SUCCESS)
                    break;
            }
        }
        mosquitto_disconnect(m_mosq);
    }
    teardown();
}

void Publisher::scheduleRetry(bool refused)
{
    m_retryTimer.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, refused ? kLastRefusedRetryMs : kLastRetryMs);
}

void Publisher::onConnect(mosquitto *, void *self, int rc)
{
    auto *p = static_cast<Publisher *>(self);
    p->m_connack = rc;
    if (rc != 0)
        return;
    p->m_connected = true;
    p->m_connectTimer.stop();
    p->m_retryMs = kFirstRetryMs;
    p->m_statusMid = -1;
    mosquitto_publish(p->m_mosq, &p->m_statusMid, p->m_statusTopic.constData(),
                      int(sizeof kOnline - 1), kOnline, 1, true);
    p->m_tokens = kMaxInFlight;
    p->m_refilled = p->m_clock.elapsed();
    p->setConnection(PublishingState::Connection::Connected, {});
}

void Publisher::onPublish(mosquitto *, void *self, int mid)
{
    static_cast<Publisher *>(self)->acknowledged(mid);
}

void Publisher::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (level & MOSQ_LOG_ERR)
        static_cast<Publisher *>(self)->m_logError = QString::fromUtf8(text);
}

void Publisher::acknowledged(int mid)
{
    if (mid == m_statusMid) {
        m_statusAcked = true;
        return;
    }
    for (InFlight &f : m_inFlight) {
        if (f.mid == mid && !f.acked) {
            f.acked = true;
            break;
        }
    }
    if (m_inFlight.empty() || !m_inFlight.front().acked)
        return;
    while (!m_inFlight.empty() && m_inFlight.front().acked)
        m_inFlight.pop_front();
    if (m_outbox) {
        const quint64 upTo = !m_inFlight.empty() ? m_inFlight.front().entry.number
                             : !m_resend.empty() ? m_resend.front().number
                                                 : m_outbox->readUpTo();
        m_outbox->acknowledgeUpTo(upTo);
    }
    tellBacklog();
}

void Publisher::pump()
{
    if (!m_connected || !m_mosq || !m_outbox || m_inLoop)
        return;
    const qint64 now = m_clock.elapsed();
    m_tokens =
        std::min<double>(kMaxInFlight, m_tokens + double(now - m_refilled) * kMaxRate / 1000);
    m_refilled = now;
    bool more = true;
    while (m_inFlight.size() < std::size_t(kMaxInFlight) && m_tokens >= 1) {
        std::optional<OutboxEntry> entry;
        if (!m_resend.empty()) {
            entry = std::move(m_resend.front());
            m_resend.pop_front();
        } else {
            entry = m_outbox->next();
        }
        if (!entry) {
            more = false;
            break;
        }
        int mid = 0;
        const int rc =
            mosquitto_publish(m_mosq, &mid, entry->topic.constData(), int(entry->payload.size()),
                              entry->payload.constData(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_resend.push_front(std::move(*entry));
            break;
        }
        m_inFlight.push_back({mid, std::move(*entry), false});
        m_tokens -= 1;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
    if (more && m_inFlight.size() < std::size_t(kMaxInFlight) && !m_pumpTimer.isActive())
        m_pumpTimer.start(std::max(1, 1000 / kMaxRate));
}

void Publisher::setConnection(PublishingState::Connection connection, const QString &problem)
{
    m_state.connection = connection;
    m_state.problem = problem;
    tell();
}

void Publisher::tellBacklog()
{
    if (!m_stateTimer.isActive())
        m_stateTimer.start();
}

void Publisher::tell()
{
    PublishingState state = m_state;
    state.backlog = m_outbox ? m_outbox->backlog() : 0;
    if (!m_outboxProblem.isEmpty())
        state.problem =
            state.problem.isEmpty() ? m_outboxProblem : state.problem + u' ' + m_outboxProblem;
    if (state == m_told)
        return;
    m_told = state;
    emit stateChanged(state);
}
