#pragma once

#include "plant/HistorianSetup.h"
#include "plant/HistorianState.h"

#include <QObject>
#include <QThread>

#include <memory>

class Engine;
class HistorianFeed;
class HistorianWriter;

// The historian of a program: a feed among the engine's sinks and its writer on a thread of
// its own, its outbox in `journalFolder`/historian-outbox. Off until apply() gets an enabled
// setup without a problem. Called on the thread that made it; it is told (queued) on that
// thread.
class Historian : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Historian)

public:
    Historian(Engine &engine, const QString &journalFolder, QObject *parent = nullptr);
    // A clean stop (HistorianWriter::finish); waits for it.
    ~Historian() override;

    // The samples of the ticks from the next one on go, or stop going, to the setup's
    // database; the outbox is kept either way.
    void apply(const HistorianSetup &setup);
    HistorianState state() const { return m_state; }
    // The writer, on its own thread: for tests that wait for its outbox.
    HistorianWriter *writer() const { return m_writer; }

signals:
    void stateChanged(const HistorianState &state);
    void trouble(const QString &what);

private:
    std::shared_ptr<HistorianFeed> m_feed;
    QThread m_thread;
    HistorianWriter *m_writer = nullptr;
    HistorianState m_state;
};
