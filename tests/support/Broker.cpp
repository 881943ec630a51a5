/*
 * Runs a real mosquitto process for a test and watches its traffic through a libmosquitto client.
 * The constructor chooses the port and writes broker.conf, start() launches the process on that
 * file and polls until it accepts connections, and log() joins the broker's log file with what the
 * process printed. Subscriber's callbacks run on the library's thread and fill its state under
 * m_mutex, while the waiting methods poll that state from the caller's thread.
 */
#include "support/Broker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kBroker = QStringLiteral("/usr/sbin/mosquitto");

bool listens(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(200);
}

bool run(const QString &folder, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // waitForFinished() is false both when the program could not start and when it ran past 30 s;
    // in the second case p's destructor kills it.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

} // namespace

int freePort()
{
    // Port 0 lets the system choose. The server closes on return, which is what lets the broker
    // bind the number afterwards.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

Broker::Broker(const QString &folder, const QStringList &config)
    : m_folder(folder), m_config(config), m_port(freePort())
{
    QDir().mkpath(folder);
    QStringList lines;
    bool ownListener = false;
    for (const QString &line : config) {
        // Only a line that is exactly PLAIN counts, and it leaves ownListener false, so the main
        // listener is still added below.
        if (line == QLatin1String("PLAIN")) {
            m_plainPort = freePort();
            lines << QStringLiteral("listener %1 127.0.0.1").arg(m_plainPort);
            continue;
        }
        if (line.startsWith(QLatin1String("listener")))
            ownListener = true;
        lines << QString(line).replace(QLatin1String("PORT"), QString::number(m_port));
    }
    // mosquitto applies listener options to the listener above them, so this one goes in front of
    // the caller's lines. Options after a PLAIN line belong to the plain listener instead.
    if (!ownListener)
        lines.prepend(QStringLiteral("listener %1 127.0.0.1").arg(m_port));
    lines.prepend(QStringLiteral("per_listener_settings false"));
    // Run as root, it would become the user "mosquitto", who cannot read this folder.
    if (const passwd *me = getpwuid(getuid()))
        lines.prepend(QStringLiteral("user ") + QString::fromLocal8Bit(me->pw_name));
    // Persistence keeps sessions and their queued messages across stop() and start() on the same
    // folder.
    lines << QStringLiteral("persistence true")
          << QStringLiteral("persistence_location %1/").arg(folder)
          << QStringLiteral("log_dest file %1/broker.log").arg(folder)
          << QStringLiteral("log_type all");
    if (!config.join(u'\n').contains(QLatin1String("allow_anonymous")))
        lines << QStringLiteral("allow_anonymous true");
    QFile file(folder + QStringLiteral("/broker.conf"));
    if (file.open(QIODevice::WriteOnly))
        file.write((lines.join(u'\n') + u'\n').toUtf8());
}

Broker::~Broker()
{
    // Without this, QProcess's destructor would kill the broker outright, with no chance to save
    // its state.
    stop();
}

bool Broker::available()
{
    return QFileInfo(kBroker).isExecutable();
}

bool Broker::start()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kBroker, {QStringLiteral("-c"), m_folder + QStringLiteral("/broker.conf")});
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        // A broker that exits early, say over a bad configuration line, ends the wait here instead
        // of after 10 s.
        if (m_process.state() != QProcess::Running)
            return false;
        // m_plainPort is 0 when no plain listener was asked for, and is then not probed.
        if (listens(m_port) && (!m_plainPort || listens(m_plainPort)))
            return true;
        QTest::qWait(20);
    }
    return false;
}

void Broker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM lets the broker write its persistence file. A process held by SIGSTOP does not act
    // on it, so after 10 s it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString Broker::log() const
{
    QFile file(m_folder + QStringLiteral("/broker.log"));
    const QString written =
        file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    // readAll() takes the output out of the process buffer, so printed text appears in one call
    // only, while the file is read whole each time. It is not const, hence the cast.
    return written + QString::fromUtf8(const_cast<QProcess &>(m_process).readAll());
}

