/*
 * Moves samples from the feed into the outbox on disk and from there, batch by batch, to the
 * database. drain() numbers and stores them; send() fills m_batch from the outbox and posts it;
 * replied() sorts the answer into written(), failed() or a smaller batch sent again. Lines stay in
 * m_batch until an answer settles them, and only then is the outbox told to let go of them.
 * m_reply, m_active and the retry timer together decide whether a send may start, so every trigger
 * can simply call send(). open() has to come before apply(), which stays inactive without an open
 * outbox.
 */
#include "plant/HistorianWriter.h"

#include "plant/HistorianFeed.h"
#include "plant/LineProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The database's own words: the body's "error" (both versions), else "message" (2.x).
QString bodyReason(const QByteArray &body)
{
    // A body that is not a JSON object parses to an empty one, so both lookups give nothing and
    // the first 200 bytes of the raw text serve as the reason.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    for (const char *key : {"error", "message"}) {
        const QString text = o.value(QLatin1String(key)).toString();
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(body.left(200)).simplified();
}

QByteArray topicOf(int channel)
{
    return QByteArrayLiteral("ch") + QByteArray::number(channel + 1);
}

} // namespace

HistorianWriter::HistorianWriter(const QString &journalFolder, std::shared_ptr<HistorianFeed> feed,
                                 QObject *parent)
    : QObject(parent), m_journalFolder(journalFolder), m_feed(std::move(feed)), m_network(this)
{
    qRegisterMetaType<HistorianState>();
    // The timers are members, not children by themselves. As children they follow this object when
    // it is moved to another thread; left behind, they could not be started from there.
    for (QTimer *timer : {&m_batchTimer, &m_retryTimer, &m_syncTimer, &m_stateTimer})
        timer->setParent(this);
    m_batchTimer.setInterval(kBatchEveryMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &HistorianWriter::send);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &HistorianWriter::send);
    m_syncTimer.setInterval(kSyncEveryMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        if (!m_outbox)
            return;
        // The outcome is compared with the last one, so a lasting disk problem is told once, and
        // its end is told as well.
        const QString problem = m_outbox->sync();
        if (problem != m_outboxProblem) {
            m_outboxProblem = problem;
            tell();
        }
        tellOutbox();
    });
    m_stateTimer.setSingleShot(true);
    m_stateTimer.setInterval(kStateEveryMs);
    connect(&m_stateTimer, &QTimer::timeout, this, &HistorianWriter::tell);
    // The batches go one at a time: nothing is gained from a second connection.
    m_network.setAutoDeleteReplies(false);
}

