#pragma once

#include "core/MqttSession.h"
#include "plant/SparkplugNode.h"
#include "plant/SparkplugSetup.h"

#include <QObject>
#include <QThread>

#include <memory>

class Engine;
class SparkplugFeed;

// The Sparkplug B edge node of a program: a feed among the engine's sinks and its node on a
// thread of its own, its outbox in `journalFolder`/sparkplug-outbox. Off until apply() gets
// an enabled setup without a problem. Called on the thread that made it; it is told (queued)
// on that thread.
class Sparkplug : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Sparkplug)

public:
    Sparkplug(Engine &engine, const QString &journalFolder, const MqttSession::Timing &timing = {},
              QObject *parent = nullptr);
    // A clean stop (SparkplugNode::finish, the NDEATH among it); waits for it.
    ~Sparkplug() override;

    // The samples of the ticks from the next one on go, or stop going, to the setup's broker.
    void apply(const SparkplugSetup &setup);
    void setScale(int channel, const SparkplugNode::Scale &scale);
    // The node, on its own thread: for tests.
    SparkplugNode *node() const { return m_node; }

signals:
    void trouble(const QString &what);

private:
    std::shared_ptr<SparkplugFeed> m_feed;
    QThread m_thread;
    SparkplugNode *m_node = nullptr;
};
