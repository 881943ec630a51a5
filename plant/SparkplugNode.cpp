#include "plant/SparkplugNode.h"

#include "core/DurableFile.h"
#include "core/SafeOpen.h"
#include "plant/PlantCodes.h"
#include "plant/SparkplugFeed.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr char kRebirth[] = "Node Control/Rebirth";

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// An outbox line: the bdSeq it was live in (-1: none), then the sample; the unit last, as
// it may hold the separator.
QByteArray entryLine(const HistorianSample &s, int liveBdSeq)
{
    QByteArray line;
    for (const QByteArray &part :
         {QByteArray::number(liveBdSeq), QByteArray::number(s.channel),
          QByteArray::number(s.utcMicros), QByteArray::number(s.ad),
          QByteArray::number(s.current, 'g', 17), QByteArray::number(s.value, 'g', 17),
          QByteArray::number(int(s.loopClass)), QByteArray::number(int(s.alarm))}) {
        line += part;
        line += ';';
    }
    return line + s.unit.toUtf8();
}

// Where a channel's samples stopped: "D;<channel>;<µs>".
QByteArray deathLine(int channel, qint64 utcMicros)
{
    return "D;" + QByteArray::number(channel) + ';' + QByteArray::number(utcMicros);
}

bool readDeath(const QByteArray &line, int &channel, qint64 &utcMicros)
{
    const QList<QByteArray> parts = line.split(';');
    if (parts.size() != 3 || parts[0] != "D")
        return false;
    bool ok[2] = {};
    channel = parts[1].toInt(&ok[0]);
    utcMicros = parts[2].toLongLong(&ok[1]);
    return ok[0] && ok[1] && (channel == 0 || channel == 1);
}

bool readEntry(const QByteArray &line, HistorianSample &s, int &liveBdSeq)
{
    const QList<QByteArray> parts = line.split(';');
    if (parts.size() < 9)
        return false;
    bool ok[8] = {};
    liveBdSeq = parts[0].toInt(&ok[0]);
    s.channel = parts[1].toInt(&ok[1]);
    s.utcMicros = parts[2].toLongLong(&ok[2]);
    s.ad = parts[3].toShort(&ok[3]);
    s.current = parts[4].toDouble(&ok[4]);
    s.value = parts[5].toDouble(&ok[5]);
    s.loopClass = LoopClass(parts[6].toInt(&ok[6]));
    s.alarm = ChannelAlarm(parts[7].toInt(&ok[7]));
    s.unit = QString::fromUtf8(line.mid(parts.mid(0, 8).join(';').size() + 1));
    for (bool b : ok) {
        if (!b)
            return false;
    }
    return s.channel == 0 || s.channel == 1;
}

qint64 msOf(const HistorianSample &s)
{
    return s.utcMicros / 1000;
}

SparkplugMetric metric(const char *name, SparkplugType type, SparkplugValue value,
                       qint64 timestampMs, bool historical)
{
    SparkplugMetric m;
    m.name = QString::fromLatin1(name);
    m.type = type;
    m.value = std::move(value);
    m.timestampMs = timestampMs;
    m.historical = historical;
    return m;
}

} // namespace

SparkplugNode::SparkplugNode(const QString &journalFolder, std::shared_ptr<SparkplugFeed> feed,
                             const MqttSession::Timing &timing, QObject *parent)
    : QObject(parent), m_journalFolder(journalFolder), m_feed(std::move(feed)),
      m_session(kMaxInFlight, timing, this)
{
    m_syncTimer.setParent(this);
    m_syncTimer.setInterval(kSyncEveryMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        if (m_outbox)
            m_outbox->sync();
        tellOutbox();
    });
    m_session.setPresence([this] { return presence(); });
    connect(&m_session, &MqttSession::connected, this, &SparkplugNode::connected);
    connect(&m_session, &MqttSession::ended, this, &SparkplugNode::ended);
    connect(&m_session, &MqttSession::received, this, &SparkplugNode::received);
    connect(&m_session, &MqttSession::readyToSend, this, &SparkplugNode::pump);
    connect(&m_session, &MqttSession::acknowledged, this, &SparkplugNode::acknowledged);
    connect(&m_session, &MqttSession::stateChanged, this,
            [this](PublishingState::Connection connection, const QString &problem) {
                if (connection == PublishingState::Connection::Connected)
                    say(QStringLiteral("connected"));
                else if (!problem.isEmpty())
                    say(problem);
            });
}

SparkplugNode::~SparkplugNode() = default;

