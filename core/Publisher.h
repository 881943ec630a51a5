#pragma once

#include "core/AlarmEvent.h"
#include "core/DiscoveryMemory.h"
#include "core/HaDiscovery.h"
#include "core/MqttSession.h"
#include "core/PublishOutbox.h"
#include "core/PublishPayload.h"
#include "core/PublishingSetup.h"
#include "core/PublishingState.h"
#include "core/RecordingJournal.h"
#include "core/Services.h"
#include "model/Module1.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <variant>
#include <vector>

// Publishes every sample it is handed, and every alarm event, to an MQTT broker (QoS 1),
// through an outbox on disk (PublishOutbox, in the journal folder's publish-outbox/):
// whatever is handed is kept there until the broker acknowledges it, so an outage or a
// restart loses nothing. The outbox is sent oldest first, with at most kMaxInFlight
// messages unacknowledged and at most kMaxRate messages a second; what a connection that
// ended left unacknowledged goes again, first. The connection itself (the status topic, the
// retries, the reasons told) is an MqttSession's.
//
// With the setup's Home Assistant discovery on, each connection first tells the active
// channels' entities (retained config messages, not samples: they keep no place in the
// outbox's streams and take no seq), after the status "online"; and again for a channel
// whose unit changed, while a channel made inactive has its configs taken down. Each
// config topic sent is remembered in the outbox folder until its removal (an empty retained
// message, at the first connection where it is no longer wanted) is acknowledged, so that a
// later run with discovery off takes the entities down.
//
// With a batch window (the setup's batchMs), the samples are still kept in the outbox one
// line each as they are handed, so a kill loses exactly what it loses without one; they are
// grouped only as they are sent: every window, each channel's samples read from the outbox
// since the last go in one message to vantrel/<station>/ch<N>/samples, a JSON array of the
// same objects a single sample's message carries, oldest first. A batch holds at most
// kMaxBatchSamples samples and kMaxBatchBytes of payload: a full one goes at once, so a
// backlog goes in full batches. Alarm events still go one message each, at once.
//
// Threads: it lives on a thread of its own (or the engine's, without threads) and works from
// that thread's event loop, which also drives the session's network: the acknowledgements,
// the outbox and the state are all touched by that one thread, with no lock between them.
// hand() may be called from any thread and never waits for the disk or the network.
// Everything else is called on its thread.
class Publisher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Publisher)

public:
    static constexpr int kMaxInFlight = 100; // QoS 1 messages not yet acknowledged
    static constexpr int kMaxRate = 2000;    // messages a second, while catching up
    static constexpr int kStateEveryMs = 250;
    // The outbox is synced as often as a journal is.
    static constexpr int kSyncEveryMs = int(RecordingJournal::kSyncWithin);
    // How long a broker that never answers is waited for before the state says so.
    static constexpr int kConnectTimeoutMs = MqttSession::kConnectTimeoutMs;
    // How long a clean stop, while connected, goes on sending what the outbox holds (before
    // "offline"); the rest waits there for the next start.
    static constexpr int kStopSendMs = 3000;
    static constexpr int kMaxBatchSamples = 1000;
    static constexpr int kMaxBatchBytes = 256 * 1024;

    explicit Publisher(const Services &services, QObject *parent = nullptr);
    // A clean stop: "offline", the outbox synced.
    ~Publisher() override;

    // Any thread, never waits: kept for the outbox (its feed decides what comes, from which
    // tick on: PublishFeed). Dropped while there is no outbox.
    void hand(const PublishedSample &sample);
    void hand(const AlarmEvent &event);

    // Reads the outbox an earlier run left in the journal folder (its backlog is told).
    void open();
    // From now on: connects with the setup (a changed one first stops cleanly); disabled,
    // it stops publishing and keeps the outbox. Setting the same setup again changes nothing.
    void apply(const PublishingSetup &setup);
    // The channels as the discovery tells them; sent at once where they changed while
    // connected, else at the next connection.
    void setChannels(const std::array<DiscoveryChannel, kChannelCount> &channels);
    // As last told.
    const PublishingState &state() const { return m_told; }
    // Null before the outbox is opened. For tests.
    const PublishOutbox *outbox() const { return m_outbox.get(); }

signals:
    void stateChanged(const PublishingState &state);
    // Said once for each: the outbox lost what it was handed (it could not be written, and
    // when it is written again, how many), held damaged messages, or refused a file. A
    // short line for the operator.
    void trouble(const QString &what);

private:
    struct InFlight
    {
        int mid = 0;
        OutboxEntry entry;
        bool acked = false;
    };
    using Handed = std::variant<PublishedSample, AlarmEvent>;
    // A channel's samples read from the outbox and not yet sent: `entry` is the batch so
    // far (its number the first sample's; its payload without the closing ']').
    struct Gathered
    {
        OutboxEntry entry;
        int samples = 0;
    };

    void post(Handed item);
    void drain();
    bool openOutbox();
    void stopCleanly();
    void pump();
    void connectionEnded();
    void acknowledged(int mid);
    void gather(OutboxEntry sample, const QByteArray &batchTopic);
    void closeBatch(const QByteArray &batchTopic);
    void closeBatches();
    quint64 firstNotAcknowledged() const;
    void setConnection(PublishingState::Connection connection, const QString &problem);
    void tellBacklog();
    void tell();
    void tellOutbox();
    void sendDiscovery();
    void discoveryAcknowledged(int mid);
    void noteDiscovery(const QString &problem);

    const Services &m_services;
    QMutex m_handedMutex;
    std::vector<Handed> m_handed;
    std::atomic<bool> m_drainPosted = false;

    QString m_station;       // the last setup's
    PublishingState m_state; // connection and problem; the backlog is the outbox's
    PublishingState m_told;
    std::unique_ptr<PublishOutbox> m_outbox;
    QString m_outboxProblem;

    std::deque<InFlight> m_inFlight; // in the outbox's order
    // To go before anything new is read from the outbox: what was unacknowledged when a
    // connection ended, then the batches closed since.
    std::deque<OutboxEntry> m_resend;
    int m_batchMs = 0;                         // the last setup's
    std::map<QByteArray, Gathered> m_gathered; // by batch topic
    double m_tokens = 0;
    qint64 m_refilled = 0;
    QElapsedTimer m_clock;

    bool m_discoveryOn = false; // the last setup's
    QString m_discoveryPrefix;
    std::array<DiscoveryChannel, kChannelCount> m_channels{};
    std::unique_ptr<DiscoveryMemory> m_discoveryMemory; // with the outbox
    bool m_discoveryDue = false;
    // On this connection: the configs sent (topic -> payload), and what waits for the broker
    // (message id -> topic, and whether it is a removal).
    std::map<QByteArray, QByteArray> m_configsSent;
    std::map<int, std::pair<QByteArray, bool>> m_discoveryMids;
    std::set<QByteArray> m_removing;
    QString m_discoveryProblem; // told once until it changes

    QTimer m_pumpTimer;
    QTimer m_syncTimer;
    QTimer m_stateTimer;
    QTimer m_batchTimer;
    // Last: gone first, before anything its signals reach.
    MqttSession m_session;
};
