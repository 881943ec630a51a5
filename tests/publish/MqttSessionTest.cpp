// The connection to the broker on its own, against a real broker (or none): how long it
// waits before it tries again, what it tells meanwhile, the status a subscriber sees when
// the station's connection dies, and the acknowledgements past the wrap of the message ids.
// The retry waits are shortened; their sequence is the program's.
#include "core/MqttSession.h"
#include "PublishRig.h"
#include "support/Broker.h"
#include "support/ChannelStream.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <set>
#include <vector>

namespace {

using Connection = PublishingState::Connection;

// The topic follows from the station that setupFor() sets, "site-7", and the tests set no prefix
// of their own, so "vantrel" has to be what a fresh PublishingSetup gives.
const QByteArray kStatus = "vantrel/site-7/status";

// One stateChanged as watch() recorded it. The tests read the sequence of these, so an extra or a
// missing one shifts their indices.
struct Told
{
    Connection connection;
    QString problem;
    int retryInMs; // as the session had it when it told
};

// Runs openssl in `folder`; false (with its output) when it fails.
bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // openssl writes its errors to stderr; merged, they are in the readAll() of the failure
    // message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    // The exit status and code mean something only once the process has finished, so the wait
    // comes first. It is also false when the program cannot be started or takes more than 30 s.
    const bool ok =
        p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // ADD_FAILURE records and goes on; the false that is returned ends the && chain of
    // makeBrokerCertificates(), and the test stops at its own assertion.
    if (!ok)
        ADD_FAILURE() << "openssl " << arguments.join(u' ').toStdString() << ": "
                      << p.readAll().toStdString();
    return ok;
}

// Replaces a file that is there. An empty text counts as written, since 0 bytes equal its size:
// that is how the empty index.txt is made.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Server certificates that a station must not accept, each for its own reason, beside one it
// must: in `folder`, <name>.crt and <name>.key, and the authorities ca.crt and other-ca.crt.
bool makeBrokerCertificates(const QString &folder)
{
    // Put after the arguments of each `req`, so that each certificate gets a new P-256 key of its
    // own.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256")};
    // A self-signed authority. -nodes leaves the key without a passphrase, as nobody is there to
    // type one. The subject is the name itself, so "ca" and "other-ca" differ in it, and a station
    // that has only other-ca finds no issuer for what ca signed.
    const auto authority = [&](const QString &name) {
        return openssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509"),
                                           QStringLiteral("-nodes"), QStringLiteral("-days"),
                                           QStringLiteral("2"), QStringLiteral("-subj"),
                                           QStringLiteral("/CN=") + name, QStringLiteral("-keyout"),
                                           name + QStringLiteral(".key"), QStringLiteral("-out"),
                                           name + QStringLiteral(".crt")} +
                                   ec);
    };
    // Key and request for a server certificate. The subject is the same for all; what tells them
    // apart is added at signing: the alternative names, the dates and the authority.
    const auto request = [&](const QString &name) {
        return openssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-new"),
                                           QStringLiteral("-nodes"), QStringLiteral("-subj"),
                                           QStringLiteral("/CN=broker"), QStringLiteral("-keyout"),
                                           name + QStringLiteral(".key"), QStringLiteral("-out"),
                                           name + QStringLiteral(".csr")} +
                                   ec);
    };
    // Covers both hosts that the cases connect to, so a certificate with these names is never
    // turned down for its name.
    const QByteArray here = "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const QByteArray elsewhere = "subjectAltName=DNS:elsewhere.example\n";
    // `openssl ca` alone sets dates in the past.
    const QByteArray caConfig = "[ca]\ndefault_ca = test\n"
                                "[test]\ndatabase = index.txt\nnew_certs_dir = .\n"
                                "serial = serial\ndefault_md = sha256\npolicy = any\n"
                                "[any]\ncommonName = supplied\n";
    // Signs <name>.csr with ca, for two days from now. The alternative names go through an
    // extension file because `x509 -req` takes them from there, not from the request's subject.
    const auto sign = [&](const QString &name, const QByteArray &names) {
        return writeText(folder + u'/' + name + QStringLiteral(".ext"), names) &&
               openssl(folder,
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        name + QStringLiteral(".csr"), QStringLiteral("-CA"),
                        QStringLiteral("ca.crt"), QStringLiteral("-CAkey"),
                        QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        name + QStringLiteral(".ext"), QStringLiteral("-out"),
                        name + QStringLiteral(".crt")});
    };
    // The order matters: an authority before what it signs, a request before its signing, and
    // index.txt and serial before `openssl ca`, which reads both. The first step that fails ends
    // the chain. "expired" has the right names and authority and was valid for one day in January
    // 2020; "self" has the right names and dates but is its own issuer. So each has one thing
    // wrong.
    return authority(QStringLiteral("ca")) && authority(QStringLiteral("other-ca")) &&
           request(QStringLiteral("good")) && sign(QStringLiteral("good"), here) &&
           request(QStringLiteral("elsewhere")) && sign(QStringLiteral("elsewhere"), elsewhere) &&
           request(QStringLiteral("expired")) &&
           writeText(folder + QStringLiteral("/expired.ext"), here) &&
           writeText(folder + QStringLiteral("/ca.cnf"), caConfig) &&
           writeText(folder + QStringLiteral("/index.txt"), {}) &&
           writeText(folder + QStringLiteral("/serial"), "01\n") &&
           openssl(folder,
                   {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"),
                    QStringLiteral("ca.cnf"), QStringLiteral("-cert"), QStringLiteral("ca.crt"),
                    QStringLiteral("-keyfile"), QStringLiteral("ca.key"),
                    QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"),
                    QStringLiteral("-enddate"), QStringLiteral("20200102000000Z"),
                    QStringLiteral("-extfile"), QStringLiteral("expired.ext"),
                    QStringLiteral("-in"), QStringLiteral("expired.csr"), QStringLiteral("-out"),
                    QStringLiteral("expired.crt")}) &&
           writeText(folder + QStringLiteral("/self.ext"), here) &&
           openssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509"),
                                       QStringLiteral("-nodes"), QStringLiteral("-days"),
                                       QStringLiteral("2"), QStringLiteral("-subj"),
                                       QStringLiteral("/CN=broker"), QStringLiteral("-addext"),
                                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                                       QStringLiteral("-keyout"), QStringLiteral("self.key"),
                                       QStringLiteral("-out"), QStringLiteral("self.crt")} +
                               ec);
}

