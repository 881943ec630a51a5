#pragma once

// Real HTTP clients for the web view's tests: curl for single requests and event streams,
// and raw sockets for the bounds.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <functional>
#include <vector>

struct WebReply
{
    int status = 0;                       // 0: no answer at all
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request by curl (`args` after the URL's options); `url` is complete.
inline WebReply curlRequest(const QString &url, const QStringList &args = {})
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                           QStringLiteral("60"), QStringLiteral("-H"), QStringLiteral("Expect:")} +
                   args + QStringList{url});
    WebReply reply;
    if (!curl.waitForFinished(90000))
        return reply;
    QByteArray out = curl.readAllStandardOutput();
    const qsizetype end = out.indexOf("\r\n\r\n");
    if (!out.startsWith("HTTP/") || end < 0)
        return reply;
    const QList<QByteArray> lines = out.left(end).split('\n');
    reply.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers[lines[i].left(colon).trimmed().toLower()] =
                lines[i].mid(colon + 1).trimmed();
    }
    reply.body = out.mid(end + 4);
    return reply;
}

// Waits for `done` with the event loop running; false after a minute (a busy machine).
inline bool webWaitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

struct WebEvent
{
    QByteArray name; // "message" when none is given
    QByteArray id;
    QByteArray data;
    QJsonDocument json() const { return QJsonDocument::fromJson(data); }
};

// An event stream read by curl in a process of its own.
class EventStreamClient
{
public:
    EventStreamClient(const QString &url, const QStringList &args = {})
    {
        m_curl.start(QStringLiteral("curl"),
                     QStringList{QStringLiteral("-s"), QStringLiteral("-N"),
                                 QStringLiteral("--max-time"), QStringLiteral("120")} +
                         args + QStringList{url});
    }
    ~EventStreamClient() { close(); }
    void close()
    {
        if (m_curl.state() != QProcess::NotRunning) {
            m_curl.kill();
            m_curl.waitForFinished(10000);
        }
    }
    // Waits until `done` holds for the events so far.
    bool waitFor(const std::function<bool(const std::vector<WebEvent> &)> &done)
    {
        return webWaitFor([&] {
            read();
            return done(events);
        });
    }
    std::vector<WebEvent> events;
    QByteArray comments; // the comment lines, as sent

private:
    void read()
    {
        m_buffer += m_curl.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf("\n\n")) >= 0) {
            const QByteArray block = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            WebEvent event{"message", {}, {}};
            bool any = false;
            for (const QByteArray &line : block.split('\n')) {
                if (line.startsWith(':')) {
                    comments += line + '\n';
                } else if (line.startsWith("event: ")) {
                    event.name = line.mid(7);
                    any = true;
                } else if (line.startsWith("id: ")) {
                    event.id = line.mid(4);
                } else if (line.startsWith("data: ")) {
                    event.data += line.mid(6);
                    any = true;
                }
            }
            if (any)
                events.push_back(event);
        }
    }
    QProcess m_curl;
    QByteArray m_buffer;
};
