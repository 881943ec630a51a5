#pragma once

#include "plant/WebSetup.h"

#include <QObject>
#include <QString>

#include <memory>

class Engine;
class WebFeed;
class WebServer;

// The web view of a program: a feed among the engine's sinks (from the first apply() of an
// enabled setup on, as sinks stay for the engine's life) and the server. Off until apply()
// gets an enabled setup without a problem. Called on the engine's thread (the windows'),
// which is also where it is told.
class WebView : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(WebView)

public:
    explicit WebView(Engine &engine, QObject *parent = nullptr);
    ~WebView() override;

    // Serves as `setup` says from now on, or stops. Empty when done, else why not (also told
    // by trouble); the server is stopped then.
    QString apply(const WebSetup &setup);
    // The channels' units and ranges and the interval are taken up again (after a change).
    void channelsChanged();
    bool isServing() const;
    quint16 port() const;
    WebServer *server() const { return m_server.get(); }

signals:
    void trouble(const QString &what);
    // Serving on `port`; 0: stopped.
    void serving(quint16 port);

private:
    Engine &m_engine;
    std::shared_ptr<WebFeed> m_feed;
    std::unique_ptr<WebServer> m_server;
};