// A TLS listener with this certificate on 127.0.0.1 and, where the machine has it, on ::1:
// "localhost" may be either.
QStringList tlsListeners(const QString &certs, const QString &name)
{
    QStringList lines;
    // Only a probe: if ::1 can be listened on, the machine has it. Port 0 takes any free port, and
    // the probe closes when the function returns.
    QTcpServer v6;
    QStringList addresses{QStringLiteral("127.0.0.1")};
    if (v6.listen(QHostAddress::LocalHostIPv6, 0))
        addresses << QStringLiteral("::1");
    for (const QString &address : addresses) {
        // In mosquitto's configuration certfile and keyfile belong to the listener line before
        // them, so they are repeated for each address and must stay in this order.
        lines << QStringLiteral("listener PORT ") + address
              << QStringLiteral("certfile %1/%2.crt").arg(certs, name)
              << QStringLiteral("keyfile %1/%2.key").arg(certs, name);
    }
    return lines;
}

// Each test gets a new fixture, and so an empty folder and an empty `told`. The sessions are
// locals of the test bodies and go before `told`, which their signals write to.
class MqttSessionTest : public ::testing::Test
{
protected:
    // 20 ms doubled up to 160 ms unreachable, 1280 ms refused: the program's 500 ms, 8 s and
    // 60 s in their proportions.
    static constexpr MqttSession::Timing kQuick{.connectTimeoutMs = 5000,
                                                .firstRetryMs = 20,
                                                .lastRetryMs = 160,
                                                .lastRefusedRetryMs = 1280};

    // A skip in SetUp() keeps the test body from running, also for the test that never needs the
    // broker.
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
    }

    // A plain login without user, password or TLS; the tests add what they need. The host is an
    // address, so the exact problem texts can be built from it.
    static PublishingSetup setupFor(int port)
    {
        PublishingSetup setup;
        setup.enabled = true;
        setup.host = QStringLiteral("127.0.0.1");
        setup.port = port;
        setup.station = QStringLiteral("site-7");
        return setup;
    }

    // To be called before start(), which already tells something before it returns. Everything
    // told is kept in order, repeats included.
    void watch(MqttSession &session)
    {
        // Without a context object the lambda runs directly inside the signal, so retryInMs() is
        // read at the moment of telling and not after a later change.
        QObject::connect(&session, &MqttSession::stateChanged,
                         [this, &session](Connection connection, const QString &problem) {
                             told.push_back({connection, problem, session.retryInMs()});
                         });
    }

    static bool waitUntil(const std::function<bool()> &done, int ms)
    {
        return PublishRig::waitUntil(done, ms);
    }

    // Holds the brokers' folders, the certificates and the password file, and removes them with
    // the fixture.
    QTemporaryDir dir;
    std::vector<Told> told;
};