HistorianWriter::~HistorianWriter()
{
    if (m_reply) {
        // abort() emits finished at once, which would run replied() on an object that is being
        // destroyed; the signal is cut off first.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void HistorianWriter::open()
{
    if (m_outbox)
        return;
    if (m_journalFolder.isEmpty()) {
        m_outboxProblem = QStringLiteral("There is no folder to keep the outbox in.");
        tell();
        return;
    }
    m_outbox = std::make_unique<PublishOutbox>(
        QDir(m_journalFolder).filePath(QStringLiteral("historian-outbox")));
    // A problem here does not end the writer: it is kept in m_outboxProblem, which tell() adds to
    // the state, and apply() checks isOpen() for itself.
    m_outboxProblem = m_outbox->open();
    m_syncTimer.start();
    tellOutbox();
    tell();
}

void HistorianWriter::apply(const HistorianSetup &setup)
{
    // An unchanged setup is skipped while it is running or disabled. One that is enabled but not
    // active goes through again, so applying it a second time can succeed once the outbox is open.
    if (setup == m_setup && (m_active || !setup.enabled))
        return;
    m_setup = setup;
    // A new setup starts afresh: no back-off left from the old one, full batches, and reasons
    // already told may be told again.
    m_retryTimer.stop();
    m_retryMs = kFirstRetryMs;
    m_limit = kBatchLines;
    m_said.clear();
    m_refusedSaid.clear();
    const QString problem = setup.problem();
    m_active = setup.enabled && problem.isEmpty() && m_outbox && m_outbox->isOpen();
    // A disabled setup shows no problem, even when its fields are incomplete.
    m_state.problem = setup.enabled ? problem : QString();
    if (!m_active) {
        m_batchTimer.stop();
        m_state.connection = HistorianState::Connection::Off;
        tell();
        return;
    }
    m_url = setup.writeUrl();
    m_authorization = setup.authorization();
    m_state.connection = HistorianState::Connection::Connecting;
    m_batchTimer.start();
    tell();
    send();
}

void HistorianWriter::drain()
{
    const std::vector<HistorianSample> handed = m_feed->takeHanded();
    if (handed.empty() || !m_outbox || !m_outbox->isOpen())
        return;
    for (HistorianSample sample : handed) {
        // Two points of one channel with the same tags and time would overwrite each other in the
        // database. With a last stamp of 1000, a second sample at 1000 becomes 1001, and a third
        // at 1001 becomes 1002. at() throws for a channel other than 0 or 1.
        qint64 &last = m_lastMicros.at(std::size_t(sample.channel));
        if (sample.utcMicros <= last)
            sample.utcMicros = last + 1;
        last = sample.utcMicros;
        // The number is taken before the line is built because the line carries it as its seq
        // field.
        const quint64 seq = m_outbox->takeSeq(sample.channel);
        m_outbox->append(sample.channel, seq, topicOf(sample.channel),
                         historianLine(m_setup.measurement, m_setup.station, sample, seq));
    }
    if (m_outbox->problem() != m_outboxProblem) {
        m_outboxProblem = m_outbox->problem();
        tell();
    }
    tellOutbox();
    // A full batch goes out at once; fewer lines wait for the batch timer.
    if (m_outbox->backlog() >= m_limit)
        send();
    tellSoon();
}

void HistorianWriter::send()
{
    // One request at a time, and none during a back-off. The retry timer is single-shot and no
    // longer active when its own timeout calls this, so the retry itself gets through.
    if (m_reply || !m_active || m_retryTimer.isActive() || !m_outbox)
        return;
    // After a failure m_batch still holds the lines that were not taken. They are sent again from
    // here, and the outbox is read just for what is missing up to the limit.
    while (m_batch.size() < std::size_t(m_limit)) {
        std::optional<OutboxEntry> entry = m_outbox->next();
        if (!entry)
            break;
        m_batch.push_back(std::move(*entry));
    }
    if (m_batch.empty())
        return;
    // m_batch can hold more than m_limit after a 413 has halved the limit; the surplus stays
    // behind for the next request.
    m_sent = std::min(int(m_batch.size()), m_limit);
    QByteArray body;
    body.reserve(m_sent * 160);
    for (int i = 0; i < m_sent; ++i) {
        body += m_batch[std::size_t(i)].payload;
        body += '\n';
    }
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("text/plain; charset=utf-8"));
    if (!m_authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), m_authorization);
    request.setTransferTimeout(kRequestTimeoutMs);
    m_reply = m_network.post(request, body);
    connect(m_reply, &QNetworkReply::finished, this, &HistorianWriter::replied);
}

void HistorianWriter::replied()
{
    QNetworkReply *reply = m_reply;
    // Cleared before anything else is decided, since send() does nothing while m_reply is set and
    // the paths below may call it.
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // An answer that arrives after the writer was switched off settles nothing: its lines stay in
    // m_batch.
    if (!m_active)
        return;
    if (status >= 200 && status < 300) {
        written(m_sent);
        return;
    }
    const QString reason = bodyReason(body);
    // Half of what was sent, not of the limit: 3000 lines refused under a limit of 5000 make the
    // new limit 1500. A single line cannot be halved and is handled as refused below.
    if (status == 413 && m_sent > 1) {
        m_limit = std::max(1, m_sent / 2);
        say(QStringLiteral("413 request too large: batches of %1 lines from now on").arg(m_limit));
        send();
        return;
    }
    if (status == 400 || status == 413) {
        // The database took what it could of the batch; the rest it will never take.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral(" dropped=(\\d+)$")).match(reason);
        // A reason ending in " dropped=3" counts 3 points as refused; without that ending the
        // whole batch counts. The ending is cut from the text that is compared, so the same
        // refusal with another count is not told again.
        const QString count = m.hasMatch() ? m.captured(1) : QString::number(m_sent);
        const QString why = m.hasMatch() ? reason.left(m.capturedStart()) : reason;
        m_state.refused += count.toLongLong();
        if (why != m_refusedSaid) {
            m_refusedSaid = why;
            emit trouble(QStringLiteral("historian: %1 %2 of %3 points refused: %4")
                             .arg(status)
                             .arg(count)
                             .arg(m_sent)
                             .arg(why));
        }
        written(m_sent);
        return;
    }
    // Status 0 means that no HTTP answer came, as with a refused connection or a timeout, so the
    // reason is the network error's text.
    if (status == 0) {
        failed(reply->errorString());
        return;
    }
    QString problem = QString::number(status);
    if (status == 401)
        problem += QStringLiteral(" unauthorized");
    else if (status == 403)
        problem += QStringLiteral(" forbidden");
    if (!reason.isEmpty())
        problem +=
            (status == 401 || status == 403 ? QStringLiteral(": ") : QStringLiteral(" ")) + reason;
    else
        problem += u' ' + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    failed(problem);
}