void SparkplugNode::open()
{
    if (m_outbox || m_journalFolder.isEmpty())
        return;
    m_outbox = std::make_unique<PublishOutbox>(
        QDir(m_journalFolder).filePath(QStringLiteral("sparkplug-outbox")));
    if (const QString problem = m_outbox->open(); !problem.isEmpty())
        say(problem);
    m_syncTimer.start();
    countBacklog();
    tellOutbox();
}

void SparkplugNode::apply(const SparkplugSetup &setup)
{
    const bool active = setup.enabled && setup.problem().isEmpty();
    if (setup == m_setup && active == m_active)
        return;
    // Said under the session's own topics, before the setup changes them.
    sayDeviceDeaths();
    m_setup = setup;
    m_active = active;
    m_session.stop();
    if (!m_active) {
        if (setup.enabled)
            say(setup.problem());
        return;
    }
    m_session.start(setup.broker);
}

void SparkplugNode::setScale(int channel, const Scale &scale)
{
    if (channel >= 0 && channel < 2)
        m_scale[std::size_t(channel)] = scale;
}

QByteArray SparkplugNode::topic(const char *type, int channel) const
{
    QByteArray t =
        "spBv1.0/" + m_setup.group.toUtf8() + '/' + type + '/' + m_setup.broker.station.toUtf8();
    if (channel >= 0)
        t += "/ch" + QByteArray::number(channel + 1);
    return t;
}

MqttSession::Presence SparkplugNode::presence()
{
    // The next session's number, kept before the broker can hear of it, so that a restart
    // never gives the same one to two sessions in a row.
    const QString path = QDir(m_journalFolder).filePath(QStringLiteral("sparkplug-bdseq"));
    if (m_bdSeq < 0) {
        QFile file;
        if (openNoFollow(file, path, QIODevice::ReadOnly).isEmpty()) {
            bool ok = false;
            const int last = file.read(16).trimmed().toInt(&ok);
            if (ok && last >= 0 && last <= 255)
                m_bdSeq = last;
        }
    }
    m_bdSeq = (m_bdSeq + 1) % 256;
    if (!m_journalFolder.isEmpty()) {
        QDir().mkpath(m_journalFolder);
        const QByteArray text = QByteArray::number(m_bdSeq) + '\n';
        const QString problem = writeDurably(path, [&text](QFileDevice &device) {
            return device.write(text) == text.size() ? QString() : device.errorString();
        });
        if (!problem.isEmpty())
            say(QStringLiteral("the session number cannot be kept: ") + problem);
    }
    MqttSession::Presence p;
    p.clientId = "vantrel-spb-" + m_setup.broker.station.toUtf8();
    p.topic = topic("NDEATH");
    SparkplugMessage death;
    death.timestampMs = nowMs();
    death.metrics.push_back(
        metric("bdSeq", SparkplugType::Int64, qint64(m_bdSeq), death.timestampMs, false));
    p.offline = encodeSparkplug(death);
    p.retained = false;
    p.subscriptions.push_back(topic("NCMD"));
    if (!m_setup.hostId.isEmpty())
        p.subscriptions.push_back("spBv1.0/STATE/" + m_setup.hostId.toUtf8());
    return p;
}

void SparkplugNode::connected()
{
    m_hostOnline = m_setup.hostId.isEmpty();
    m_birthWanted = m_hostOnline;
    m_born = false;
}

void SparkplugNode::ended()
{
    m_born = false;
    m_birthWanted = false;
    // What the broker did not acknowledge goes again, first, on the next connection.
    for (auto it = m_inFlight.rbegin(); it != m_inFlight.rend(); ++it) {
        if (!it->acked)
            m_resend.push_front(std::move(it->entry));
    }
    m_inFlight.clear();
}

void SparkplugNode::received(const QByteArray &topic, const QByteArray &payload)
{
    // Inside the client's loop: what is asked is done at the next pump.
    if (topic == this->topic("NCMD")) {
        const std::optional<SparkplugMessage> message = decodeSparkplug(payload);
        if (!message)
            return;
        for (const SparkplugMetric &m : message->metrics) {
            if (m.name == QLatin1String(kRebirth) && m.value == SparkplugValue(true) &&
                m_hostOnline)
                m_birthWanted = true;
        }
        return;
    }
    if (topic == "spBv1.0/STATE/" + m_setup.hostId.toUtf8()) {
        const QJsonObject state = QJsonDocument::fromJson(payload).object();
        const bool online = state.value(QStringLiteral("online")).toBool(false);
        if (online && !m_hostOnline)
            m_birthWanted = true;
        if (!online)
            m_born = false;
        if (online != m_hostOnline)
            say(QStringLiteral("the primary host %1 is %2")
                    .arg(m_setup.hostId,
                         online ? QStringLiteral("online") : QStringLiteral("offline")));
        m_hostOnline = online;
    }
}