TEST_F(MqttSessionTest, AnUnreachableBrokerIsTriedAgainAfterDoublingWaitsThatStartOverOnceReached)
{
    Broker broker(dir.filePath(QStringLiteral("broker"))); // not started: its port refuses
    MqttSession session(100, kQuick);
    watch(session);
    session.start(setupFor(broker.port()));
    // Seven entries are the first Connecting, told before any try has failed, and then six failed
    // tries, which give the six waits compared below.
    ASSERT_TRUE(waitUntil([&] { return told.size() >= 7; }, 10000));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    ASSERT_TRUE(waitUntil([&] { return told.back().connection == Connection::Connected; }, 10000))
        << qPrintable(told.back().problem);

    EXPECT_EQ(told.front().connection, Connection::Connecting);
    EXPECT_EQ(told.front().problem, QString());
    const QString unreachable =
        QStringLiteral("The broker at 127.0.0.1:%1 cannot be reached: Connection refused")
            .arg(broker.port());
    std::vector<int> waits;
    // Leaves out the first entry, which has no problem yet, and the last, which is Connected. With
    // nine entries, i runs from 1 to 7.
    for (std::size_t i = 1; i + 1 < told.size(); ++i) {
        EXPECT_EQ(told[i].connection, Connection::Connecting) << i;
        EXPECT_EQ(told[i].problem, unreachable) << i;
        waits.push_back(told[i].retryInMs);
    }
    // At least six, not exactly: more tries may fail while the broker is starting.
    ASSERT_GE(waits.size(), 6u);
    // Each wait is twice the one before, 20, 40, 80, 160, until 320 would pass lastRetryMs; from
    // there it stays at 160.
    EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 6),
              std::vector<int>({20, 40, 80, 160, 160, 160}));
    EXPECT_EQ(told.back().problem, QString());
    EXPECT_EQ(told.back().retryInMs, 0);

    // Lost: the waits start over from the first, and go on doubling.
    const std::size_t connectedAt = told.size();
    // told[connectedAt] will be the first entry after the connection, that is the loss itself, and
    // the one after it the first try that failed again.
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return told.size() >= connectedAt + 2; }, 10000));
    // A reference into the vector, good only as long as nothing more is told; no wait follows in
    // this test that could let it grow.
    const Told &lost = told[connectedAt];
    EXPECT_EQ(lost.connection, Connection::Connecting);
    // Only the beginning is compared: how the lost connection is described after the colon is not
    // fixed here.
    EXPECT_TRUE(lost.problem.startsWith(
        QStringLiteral("The connection to 127.0.0.1:%1 was lost: ").arg(broker.port())))
        << qPrintable(lost.problem);
    // The wait had grown to 160 before the connection, so 20 here shows that reaching the broker
    // set it back.
    EXPECT_EQ(lost.retryInMs, 20);
    EXPECT_EQ(told[connectedAt + 1].problem, unreachable);
    EXPECT_EQ(told[connectedAt + 1].retryInMs, 40);
}

