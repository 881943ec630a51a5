#pragma once

#include "core/PublishOutbox.h"
#include "plant/HistorianSetup.h"
#include "plant/HistorianState.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <array>
#include <deque>
#include <memory>

class HistorianFeed;
class QNetworkReply;

// Writes what its feed hands to an InfluxDB over HTTP, through an outbox on disk
// (PublishOutbox, in the journal folder's historian-outbox/): a point is kept there until a
// write that holds it is answered 2xx, so an outage or a restart loses nothing and repeats
// nothing. Each channel's points carry its own sequence numbers (the outbox's streams, never
// given twice) and times in µs that rise strictly (a stamp not after the one before moves
// to 1 µs after it).
//
// Sent oldest first, one request at a time, in batches of up to kBatchLines lines, at least
// every kBatchEveryMs while anything waits. A failed write is tried again after a back-off
// (kFirstRetryMs, doubling up to kLastRetryMs). 413: the batch is halved and goes again.
// 400 (a point the database refuses, e.g. a field of another type, as a partial write):
// the database kept the rest, so the batch counts as written and the refusal is told; it is
// never tried again. Every reason is told once through trouble(), again when it changes,
// and "historian: writing again" when a write is taken after a failure.
//
// Lives on a thread of its own and is called there (open, apply, finish, drain).
class HistorianWriter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HistorianWriter)

public:
    static constexpr int kBatchLines = 5000;
    static constexpr int kBatchEveryMs = 1000;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 30000;
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kStopSendMs = 3000;
    static constexpr int kStateEveryMs = 250;
    static constexpr int kSyncEveryMs = 1000;

    HistorianWriter(const QString &journalFolder, std::shared_ptr<HistorianFeed> feed,
                    QObject *parent = nullptr);
    ~HistorianWriter() override;

    // Reads the outbox an earlier run left.
    void open();
    // From now on: writes with the setup; disabled (or with a problem()), it writes nothing
    // and keeps the outbox. The same setup again changes nothing.
    void apply(const HistorianSetup &setup);
    // A clean stop: what the feed holds goes to the outbox, what waits there is sent for up
    // to kStopSendMs while the database takes it, and the outbox is synced.
    void finish();
    // Takes what the feed holds into the outbox.
    void drain();

    const HistorianState &state() const { return m_told; }
    // Null before open(). For tests.
    const PublishOutbox *outbox() const { return m_outbox.get(); }

signals:
    void stateChanged(const HistorianState &state);
    // A short line for the operator, "historian: ...", said once for each thing.
    void trouble(const QString &what);

private:
    void send();
    void replied();
    void written(int lines);
    void failed(const QString &problem);
    void say(const QString &problem);
    void tellSoon();
    void tell();
    void tellOutbox();

    QString m_journalFolder;
    std::shared_ptr<HistorianFeed> m_feed;
    std::unique_ptr<PublishOutbox> m_outbox;
    QString m_outboxProblem;
    HistorianSetup m_setup;
    bool m_active = false;
    QUrl m_url;
    QByteArray m_authorization;
    std::array<qint64, 2> m_lastMicros{};

    std::deque<OutboxEntry> m_batch; // read from the outbox, not yet taken
    int m_limit = kBatchLines;
    int m_sent = 0; // of m_batch, in the request in flight
    QNetworkReply *m_reply = nullptr;
    int m_retryMs = kFirstRetryMs;
    QString m_said; // the last reason told; empty while writing
    QString m_refusedSaid;

    HistorianState m_state;
    HistorianState m_told;
    QTimer m_batchTimer;
    QTimer m_retryTimer;
    QTimer m_syncTimer;
    QTimer m_stateTimer;
    QNetworkAccessManager m_network;
};