quint64 SparkplugNode::nextSeq()
{
    const quint64 seq = m_seq;
    m_seq = (m_seq + 1) % 256;
    return seq;
}

void SparkplugNode::publishNodeBirth()
{
    SparkplugMessage birth;
    birth.timestampMs = nowMs();
    birth.seq = 0;
    m_seq = 1;
    birth.metrics.push_back(
        metric("bdSeq", SparkplugType::Int64, qint64(m_bdSeq), birth.timestampMs, false));
    birth.metrics.push_back(
        metric(kRebirth, SparkplugType::Boolean, false, birth.timestampMs, false));
    m_session.publish(topic("NBIRTH"), encodeSparkplug(birth));
    m_born = true;
    m_birthWanted = false;
    m_deviceBorn = {};
    for (int channel = 0; channel < 2; ++channel) {
        if (const auto &latest = m_latest[std::size_t(channel)])
            publishDeviceBirth(*latest, false);
    }
}

int SparkplugNode::publishDeviceBirth(const HistorianSample &s, bool historical)
{
    const std::size_t c = std::size_t(s.channel);
    const qint64 ms = msOf(s);
    const Scale scale = m_scale[c];
    SparkplugMetric value = metric("value", SparkplugType::Double, s.value, ms, historical);
    value.properties = {{QStringLiteral("engUnit"), SparkplugType::String, s.unit},
                        {QStringLiteral("engLow"), SparkplugType::Double, scale.low},
                        {QStringLiteral("engHigh"), SparkplugType::Double, scale.high}};
    SparkplugMetric current = metric("current", SparkplugType::Double, s.current, ms, historical);
    current.properties = {{QStringLiteral("engUnit"), SparkplugType::String, QStringLiteral("mA")}};
    SparkplugMessage birth;
    birth.timestampMs = ms;
    birth.seq = nextSeq();
    birth.metrics = {
        value, current, metric("ad", SparkplugType::Int16, qint64(s.ad), ms, historical),
        metric("class", SparkplugType::Int32, qint64(loopClassCode(s.loopClass)), ms, historical),
        metric("alarm", SparkplugType::Int32, qint64(channelAlarmCode(s.alarm)), ms, historical)};
    m_deviceBorn[c] = true;
    m_bornUnit[c] = s.unit;
    m_bornScale[c] = scale;
    m_sent[c] = s;
    return m_session.publish(topic("DBIRTH", s.channel), encodeSparkplug(birth));
}

QByteArray SparkplugNode::deviceDeath(int channel, qint64 timestampMs)
{
    SparkplugMessage death;
    death.timestampMs = timestampMs;
    death.seq = nextSeq();
    m_deviceBorn[std::size_t(channel)] = false;
    return encodeSparkplug(death);
}

void SparkplugNode::sayDeviceDeaths()
{
    if (!m_born || !m_session.canPublish())
        return;
    for (int channel = 0; channel < 2; ++channel) {
        if (m_deviceBorn[std::size_t(channel)])
            m_session.publish(topic("DDEATH", channel), deviceDeath(channel, nowMs()));
    }
}

void SparkplugNode::drain()
{
    const std::vector<SparkplugFeed::Item> handed = m_feed->takeHanded();
    if (handed.empty() || !m_outbox || !m_outbox->isOpen())
        return;
    const int live = m_born && m_session.isConnected() ? m_bdSeq : -1;
    for (const SparkplugFeed::Item &item : handed) {
        const HistorianSample &sample = item.sample;
        const int c = sample.channel;
        if (item.ended) {
            // Not born with the node's next birth: it is dead until its next sample.
            m_latest[std::size_t(c)].reset();
            m_outbox->append(c, m_outbox->takeSeq(c), topic("DDEATH", c),
                             deathLine(c, sample.utcMicros));
            continue;
        }
        m_latest[std::size_t(c)] = sample;
        m_outbox->append(c, m_outbox->takeSeq(c), topic("DDATA", c), entryLine(sample, live));
    }
    countBacklog();
    tellOutbox();
    pump();
}