TEST_F(MqttSessionTest, ARefusedLoginWaitsUpToTheLongerCeilingAndStaysRefusedWhenTheBrokerGoes)
{
    const QString passwords = dir.filePath(QStringLiteral("passwords"));
    QProcess mkpasswd;
    // -c makes the file anew and -b takes the password from the command line, so nothing is
    // prompted for.
    mkpasswd.start(QStringLiteral("mosquitto_passwd"),
                   {QStringLiteral("-c"), QStringLiteral("-b"), passwords,
                    QStringLiteral("station"), QStringLiteral("s3cret")});
    ASSERT_TRUE(mkpasswd.waitForFinished(10000) && mkpasswd.exitCode() == 0)
        << mkpasswd.readAllStandardError().constData();
    Broker broker(
        dir.filePath(QStringLiteral("broker")),
        {QStringLiteral("allow_anonymous false"), QStringLiteral("password_file ") + passwords});
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());

    MqttSession session(100, kQuick);
    watch(session);
    PublishingSetup setup = setupFor(broker.port());
    setup.user = QStringLiteral("station");
    setup.password = QStringLiteral("wrong");
    session.start(setup);
    // Ten entries are Connecting and nine refusals. Eight waits lie between the refusals: 20 + 40
    // + 80 + 160 + 320 + 640 + 1280 + 1280 = 3820 ms, well within the limit.
    ASSERT_TRUE(waitUntil([&] { return told.size() >= 10; }, 20000));
    const QString refused =
        QStringLiteral("The broker refused the connection: not authorised (the user name, the "
                       "password or the certificate).");
    std::vector<int> waits;
    // With no entry left out, this also checks that the state does not fall back to Connecting
    // between two refused tries.
    for (std::size_t i = 1; i < 10; ++i) {
        EXPECT_EQ(told[i].connection, Connection::Refused) << i;
        EXPECT_EQ(told[i].problem, refused) << i;
        waits.push_back(told[i].retryInMs);
    }
    // Doubling goes past the 160 of an unreachable broker, up to lastRefusedRetryMs.
    EXPECT_EQ(waits, std::vector<int>({20, 40, 80, 160, 320, 640, 1280, 1280, 1280}));
    // A refusal does not end the session: it still runs with this setup and keeps trying, until
    // stop().
    EXPECT_TRUE(session.runsWith(setup));

    // Gone: the operator is still told that the login was refused, with why it is not reached.
    const std::size_t before = told.size();
    broker.stop();
    // The next entry may take up to the full 1280 ms wait, since the broker's going is noticed
    // only at the next try.
    ASSERT_TRUE(waitUntil([&] { return told.size() > before; }, 10000));
    EXPECT_EQ(told[before].connection, Connection::Refused);
    EXPECT_EQ(told[before].problem,
              QStringLiteral("The broker at 127.0.0.1:%1 cannot be reached: Connection refused")
                  .arg(broker.port()));

    session.stop();
    EXPECT_FALSE(session.runsWith(setup));
    EXPECT_EQ(session.retryInMs(), 0);
}

// Each certificate the station must not accept says why, in OpenSSL's words; a good one, by
// address and by name, connects.
TEST_F(MqttSessionTest, EachRefusedBrokerCertificateSaysWhy)
{
    const QString certs = dir.filePath(QStringLiteral("certs"));
    ASSERT_TRUE(QDir().mkpath(certs));
    ASSERT_TRUE(makeBrokerCertificates(certs));
    // `served` names the broker's certificate, `authority` the CA file given to the station, and
    // `host` what the station connects to and checks the certificate against.
    struct Case
    {
        const char *served;
        const char *authority;
        const char *host;
        const char *reason; // empty: connects
    };
    const Case cases[] = {
        {"good", "other-ca", "127.0.0.1", "unable to get local issuer certificate"},
        {"expired", "ca", "127.0.0.1", "certificate has expired"},
        {"self", "ca", "127.0.0.1", "self-signed certificate"},
        {"elsewhere", "ca", "localhost", "hostname mismatch"},
        {"elsewhere", "ca", "127.0.0.1", "IP address mismatch"},
        {"good", "ca", "127.0.0.1", ""},
        {"good", "ca", "localhost", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.served) + " with " + c.authority + " at " + c.host);
        Broker broker(dir.filePath(QStringLiteral("broker-%1-%2").arg(c.served, c.host)),
                      tlsListeners(certs, QLatin1String(c.served)));
        ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
        // `told` is shared by all the rows; without this, verdict() would find the outcome of the
        // row before.
        told.clear();
        // Declared after the broker, so it goes first at the end of each row and tells nothing
        // into the next.
        MqttSession session(100, kQuick);
        watch(session);
        PublishingSetup setup = setupFor(broker.port());
        setup.host = QLatin1String(c.host);
        setup.tls = true;
        setup.caFile = certs + u'/' + QLatin1String(c.authority) + QStringLiteral(".crt");
        session.start(setup);
        // A busy machine may let a try time out first: what counts is the first verdict.
        const auto verdict = [&]() -> const Told * {
            for (const Told &s : told)
                if (s.connection == Connection::Connected || s.connection == Connection::Refused)
                    return &s;
            return nullptr;
        };
        ASSERT_TRUE(waitUntil([&] { return verdict() != nullptr; }, 60000))
            << qPrintable(told.empty() ? QString() : told.back().problem);
        // Copied, because the pointer leads into `told`, whose elements move when it grows.
        const Told first = *verdict();
        if (*c.reason == 0) {
            EXPECT_EQ(first.connection, Connection::Connected) << qPrintable(first.problem);
            continue;
        }
        EXPECT_EQ(first.connection, Connection::Refused);
        EXPECT_EQ(first.problem,
                  QStringLiteral("The broker's certificate at %1:%2 was not accepted: %3.")
                      .arg(QLatin1String(c.host))
                      .arg(broker.port())
                      .arg(QLatin1String(c.reason)));
    }
}

