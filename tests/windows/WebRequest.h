#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

// A browser's requests to the web view, over real HTTP, the event loop running meanwhile (the
// program's thread must stay free to answer). The bound is for a hung test only.
struct WebAnswer
{
    int status = 0; // 0: no answer (refused, or nothing listening)
    QByteArray body;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

inline WebAnswer webRequest(const QUrl &url, const QByteArray &postBody = {}, bool post = false)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    if (post)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = post ? manager.post(request, postBody) : manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    WebAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

inline WebAnswer webGet(quint16 port, const QString &path)
{
    return webRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
}

inline WebAnswer webPost(quint16 port, const QString &path, const QByteArray &body)
{
    return webRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)), body,
                      true);
}

// The data of the first event named `event` that the stream at `path` sends; empty when
// none came (or the stream ended) within a minute.
inline QByteArray firstEvent(quint16 port, const QString &path, const QByteArray &event)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
    QByteArray seen;
    QByteArray data;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        seen += reply->readAll();
        // Events end with a blank line; their fields are "event:" and "data:" lines.
        qsizetype end = 0;
        while ((end = seen.indexOf("\n\n")) >= 0) {
            const QByteArray block = seen.left(end);
            seen.remove(0, end + 2);
            QByteArray name;
            QByteArray lines;
            for (const QByteArray &line : block.split('\n')) {
                if (line.startsWith("event: "))
                    name = line.mid(7);
                else if (line.startsWith("data: "))
                    lines += line.mid(6);
            }
            if (name == event) {
                data = lines;
                loop.quit();
                return;
            }
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    reply->abort();
    reply->deleteLater();
    return data;
}
