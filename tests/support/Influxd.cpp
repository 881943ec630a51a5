#include "support/Influxd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

namespace {

int freeLocalPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// One request, waited for in the caller's event loop.
int request(const QUrl &url, const QByteArray &post, QByteArray *body,
            const QByteArray &authorization = {})
{
    QNetworkAccessManager network;
    QNetworkRequest r(url);
    r.setTransferTimeout(20000);
    if (!authorization.isEmpty())
        r.setRawHeader("Authorization", authorization);
    r.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply *reply = network.post(r, post);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (body)
        *body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

} // namespace

Influxd::Influxd(const QString &folder, bool auth) : m_folder(folder), m_auth(auth)
{
    QDir().mkpath(folder);
    m_port = freeLocalPort();
    int rpc = freeLocalPort();
    while (rpc == m_port)
        rpc = freeLocalPort();
    const QString conf = QStringLiteral(R"(reporting-disabled = true
bind-address = "127.0.0.1:%2"
[meta]
  dir = "%1/meta"
  logging-enabled = false
[data]
  dir = "%1/data"
  wal-dir = "%1/wal"
  query-log-enabled = false
  trace-logging-enabled = false
[http]
  bind-address = "127.0.0.1:%3"
  auth-enabled = %4
  log-enabled = false
[logging]
  level = "error"
[monitor]
  store-enabled = false
[continuous_queries]
  enabled = false
)")
                             .arg(folder)
                             .arg(rpc)
                             .arg(m_port)
                             .arg(auth ? QStringLiteral("true") : QStringLiteral("false"));
    QFile file(folder + QStringLiteral("/influxdb.conf"));
    if (file.open(QIODevice::WriteOnly))
        file.write(conf.toUtf8());
}

Influxd::~Influxd()
{
    stop();
}

bool Influxd::available()
{
    return QFileInfo(program()).isExecutable();
}

bool Influxd::start()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program(),
                    {QStringLiteral("-config"), m_folder + QStringLiteral("/influxdb.conf")});
    if (!m_process.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QNetworkAccessManager network;
        QNetworkRequest r(QUrl(url() + QStringLiteral("/ping")));
        r.setTransferTimeout(2000);
        QNetworkReply *reply = network.get(r);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        if (status == 204) {
            if (m_auth && !m_adminMade) {
                // Before there is any user, influxd takes this one statement without one.
                m_adminMade = request(QUrl(url() + QStringLiteral("/query")),
                                      "q=CREATE+USER+admin+WITH+PASSWORD+'secret'+WITH+ALL+"
                                      "PRIVILEGES",
                                      nullptr) == 200;
                if (!m_adminMade)
                    return false;
            }
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void Influxd::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString Influxd::output() const
{
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).readAll());
}

int Influxd::query(const QString &statement, QByteArray *body, const QString &db)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(statement)));
    if (!db.isEmpty())
        form.addQueryItem(QStringLiteral("db"), db);
    form.addQueryItem(QStringLiteral("epoch"), QStringLiteral("u"));
    const QByteArray auth =
        m_auth ? QByteArray("Basic ") + QByteArray("admin:secret").toBase64() : QByteArray();
    return request(QUrl(url() + QStringLiteral("/query")), form.query(QUrl::FullyEncoded).toUtf8(),
                   body, auth);
}

QJsonArray Influxd::select(const QString &db, const QString &statement)
{
    QByteArray body;
    if (query(statement, &body, db) != 200)
        return {};
    const QJsonArray series = QJsonDocument::fromJson(body)
                                  .object()
                                  .value(QLatin1String("results"))
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value(QLatin1String("series"))
                                  .toArray();
    QJsonArray rows;
    for (const QJsonValue &s : series) {
        for (const QJsonValue &row : s.toObject().value(QLatin1String("values")).toArray())
            rows.append(row);
    }
    return rows;
}