// Told before any connection is tried, naming the file and the system's reason.
TEST_F(MqttSessionTest, ATlsFileThatCannotBeReadIsNamed)
{
    const QString certs = dir.filePath(QStringLiteral("certs"));
    ASSERT_TRUE(QDir().mkpath(certs));
    ASSERT_TRUE(makeCertificates(certs));
    // Even its folder does not exist, so opening it must fail with "No such file or directory".
    const QString missing = dir.filePath(QStringLiteral("nowhere/file.pem"));
    struct Case
    {
        // Each row has one bad path, and the rows about the client files come with a good CA file,
        // so that the CA is not what is complained of. %1 stands for the bad path.
        QString ca, cert, key;
        QString problem;
    };
    const Case cases[] = {
        {missing,
         {},
         {},
         QStringLiteral("The CA file %1 cannot be read: No such file or directory")},
        {certs + QStringLiteral("/ca.crt"), missing, certs + QStringLiteral("/client.key"),
         QStringLiteral("The client certificate %1 cannot be read: No such file or directory")},
        {certs + QStringLiteral("/ca.crt"), certs + QStringLiteral("/client.crt"), missing,
         QStringLiteral("The client key %1 cannot be read: No such file or directory")},
        // A folder of authorities is no CA file (Qt's words: open(2) takes a folder).
        {certs,
         {},
         {},
         QStringLiteral("The CA file %1 cannot be read: file to open is a directory")},
    };
    for (const Case &c : cases) {
        told.clear();
        MqttSession session(100, kQuick);
        watch(session);
        // No broker is started, as the refusal must come before any connection.
        PublishingSetup setup = setupFor(freePort());
        setup.tls = true;
        setup.caFile = c.ca;
        setup.certFile = c.cert;
        setup.keyFile = c.key;
        session.start(setup);
        // Checked straight after start() with no wait between: both the Connecting and the refusal
        // must have been told before start() returned.
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[1].connection, Connection::Refused);
        const QString named = c.ca == certs ? certs : missing;
        EXPECT_EQ(told[1].problem, c.problem.arg(named));
    }
}

// Between the station and the broker, so that a test can cut the line without either of them
// closing the connection.
class Cable
{
public:
    // Takes any free port and pairs each station that connects with a new connection to the
    // broker, passing the bytes on unchanged both ways. It works only while the test lets events
    // run.
    explicit Cable(int brokerPort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, brokerPort] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *station = m_server.nextPendingConnection()) {
                // The broker's end is a child of the station's, which belongs to m_server, so both
                // are deleted with the cable; m_ends only points at them.
                auto *broker = new QTcpSocket(station);
                // This does not wait for the connection. What the station sends meanwhile stays in
                // the socket's write buffer and goes out once connected.
                broker->connectToHost(QHostAddress::LocalHost, quint16(brokerPort));
                QObject::connect(station, &QTcpSocket::readyRead,
                                 [station, broker] { broker->write(station->readAll()); });
                QObject::connect(broker, &QTcpSocket::readyRead,
                                 [station, broker] { station->write(broker->readAll()); });
                m_ends.push_back(station);
                m_ends.push_back(broker);
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    // Both ends reset at once, and no new connection taken.
    void cut()
    {
        // Closed first, so that the session's next try finds no way through. If it did, it could
        // be "online" again before the test has seen "offline".
        m_server.close();
        // No MQTT DISCONNECT reaches the broker this way. That is what makes it publish the will
        // that the station left at connect.
        for (QTcpSocket *end : m_ends)
            end->abort();
    }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket *> m_ends;
};

