#include "plant/WebView.h"

#include "core/Engine.h"
#include "model/channel.h"
#include "plant/WebFeed.h"
#include "plant/WebServer.h"

WebView::WebView(Engine &engine, QObject *parent) : QObject(parent), m_engine(engine) {}

WebView::~WebView()
{
    if (m_server)
        m_server->stop();
}

QString WebView::apply(const WebSetup &setup)
{
    const bool wasServing = isServing();
    QString problem = setup.problem();
    if (!setup.enabled || !problem.isEmpty()) {
        if (m_server)
            m_server->stop();
    } else {
        if (!m_server) {
            m_feed = std::make_shared<WebFeed>(std::array<const ChannelRecording *, kChannelCount>{
                &m_engine.recording(0), &m_engine.recording(1)});
            m_engine.addSink(m_feed);
            m_server = std::make_unique<WebServer>(m_engine, m_feed);
        }
        channelsChanged();
        problem = m_server->start(setup);
    }
    if (!problem.isEmpty())
        emit trouble(problem);
    if (isServing())
        emit serving(port());
    else if (wasServing)
        emit serving(0);
    return problem;
}

void WebView::channelsChanged()
{
    if (!m_server)
        return;
    std::array<WebChannelInfo, 2> channels;
    for (int k = 0; k < 2; ++k) {
        if (const channel *ch = m_engine.model().channels[std::size_t(k)].get())
            channels[std::size_t(k)] = {ch->getUnit(), ch->getMinRange(), ch->getMaxRange()};
    }
    m_server->setChannels(channels, m_engine.interval());
}

bool WebView::isServing() const
{
    return m_server && m_server->isServing();
}

quint16 WebView::port() const
{
    return m_server ? m_server->port() : 0;
}
