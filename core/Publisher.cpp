/*
 * Moves samples and alarm events from the threads that produce them to an MQTT broker, by way of
 * an outbox on disk. What is handed over queues under a mutex; drain(), on this object's thread,
 * numbers it and appends it to the outbox, and pump() reads it back and publishes it within a rate
 * and a window of unacknowledged messages. A message read from the outbox stays in flight, in the
 * resend queue or in an open batch until the broker acknowledges it, and the outbox is
 * acknowledged only up to the lowest number among these. Home Assistant discovery configs share
 * the session but bypass the outbox.
 */
#include "core/Publisher.h"

#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

Publisher::Publisher(const Services &services, QObject *parent)
    : QObject(parent), m_services(services), m_session(kMaxInFlight, this)
{
    qRegisterMetaType<PublishingState>();
    m_clock.start();
    // As children the timers follow this object if it is moved to another thread. Being members,
    // they are destroyed before the QObject base, which therefore never deletes them itself.
    for (QTimer *timer : {&m_pumpTimer, &m_syncTimer, &m_stateTimer, &m_batchTimer})
        timer->setParent(this);
    m_pumpTimer.setSingleShot(true);
    connect(&m_pumpTimer, &QTimer::timeout, this, &Publisher::pump);
    m_syncTimer.setInterval(kSyncEveryMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        if (!m_outbox)
            return;
        const QString problem = m_outbox->sync();
        if (problem != m_outboxProblem) {
            m_outboxProblem = problem;
            tell();
        }
        tellOutbox();
    });
    m_stateTimer.setSingleShot(true);
    m_stateTimer.setInterval(kStateEveryMs);
    connect(&m_stateTimer, &QTimer::timeout, this, &Publisher::tell);
    connect(&m_batchTimer, &QTimer::timeout, this, [this] {
        closeBatches();
        pump();
    });

    connect(&m_session, &MqttSession::stateChanged, this, &Publisher::setConnection);
    connect(&m_session, &MqttSession::connected, this, [this] {
        // A new connection starts with a full allowance, and the time spent offline earns nothing
        // more.
        m_tokens = kMaxInFlight;
        m_refilled = m_clock.elapsed();
        m_discoveryDue = true;
    });
    connect(&m_session, &MqttSession::ended, this, &Publisher::connectionEnded);
    connect(&m_session, &MqttSession::acknowledged, this, &Publisher::acknowledged);
    connect(&m_session, &MqttSession::readyToSend, this, &Publisher::pump);
}

