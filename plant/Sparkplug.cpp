#include "plant/Sparkplug.h"

#include "core/Engine.h"
#include "core/ThreadHandOff.h"
#include "plant/SparkplugFeed.h"

Sparkplug::Sparkplug(Engine &engine, const QString &journalFolder,
                     const MqttSession::Timing &timing, QObject *parent)
    : QObject(parent), m_feed(std::make_shared<SparkplugFeed>())
{
    m_thread.setObjectName(QStringLiteral("sparkplug"));
    m_node = new SparkplugNode(journalFolder, m_feed, timing);
    m_node->moveToThread(&m_thread);
    connect(
        m_node, &SparkplugNode::trouble, m_node,
        [this](const QString &what) { runThere(this, [this, what] { emit trouble(what); }); },
        Qt::DirectConnection);
    m_feed->setNotify([n = m_node] { runThere(n, [n] { n->drain(); }); });
    m_thread.start();
    runThere(m_node, [n = m_node] { n->open(); });
    engine.addSink(m_feed);
}

Sparkplug::~Sparkplug()
{
    m_feed->setOn(false);
    m_feed->setNotify({});
    runThere(
        m_node,
        [n = m_node] {
            n->finish();
            delete n;
        },
        true);
    m_thread.quit();
    m_thread.wait();
}

void Sparkplug::apply(const SparkplugSetup &setup)
{
    m_feed->setOn(setup.enabled && setup.problem().isEmpty());
    runThere(m_node, [n = m_node, setup] { n->apply(setup); });
}

void Sparkplug::setScale(int channel, const SparkplugNode::Scale &scale)
{
    runThere(m_node, [n = m_node, channel, scale] { n->setScale(channel, scale); });
}