TEST_F(MqttSessionTest, WhileConnectedTheStatusIsOnlineAndADeadConnectionLeavesItOffline)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Cable cable(broker.port());
    MqttSession session(100, kQuick);
    watch(session);
    session.start(setupFor(cable.port()));
    // told.back() needs an entry to be there already; start() has told Connecting by the time it
    // returns.
    ASSERT_TRUE(waitUntil([&] { return told.back().connection == Connection::Connected; }, 10000))
        << qPrintable(told.back().problem);
    // MQTT 3.1.1 (p2), a clean session (c1), the keep-alive.
    EXPECT_TRUE(broker.log().contains(QStringLiteral("as vantrel-site-7-")));
    EXPECT_TRUE(broker.log().contains(
        QStringLiteral("(p2, c1, k%1)").arg(PublishingSetup::kDefaultKeepAliveSeconds)))
        << qPrintable(broker.log());

    // Picks the messages on the status topic, in the order they came, whatever else the subscriber
    // has received.
    const auto status = [](const std::vector<Received> &m) {
        std::vector<Received> out;
        std::copy_if(m.begin(), m.end(), std::back_inserter(out),
                     [](const Received &r) { return r.topic == kStatus; });
        return out;
    };
    // A subscriber that comes now finds "online" kept by the broker.
    Subscriber later(broker.port());
    ASSERT_TRUE(later.waitFor([&](const auto &m) { return !status(m).empty(); }, 10000));
    EXPECT_EQ(status(later.messages()).front().payload, "online");
    // A broker sets this flag on a stored message that it sends because of a new subscription, so
    // it shows that "online" was kept and not just published at this moment.
    EXPECT_TRUE(status(later.messages()).front().retained);

    // No clean stop: the broker says "offline" for the station, and keeps it.
    cable.cut();
    // Two status messages: the stored "online" and then the live "offline".
    ASSERT_TRUE(later.waitFor([&](const auto &m) { return status(m).size() >= 2; }, 10000))
        << qPrintable(broker.log());
    EXPECT_EQ(status(later.messages()).back().payload, "offline");
    ASSERT_TRUE(waitUntil([&] { return told.back().connection == Connection::Connecting; }, 10000));
    // To a subscriber already there, "offline" comes as a live message without the retained flag.
    // Only a new one can show that the broker has stored it in place of "online".
    Subscriber afterwards(broker.port());
    ASSERT_TRUE(afterwards.waitFor([&](const auto &m) { return !status(m).empty(); }, 10000));
    EXPECT_EQ(status(afterwards.messages()).front().payload, "offline");
    EXPECT_TRUE(status(afterwards.messages()).front().retained);
}

// The client's message ids go round after 65535; "online" took one of them at connect, and
// the message that gets it again later is the owner's like any other.
TEST_F(MqttSessionTest, EveryMessageIsAcknowledgedPastTheWrapOfTheMessageIds)
{
    Broker broker(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    constexpr int kWindow = 100;
    // More than the 65535 ids there are, so at least 70000 - 65535 = 4465 messages get an id that
    // was used before.
    constexpr int kMessages = 70000;
    MqttSession session(kWindow, kQuick);
    // The ids published and not yet acknowledged. An id may come again, but only after it has left
    // this set.
    std::set<int> waiting;
    int sent = 0;
    int acknowledged = 0;
    // Acknowledgements of ids this test is not waiting for, such as that of "online" if the
    // session passed it on, or a second one for the same message.
    int strangers = 0;
    QObject::connect(&session, &MqttSession::acknowledged, [&](int mid) {
        if (waiting.erase(mid) == 1)
            ++acknowledged;
        else
            ++strangers;
    });
    QObject::connect(&session, &MqttSession::readyToSend, [&] {
        // Fills the window up to 100 unacknowledged messages and leaves the rest for the next
        // readyToSend.
        while (sent < kMessages && waiting.size() < std::size_t(kWindow)) {
            const int mid = session.publish("vantrel/site-7/test", QByteArray::number(sent));
            // An ASSERT in a lambda leaves only the lambda, not the test; `sent` then stays behind
            // and the checks at the end show it.
            ASSERT_GT(mid, 0);
            ASSERT_TRUE(waiting.insert(mid).second) << "mid " << mid << " twice in flight";
            // Counted only after both checks, so `sent` is the number of messages that got an id
            // of their own.
            ++sent;
        }
    });
    session.start(setupFor(broker.port()));
    // A message whose acknowledgement is lost stays waiting for good; the rest go on.
    waitUntil([&] { return acknowledged == kMessages; }, 60000);
    // The result of the wait above is not asserted, so after a timeout these three still run and
    // tell how far it came: not all sent, some never acknowledged, or some acknowledged that were
    // not waiting.
    EXPECT_EQ(sent, kMessages);
    EXPECT_EQ(acknowledged, kMessages) << waiting.size() << " still waiting";
    EXPECT_EQ(strangers, 0);
}

} // namespace
