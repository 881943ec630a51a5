#pragma once

#include "core/MqttSession.h"
#include "core/PublishOutbox.h"
#include "plant/LineProtocol.h"
#include "plant/SparkplugPayload.h"
#include "plant/SparkplugSetup.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

class SparkplugFeed;

// The station as a Sparkplug B edge node (spBv1.0/<group>/.../<station>), a broker client of
// its own (MqttSession) whose last will is its NDEATH. Each channel is a device, ch1 and ch2.
//
// Session: every connection takes the next bdSeq (0..255, kept in `journalFolder`/
// sparkplug-bdseq so that a restart goes on from it), which the will (NDEATH) and the NBIRTH
// carry. Subscribed to its NCMD (and the primary host's STATE) before the NBIRTH. The NBIRTH
// has seq 0; each DBIRTH and DDATA after it the next, wrapping after 255.
//
// Samples go through an outbox on disk (`journalFolder`/sparkplug-outbox/) and leave it once
// the broker has them. A sample is live when it was taken while the node was born in the
// session that sends it; any other (taken during an outage, before the primary host was
// online, or in an earlier run) goes with is_historical on its metrics.
//
// A device's DBIRTH goes with the node's birth where a sample of it is known, else with its
// first sample; again when the sample's unit or the channel's scale differ from its birth.
// A live DDATA carries the metrics that changed since the last one sent; a historical one all
// of them. Where a device's samples stop while the node stays (its run ends, or the channel
// is switched off) its DDEATH follows its last DDATA, in the outbox's order; its next sample
// brings its DBIRTH again. A clean stop (finish, or apply switching it off) says the DDEATH
// of each born device before the NDEATH. NCMD "Node Control/Rebirth" = true: a new NBIRTH and the
// DBIRTHs, same bdSeq.
//
// Primary host: with a host id, nothing is born before spBv1.0/STATE/<host id> says
// {"online": true}; when it says false the node stops sending (its samples wait and go as
// historical after the next birth), and is born again when it is back.
//
// Lives on a thread of its own and is called there.
class SparkplugNode : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SparkplugNode)

public:
    static constexpr int kMaxInFlight = 100;
    static constexpr int kStopSendMs = 3000;
    static constexpr int kSyncEveryMs = 1000;

    // The engineering scale of a channel, for its DBIRTH.
    struct Scale
    {
        double low = 0;
        double high = 0;
        bool operator==(const Scale &) const = default;
    };

    SparkplugNode(const QString &journalFolder, std::shared_ptr<SparkplugFeed> feed,
                  const MqttSession::Timing &timing = {}, QObject *parent = nullptr);
    ~SparkplugNode() override;

    // Reads the outbox an earlier run left.
    void open();
    // Connects with the setup; disabled (or with a problem) it disconnects and keeps the
    // outbox.
    void apply(const SparkplugSetup &setup);
    // A changed scale sends the channel's DBIRTH again with its next sample.
    void setScale(int channel, const Scale &scale);
    // Takes what the feed holds into the outbox, and sends.
    void drain();
    // A clean stop: what waits is sent for up to kStopSendMs, then the NDEATH.
    void finish();

    // The messages waiting in the outbox, as of the last change: any thread (for tests).
    qint64 backlog() const { return m_backlog; }
    // The bdSeq of the current (or last) connection; -1 before the first.
    int bdSeq() const { return m_bdSeq; }

signals:
    // A short line for the operator, "sparkplug: ...", said once for each thing.
    void trouble(const QString &what);

private:
    struct InFlight
    {
        int mid = -1;
        OutboxEntry entry;
        bool acked = false;
    };

    MqttSession::Presence presence();
    QByteArray topic(const char *type, int channel = -1) const;
    void connected();
    void ended();
    void received(const QByteArray &topic, const QByteArray &payload);
    void pump();
    void publishNodeBirth();
    int publishDeviceBirth(const HistorianSample &sample, bool historical);
    // A device's DDEATH (the next seq); the device counts as not born from then on.
    QByteArray deviceDeath(int channel, qint64 timestampMs);
    // Before a clean end of the session: each born device's DDEATH.
    void sayDeviceDeaths();
    // The message of an entry; nullopt when nothing changed (or the entry does not read).
    std::optional<std::pair<QByteArray, QByteArray>> messageOf(const OutboxEntry &entry);
    quint64 nextSeq();
    void acknowledged(int mid);
    void say(const QString &what);
    void tellOutbox();
    void countBacklog();

    QString m_journalFolder;
    std::shared_ptr<SparkplugFeed> m_feed;
    std::unique_ptr<PublishOutbox> m_outbox;
    SparkplugSetup m_setup;
    bool m_active = false;
    MqttSession m_session;
    int m_bdSeq = -1;
    bool m_hostOnline = true;
    bool m_born = false;
    bool m_birthWanted = false;
    quint64 m_seq = 0;
    std::array<std::optional<HistorianSample>, 2> m_latest;
    // What each device was born with and has been sent since, in this birth.
    std::array<bool, 2> m_deviceBorn{};
    std::array<QString, 2> m_bornUnit;
    std::array<Scale, 2> m_bornScale;
    std::array<HistorianSample, 2> m_sent;
    std::array<Scale, 2> m_scale;
    std::deque<InFlight> m_inFlight;
    std::deque<OutboxEntry> m_resend;
    QString m_said;
    std::atomic<qint64> m_backlog = 0;
    QTimer m_syncTimer;
};