// The order matters: drain() first puts the last items handed over in the outbox, stopCleanly()
// then tries to send them, and the final sync writes down the acknowledgements that brought.
Publisher::~Publisher()
{
    drain();
    stopCleanly();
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

// Callable from any thread. Only the first item since the last drain posts a call, so a burst of
// handed items costs one event.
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
    // Cleared before the swap: an item pushed after the swap then finds the flag down and posts a
    // new drain. Cleared afterwards, an item slipping in between would lie there until the next
    // one came.
    m_drainPosted = false;
    std::vector<Handed> handed;
    {
        QMutexLocker lock(&m_handedMutex);
        // The swap keeps the lock short, so the producers never wait for the disk writes below.
        // Without an outbox the items taken here are dropped.
        handed.swap(m_handed);
    }
    if (handed.empty() || !m_outbox)
        return;
    const QString station = m_station;
    for (const Handed &item : handed) {
        if (const auto *sample = std::get_if<PublishedSample>(&item)) {
            // The number goes into both the payload and the outbox's line, so it is taken first.
            // If the append fails, it stays used and the stream shows a gap.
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
    tellOutbox();
    pump();
    tellBacklog();
}

void Publisher::open()
{
    openOutbox();
    tellOutbox();
    tell();
}

// False only when no folder is set. An outbox that opens with a problem still counts as present,
// and m_outboxProblem carries the reason into the state.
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
    m_discoveryMemory = std::make_unique<DiscoveryMemory>(
        QDir(m_services.journalFolder).filePath(QStringLiteral("publish-outbox/ha-discovery")));
    noteDiscovery(m_discoveryMemory->load());
    m_syncTimer.start();
    return true;
}

void Publisher::apply(const PublishingSetup &setup)
{
    if (m_session.runsWith(setup))
        return;
    // Comes before any setting changes, so that what can still be sent goes out under the old
    // connection, station and batch window.
    stopCleanly();
    // What was gathered under the old window goes as it is.
    closeBatches();
    m_batchMs = setup.enabled && isBatchWindow(setup.batchMs) ? setup.batchMs : 0;
    if (m_batchMs > 0)
        m_batchTimer.start(m_batchMs);
    else
        m_batchTimer.stop();
    m_station = setup.station;
    m_discoveryOn = setup.haDiscovery;
    m_discoveryPrefix = setup.haPrefix;
    if (!setup.enabled) {
        setConnection(PublishingState::Connection::Off, {});
        return;
    }
    if (const QString problem = setup.problem(); !problem.isEmpty()) {
        setConnection(PublishingState::Connection::Off, problem);
        return;
    }
    if (!openOutbox()) {
        setConnection(PublishingState::Connection::Off, m_outboxProblem);
        return;
    }
    m_session.start(setup);
}

// The backlog falls on acknowledgement, not on sending, so the loop waits for the broker's answers
// too, up to kStopSendMs. What is left then stays in the outbox.
void Publisher::stopCleanly()
{
    if (m_session.isConnected() && m_outbox) {
        // A planned stop hands the broker everything in the usual case, so that a
        // subscriber does not wait for the next start for the last samples.
        QElapsedTimer sending;
        sending.start();
        while (m_session.isConnected() &&
               (m_outbox->backlog() > 0 || !m_discoveryMids.empty() || m_discoveryDue) &&
               sending.elapsed() < kStopSendMs) {
            // Batches are closed on each round, as waiting for their window would only use up the
            // time allowed.
            closeBatches();
            pump();
            if (!m_session.serviceNetwork(20))
                break;
        }
    }
    m_session.stop();
}

void Publisher::connectionEnded()
{
    m_pumpTimer.stop();
    // What the broker did not acknowledge goes again, first, on the next connection.
    for (auto it = m_inFlight.rbegin(); it != m_inFlight.rend(); ++it) {
        if (!it->acked)
            m_resend.push_front(std::move(it->entry));
    }
    m_inFlight.clear();
    // With nothing marked as sent, the next connection sends the configs anew. A removal not yet
    // acknowledged is repeated too, since its topic is still remembered.
    m_configsSent.clear();
    m_discoveryMids.clear();
    m_removing.clear();
}

// Acknowledgements may come out of order. With 5, 6 and 7 out, one for 6 only marks it; the one
// for 5 then removes both, and the outbox may move up to 7.
void Publisher::acknowledged(int mid)
{
    if (m_discoveryMids.count(mid)) {
        discoveryAcknowledged(mid);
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
    if (m_outbox)
        m_outbox->acknowledgeUpTo(firstNotAcknowledged());
    tellBacklog();
}

// Example: one batch holds 10, 12 and 14, another 11 and 13. Once the first is acknowledged the
// result is 11, although 12 and 14 have arrived. With nothing out it is all that was read. Needs
// m_outbox.
quint64 Publisher::firstNotAcknowledged() const
{
    // A batch carries samples of one channel, so the outbox's numbers of the messages out
    // interleave: the lowest first number of what is still out is where the outbox may
    // be acknowledged up to (a batch acknowledged beyond it goes again after a kill: a
    // QoS 1 repeat, never a loss).
    quint64 upTo = m_outbox->readUpTo();
    for (const InFlight &f : m_inFlight) {
        if (!f.acked)
            upTo = std::min(upTo, f.entry.number);
    }
    for (const OutboxEntry &e : m_resend)
        upTo = std::min(upTo, e.number);
    for (const auto &g : m_gathered)
        upTo = std::min(upTo, g.second.entry.number);
    return upTo;
}

void Publisher::gather(OutboxEntry sample, const QByteArray &batchTopic)
{
    // The two added ones are the comma before the sample and the closing bracket. A sample too
    // large for the limit by itself still goes, in a batch of its own.
    auto it = m_gathered.find(batchTopic);
    if (it != m_gathered.end() &&
        it->second.entry.payload.size() + 1 + sample.payload.size() + 1 > kMaxBatchBytes) {
        closeBatch(batchTopic);
        it = m_gathered.end();
    }
    if (it == m_gathered.end()) {
        Gathered g;
        // The batch bears the number of its first sample, the lowest in it, which is what
        // firstNotAcknowledged() relies on.
        g.entry.number = sample.number;
        g.entry.topic = batchTopic;
        g.entry.payload += '[';
        it = m_gathered.emplace(batchTopic, std::move(g)).first;
    } else {
        it->second.entry.payload += ',';
    }
    it->second.entry.payload += sample.payload;
    if (++it->second.samples >= kMaxBatchSamples)
        closeBatch(batchTopic);
}

void Publisher::closeBatch(const QByteArray &batchTopic)
{
    const auto it = m_gathered.find(batchTopic);
    if (it == m_gathered.end())
        return;
    it->second.entry.payload += ']';
    m_resend.push_back(std::move(it->second.entry));
    // closeBatches() passes the key of this very entry, so batchTopic must not be read after the
    // erase.
    m_gathered.erase(it);
}

void Publisher::closeBatches()
{
    // Oldest first, so that the channels take turns as their samples came.
    while (!m_gathered.empty()) {
        auto oldest = m_gathered.begin();
        for (auto it = m_gathered.begin(); it != m_gathered.end(); ++it) {
            if (it->second.entry.number < oldest->second.entry.number)
                oldest = it;
        }
        closeBatch(oldest->first);
    }
}

// Sends as far as the window and the tokens allow. Tokens grow with the time passed, kMaxRate a
// second, up to kMaxInFlight; a fraction is kept for the next call.
void Publisher::pump()
{
    if (!m_session.canPublish() || !m_outbox)
        return;
    const qint64 now = m_clock.elapsed();
    m_tokens =
        std::min<double>(kMaxInFlight, m_tokens + double(now - m_refilled) * kMaxRate / 1000);
    m_refilled = now;
    sendDiscovery();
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
        // Gathering uses neither a token nor a place in the window; only the closed batch does.
        // That one comes back through m_resend under a topic ending in "/samples", for which
        // batchTopicOf() is empty, so it is not gathered again.
        if (m_batchMs > 0) {
            if (QByteArray batchTopic = batchTopicOf(entry->topic); !batchTopic.isEmpty()) {
                gather(std::move(*entry), batchTopic);
                continue;
            }
        }
        const int mid = m_session.publish(entry->topic, entry->payload);
        if (mid < 0) {
            // Back to the front, so that the order holds; `more` stays true and the timer tries
            // again.
            m_resend.push_front(std::move(*entry));
            break;
        }
        m_inFlight.push_back({mid, std::move(*entry), false});
        m_tokens -= 1;
    }
    // Waits about as long as one token takes, at least 1 ms, as the division gives 0 for a rate
    // above 1000.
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
    // A running timer is not restarted: under a steady flow it would otherwise be put off again
    // and again and never fire.
    if (!m_stateTimer.isActive())
        m_stateTimer.start();
}

void Publisher::tellOutbox()
{
    if (!m_outbox)
        return;
    for (const QString &note : m_outbox->takeNotes())
        emit trouble(note);
}

void Publisher::tell()
{
    // m_state holds only the connection's part; the outbox's figures and problem are added to a
    // copy, so they never pile up in it.
    PublishingState state = m_state;
    state.backlog = m_outbox ? m_outbox->backlog() : 0;
    state.notKept = m_outbox ? m_outbox->notWrittenNow() : 0;
    if (!m_outboxProblem.isEmpty())
        state.problem =
            state.problem.isEmpty() ? m_outboxProblem : state.problem + u' ' + m_outboxProblem;
    if (state == m_told)
        return;
    m_told = state;
    emit stateChanged(state);
}

void Publisher::setChannels(const std::array<DiscoveryChannel, kChannelCount> &channels)
{
    if (channels == m_channels)
        return;
    m_channels = channels;
    m_discoveryDue = true;
    pump();
}

void Publisher::sendDiscovery()
{
    if (!m_discoveryDue || !m_discoveryMemory)
        return;
    // Lowered first, because a publish refused below raises it again for the next pump().
    m_discoveryDue = false;
    std::map<QByteArray, QByteArray> wanted;
    if (m_discoveryOn) {
        for (int index = 0; index < kChannelCount; ++index) {
            const DiscoveryChannel &c = m_channels[std::size_t(index)];
            if (!c.active)
                continue;
            for (DiscoveryMessage &m :
                 discoveryConfigs(m_discoveryPrefix, m_station, index, c.unit))
                wanted[m.topic] = std::move(m.payload);
        }
    }
    // Topics remembered on disk or sent on this connection but no longer wanted: a channel
    // switched off, another station or prefix, or discovery turned off, which leaves `wanted`
    // empty and removes them all.
    std::set<QByteArray> unwanted = m_discoveryMemory->topics();
    for (const auto &sent : m_configsSent)
        unwanted.insert(sent.first);
    for (const QByteArray &topic : unwanted) {
        if (wanted.count(topic) || m_removing.count(topic))
            continue;
        // An empty retained message makes the broker drop the one it keeps for that topic.
        const int mid = m_session.publish(topic, {}, true);
        if (mid < 0) {
            m_discoveryDue = true;
            continue;
        }
        m_discoveryMids[mid] = {topic, true};
        m_removing.insert(topic);
        m_configsSent.erase(topic);
    }
    for (const auto &[topic, payload] : wanted) {
        const auto sent = m_configsSent.find(topic);
        if (sent != m_configsSent.end() && sent->second == payload)
            continue;
        // Remembered before it goes, so that no config on the broker is ever unknown here.
        noteDiscovery(m_discoveryMemory->remember(topic));
        const int mid = m_session.publish(topic, payload, true);
        if (mid < 0) {
            m_discoveryDue = true;
            continue;
        }
        m_discoveryMids[mid] = {topic, false};
        m_configsSent[topic] = payload;
    }
}

void Publisher::discoveryAcknowledged(int mid)
{
    const auto it = m_discoveryMids.find(mid);
    // A copy, since the entry is erased next. The find cannot miss: acknowledged() has checked the
    // id.
    const auto [topic, removal] = it->second;
    m_discoveryMids.erase(it);
    if (!removal)
        return;
    // The topic is forgotten only now, when the broker has confirmed the removal; a connection
    // lost earlier leaves it remembered, to be removed later.
    m_removing.erase(topic);
    // A config sent again after its removal (the channel back on) keeps it remembered.
    if (!m_configsSent.count(topic))
        noteDiscovery(m_discoveryMemory->forget(topic));
}

// Tells a problem once while it stays the same; a success in between clears it, so that its return
// is told again.
void Publisher::noteDiscovery(const QString &problem)
{
    if (problem == m_discoveryProblem)
        return;
    m_discoveryProblem = problem;
    if (!problem.isEmpty())
        emit trouble(QStringLiteral("The Home Assistant discovery topics could not be kept: ") +
                     problem);
}