void HistorianWriter::written(int lines)
{
    m_batch.erase(m_batch.begin(), m_batch.begin() + lines);
    m_sent = 0;
    // The outbox is released up to the first line still held in m_batch, or up to where it has
    // been read when none is left. Lines read but not yet sent are therefore not given up.
    m_outbox->acknowledgeUpTo(m_batch.empty() ? m_outbox->readUpTo() : m_batch.front().number);
    m_retryMs = kFirstRetryMs;
    // m_said is also set by a 413, so the first batch accepted after a halving is announced here
    // too.
    if (!m_said.isEmpty()) {
        m_said.clear();
        emit trouble(QStringLiteral("historian: writing again"));
    }
    m_state.connection = HistorianState::Connection::Connected;
    m_state.problem.clear();
    tellSoon();
    // A long backlog is worked off batch after batch, without waiting for the timer in between.
    if (m_outbox->backlog() >= m_limit)
        send();
}

void HistorianWriter::failed(const QString &problem)
{
    m_sent = 0;
    say(problem);
    m_state.connection = HistorianState::Connection::Failing;
    m_state.problem = problem;
    tell();
    // The wait is started before it is doubled, which gives 1, 2, 4, 8, 16 and then 30 seconds
    // until a write succeeds or a setup is applied.
    m_retryTimer.start(m_retryMs);
    m_retryMs = std::min(kLastRetryMs, m_retryMs * 2);
}

void HistorianWriter::say(const QString &problem)
{
    if (problem == m_said)
        return;
    m_said = problem;
    emit trouble(QStringLiteral("historian: ") + problem);
}

void HistorianWriter::finish()
{
    // The feed is emptied first, so that its last samples are in the outbox before the sending and
    // the final sync.
    drain();
    if (m_active && m_outbox) {
        // A planned stop hands the database what waits in the usual case, so that a query
        // does not wait for the next start for the last points.
        m_retryTimer.stop();
        // One clock covers all batches together, not each of them.
        QElapsedTimer sending;
        sending.start();
        while (m_outbox->backlog() > 0 && sending.elapsed() < kStopSendMs) {
            send();
            // send() found nothing it could post; without this the loop would spin until the time
            // is up.
            if (!m_reply)
                break;
            QEventLoop loop;
            connect(m_reply, &QNetworkReply::finished, &loop, &QEventLoop::quit,
                    Qt::QueuedConnection);
            // The wait gets what is left of the time: after 1200 ms of the 3000, at most 1800 ms
            // more.
            QTimer::singleShot(int(std::max<qint64>(1, kStopSendMs - sending.elapsed())), &loop,
                               &QEventLoop::quit);
            loop.exec();
            if (m_reply) {
                m_reply->disconnect(this);
                m_reply->abort();
                m_reply->deleteLater();
                m_reply = nullptr;
                break;
            }
            // The write failed and a back-off is running. A stop does not wait for it; the lines
            // remain in the outbox for the next start.
            if (m_retryTimer.isActive())
                break;
        }
    }
    m_active = false;
    m_batchTimer.stop();
    m_retryTimer.stop();
    if (m_outbox)
        m_outbox->sync();
}

void HistorianWriter::tellSoon()
{
    // A running timer is not restarted, since steady calls would then push the report back for
    // ever. Changes within the 250 ms share one report.
    if (!m_stateTimer.isActive())
        m_stateTimer.start();
}

void HistorianWriter::tellOutbox()
{
    if (!m_outbox)
        return;
    for (const QString &note : m_outbox->takeNotes())
        emit trouble(QStringLiteral("historian: ") + note);
}

void HistorianWriter::tell()
{
    // m_state holds what the requests showed; the backlog and the disk's problem are added to a
    // copy, so they do not pile up in m_state from one call to the next.
    HistorianState state = m_state;
    state.backlog = m_outbox ? m_outbox->backlog() : 0;
    state.notKept = m_outbox ? m_outbox->notWrittenNow() : 0;
    if (!m_outboxProblem.isEmpty())
        state.problem =
            state.problem.isEmpty() ? m_outboxProblem : state.problem + u' ' + m_outboxProblem;
    if (state == m_told)
        return;
    m_told = state;
    emit stateChanged(state);
}
