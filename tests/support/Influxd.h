#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QString>

// A real InfluxDB 1.x (Debian's /usr/bin/influxd) on 127.0.0.1 with ports of its own (HTTP
// and RPC), its meta, data and WAL folders and its configuration in `folder`. Stopped
// (SIGTERM) when it goes; started again on the same folder it keeps what it had.
class Influxd
{
public:
    // `auth`: authentication on (then an admin "admin" with password "secret" is made at the
    // first start, before anything else may write).
    explicit Influxd(const QString &folder, bool auth = false);
    ~Influxd();
    Influxd(const Influxd &) = delete;
    Influxd &operator=(const Influxd &) = delete;

    static bool available();
    static QString program() { return QStringLiteral("/usr/bin/influxd"); }
    // Started and answering /ping; false (with its output) when it did not come up.
    bool start();
    void stop();
    int port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString output() const;

    // A statement through /query (as the admin where auth is on); the HTTP status, the body
    // in `body`.
    int query(const QString &statement, QByteArray *body = nullptr, const QString &db = {});
    // The rows of "SELECT ... " as [time(µs), column...] in `columns`' order; empty on error.
    QJsonArray select(const QString &db, const QString &statement);

private:
    QString m_folder;
    bool m_auth;
    int m_port = 0;
    bool m_adminMade = false;
    QProcess m_process;
};
