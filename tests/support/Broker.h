#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

struct mosquitto;

// A real broker (Debian's /usr/sbin/mosquitto) on 127.0.0.1 with a port of its own and its
// configuration, persistence and log in `folder`. Stopped (SIGTERM) when it goes.
class Broker
{
public:
    // `config`: lines added to the configuration; the listener is "listener <port>
    // 127.0.0.1" unless `config` has a listener of its own (use port() and plainPort()).
    explicit Broker(const QString &folder, const QStringList &config = {});
    ~Broker();

    static bool available();
    // Started and listening on every port; false (with the log) when it did not come up.
    bool start();
    void stop();
    int port() const { return m_port; }
    // The broker's process, while it runs (for a test that stops it with SIGSTOP).
    qint64 processId() const { return m_process.processId(); }
    // A second, plain listener where the configuration asks for one ("PLAIN" in `config`).
    int plainPort() const { return m_plainPort; }
    QString log() const;

private:
    QString m_folder;
    QStringList m_config;
    int m_port = 0;
    int m_plainPort = 0;
    QProcess m_process;
};

// A free TCP port on 127.0.0.1 now.
int freePort();

// Writes with `openssl` a CA, a server certificate for 127.0.0.1 and a client certificate,
// each signed by the CA: ca.crt, server.crt/key, client.crt/key in `folder`. False on failure.
bool makeCertificates(const QString &folder);

struct Received
{
    QByteArray topic;
    QByteArray payload;
    bool retained = false;
};

// A subscriber to vantrel/# (or `filter`) at QoS 1 with a session that outlives its connection (so
// a broker restart loses nothing queued for it), on the client library's own thread.
class Subscriber
{
public:
    Subscriber(int port, const QByteArray &user = {}, const QByteArray &password = {},
               const QByteArray &filter = "vantrel/#");
    ~Subscriber();
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    // Waits (running the caller's event loop) until subscribed; false after `ms`.
    bool waitSubscribed(int ms = 5000);
    // Waits (running the caller's event loop) until `done` holds for the messages so far.
    bool waitFor(const std::function<bool(const std::vector<Received> &)> &done, int ms);
    std::vector<Received> messages() const;

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message);

    mosquitto *m_mosq = nullptr;
    QByteArray m_filter;
    mutable std::mutex m_mutex;
    std::vector<Received> m_messages;
    bool m_subscribed = false;
};