std::optional<std::pair<QByteArray, QByteArray>> SparkplugNode::messageOf(const OutboxEntry &entry)
{
    int dead = -1;
    qint64 deadAt = 0;
    if (readDeath(entry.payload, dead, deadAt)) {
        // A device never born (or already dead) has nothing to say.
        if (!m_deviceBorn[std::size_t(dead)])
            return std::nullopt;
        return std::pair{topic("DDEATH", dead), deviceDeath(dead, deadAt / 1000)};
    }
    HistorianSample s;
    int liveBdSeq = -1;
    if (!readEntry(entry.payload, s, liveBdSeq))
        return std::nullopt;
    const std::size_t c = std::size_t(s.channel);
    const bool historical = liveBdSeq != m_bdSeq;
    if (!m_deviceBorn[c] || m_bornUnit[c] != s.unit || m_bornScale[c] != m_scale[c])
        return std::pair{QByteArray("DBIRTH"), QByteArray()};
    const qint64 ms = msOf(s);
    const HistorianSample &was = m_sent[c];
    SparkplugMessage data;
    data.timestampMs = ms;
    if (historical || s.value != was.value)
        data.metrics.push_back(metric("value", SparkplugType::Double, s.value, ms, historical));
    if (historical || s.current != was.current)
        data.metrics.push_back(metric("current", SparkplugType::Double, s.current, ms, historical));
    if (historical || s.ad != was.ad)
        data.metrics.push_back(metric("ad", SparkplugType::Int16, qint64(s.ad), ms, historical));
    if (historical || s.loopClass != was.loopClass)
        data.metrics.push_back(metric("class", SparkplugType::Int32,
                                      qint64(loopClassCode(s.loopClass)), ms, historical));
    if (historical || s.alarm != was.alarm)
        data.metrics.push_back(metric("alarm", SparkplugType::Int32,
                                      qint64(channelAlarmCode(s.alarm)), ms, historical));
    if (data.metrics.empty())
        return std::nullopt;
    if (!historical)
        m_sent[c] = s;
    data.seq = nextSeq();
    return std::pair{topic("DDATA", s.channel), encodeSparkplug(data)};
}

void SparkplugNode::pump()
{
    if (!m_session.canPublish() || !m_outbox)
        return;
    if (m_birthWanted && m_hostOnline)
        publishNodeBirth();
    if (!m_born)
        return;
    while (m_inFlight.size() < std::size_t(kMaxInFlight)) {
        std::optional<OutboxEntry> entry;
        if (!m_resend.empty()) {
            entry = std::move(m_resend.front());
            m_resend.pop_front();
        } else {
            entry = m_outbox->next();
        }
        if (!entry)
            break;
        int mid = -1;
        auto message = messageOf(*entry);
        if (message && message->first == "DBIRTH") {
            HistorianSample s;
            int liveBdSeq = -1;
            readEntry(entry->payload, s, liveBdSeq);
            mid = publishDeviceBirth(s, liveBdSeq != m_bdSeq);
        } else if (message) {
            mid = m_session.publish(message->first, message->second);
        } else {
            // Nothing to say for it: as good as acknowledged.
            m_inFlight.push_back({-1, std::move(*entry), true});
            acknowledged(-1);
            continue;
        }
        if (mid < 0) {
            m_resend.push_front(std::move(*entry));
            break;
        }
        m_inFlight.push_back({mid, std::move(*entry), false});
    }
}

void SparkplugNode::acknowledged(int mid)
{
    for (InFlight &f : m_inFlight) {
        if (mid >= 0 && f.mid == mid && !f.acked) {
            f.acked = true;
            break;
        }
    }
    if (m_inFlight.empty() || !m_inFlight.front().acked)
        return;
    while (!m_inFlight.empty() && m_inFlight.front().acked)
        m_inFlight.pop_front();
    if (m_outbox) {
        const quint64 upTo = !m_inFlight.empty() ? m_inFlight.front().entry.number
                             : !m_resend.empty() ? m_resend.front().number
                                                 : m_outbox->readUpTo();
        m_outbox->acknowledgeUpTo(upTo);
    }
    countBacklog();
}

void SparkplugNode::finish()
{
    drain();
    if (m_active && m_outbox) {
        QElapsedTimer sending;
        sending.start();
        while (m_born && (m_outbox->backlog() > 0 || !m_inFlight.empty()) &&
               sending.elapsed() < kStopSendMs) {
            pump();
            if (!m_session.serviceNetwork(20))
                break;
        }
    }
    m_active = false;
    sayDeviceDeaths();
    m_session.stop();
    m_syncTimer.stop();
    if (m_outbox)
        m_outbox->sync();
}

void SparkplugNode::countBacklog()
{
    m_backlog = m_outbox ? m_outbox->backlog() : 0;
}

void SparkplugNode::say(const QString &what)
{
    if (what == m_said)
        return;
    m_said = what;
    emit trouble(QStringLiteral("sparkplug: ") + what);
}

void SparkplugNode::tellOutbox()
{
    if (!m_outbox)
        return;
    for (const QString &note : m_outbox->takeNotes())
        emit trouble(QStringLiteral("sparkplug: ") + note);
}