bool makeCertificates(const QString &folder)
{
    const QString openssl = QStringLiteral("openssl");
    // File names are relative because run() works in `folder`. With -nodes the keys are
    // unencrypted, so loading them asks for no passphrase.
    auto req = [&](const QString &name, const QString &subject) {
        return run(folder, openssl,
                   {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-nodes"),
                    QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                    QStringLiteral("-out"), name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                    subject});
    };
    auto sign = [&](const QString &name, const QString &extensions) {
        QFile ext(folder + u'/' + name + QStringLiteral(".ext"));
        if (!ext.open(QIODevice::WriteOnly) || ext.write(extensions.toUtf8()) < 0)
            return false;
        // Closing flushes the extensions to disk before openssl reads them.
        ext.close();
        return run(folder, openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), name + QStringLiteral(".ext"),
                    QStringLiteral("-out"), name + QStringLiteral(".crt")});
    };
    // The order matters: signing needs ca.crt and ca.key, and each sign() reads the .csr that the
    // req() before it wrote.
    return run(folder, openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"),
                QStringLiteral("-nodes"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-subj"), QStringLiteral("/CN=Test authority")}) &&
           req(QStringLiteral("server"), QStringLiteral("/CN=127.0.0.1")) &&
           sign(QStringLiteral("server"), QStringLiteral("subjectAltName=IP:127.0.0.1\n")) &&
           req(QStringLiteral("client"), QStringLiteral("/CN=station")) &&
           sign(QStringLiteral("client"), QStringLiteral("extendedKeyUsage=clientAuth\n"));
}

Subscriber::Subscriber(int port, const QByteArray &user, const QByteArray &password,
                       const QByteArray &filter)
    : m_filter(filter)
{
    mosquitto_lib_init();
    // A broker drops the older connection when a client id is used twice, so each subscriber gets
    // a random one.
    const QByteArray id = "test-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(12);
    m_mosq = mosquitto_new(id.constData(), false, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!user.isEmpty())
        mosquitto_username_pw_set(m_mosq, user.constData(), password.constData());
    // The callbacks are set before the loop thread starts, so no early event is missed.
    mosquitto_connect_callback_set(m_mosq, &Subscriber::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &Subscriber::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &Subscriber::onMessage);
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    // The loop thread makes the connection, so the constructor returns before anything is
    // subscribed; waitSubscribed() tells when it is.
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
    mosquitto_loop_start(m_mosq);
}

Subscriber::~Subscriber()
{
    mosquitto_disconnect(m_mosq);
    // The thread has to end before the handle and the members go, since the callbacks use both.
    mosquitto_loop_stop(m_mosq, true);
    mosquitto_destroy(m_mosq);
}

void Subscriber::onConnect(mosquitto *mosq, void *self, int rc)
{
    // Runs on every reconnect too, which renews the subscription; the broker then sends retained
    // messages again. After a refused connection nothing is subscribed and waitSubscribed() times
    // out.
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr, static_cast<Subscriber *>(self)->m_filter.constData(),
                            1);
}

void Subscriber::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *s = static_cast<Subscriber *>(self);
    std::lock_guard lock(s->m_mutex);
    // Never reset, so it stays true through a later broker restart.
    s->m_subscribed = true;
}

void Subscriber::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *s = static_cast<Subscriber *>(self);
    std::lock_guard lock(s->m_mutex);
    // The library frees the message after the callback, so topic and payload are copied. The
    // explicit length keeps zero bytes in the payload.
    s->m_messages.push_back(
        {QByteArray(message->topic),
         QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
         message->retain});
}

bool Subscriber::waitSubscribed(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        {
            // The inner scope releases the lock before the wait, or onSubscribe() could not set
            // the flag meanwhile.
            std::lock_guard lock(m_mutex);
            if (m_subscribed)
                return true;
        }
        QTest::qWait(10);
    }
    return false;
}

bool Subscriber::waitFor(const std::function<bool(const std::vector<Received> &)> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (true) {
        // `done` works on a copy without the lock, and is tested before the time, so even `ms` 0
        // gives it one try.
        if (done(messages()))
            return true;
        if (waited.elapsed() >= ms)
            return false;
        QTest::qWait(20);
    }
}

std::vector<Received> Subscriber::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}
