// The logger's options from its command line and its configuration file.
#include "logger/LoggerOptions.h"
#include "plant/WebPassword.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

class Options : public ::testing::Test
{
protected:
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // A password file as an operator would make it with `install -m`.
    QString secretFile(const QString &name, const QByteArray &text, QFile::Permissions mode)
    {
        const QString path = file(name, text);
        EXPECT_TRUE(QFile::setPermissions(path, mode));
        return path;
    }

#ifdef Q_OS_LINUX
    // Reading a password makes this process non-dumpable: as it was for the next test.
    void TearDown() override
    {
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
#endif

    OptionsOutcome read(const QStringList &arguments)
    {
        return readLoggerOptions(arguments, dir.filePath(QStringLiteral("absent.conf")),
                                 [this](const char *name) { return env[name]; });
    }

    QTemporaryDir dir;
    std::map<std::string, QString> env;
};

TEST_F(Options, TheCommandLineWinsOverTheFileAndTheFileOverTheDefaults)
{
    const QString config = file("logger.conf", "# a station in a cabinet\n"
                                               "folder = /srv/gas\n"
                                               "  interval=250  \n"
                                               "\n"
                                               "rotate-size = 10M\n"
                                               "channels = 2\n"
                                               "simulate = sine\n"
                                               "period = 40\n"
                                               "format = XLSX\n");
    const OptionsOutcome got = read({"--config", config, "--interval=10", "--channels", "1,2"});
    ASSERT_TRUE(got.options) << got.error.toStdString();
    const LoggerOptions &o = *got.options;
    EXPECT_EQ(o.folder, "/srv/gas");
    EXPECT_EQ(o.interval, 10);
    EXPECT_EQ(o.rotation.maxBytes, 10 << 20);
    EXPECT_TRUE(o.rotation.atMidnight);
    EXPECT_EQ(o.channels, (std::array<bool, 2>{true, true}));
    EXPECT_EQ(o.simulate, "sine");
    EXPECT_EQ(o.period, 40);
    EXPECT_TRUE(o.workbooks);
    EXPECT_FALSE(read({"--config", config, "--format", "csv"}).options->workbooks);
    EXPECT_EQ(o.configFile, config);
    EXPECT_FALSE(o.publishing.enabled);
    EXPECT_FALSE(o.checksums) << "off unless asked for";
}

// A switch on the command line that takes no value (the next argument stays an option of
// its own), a yes/no key in the file.
TEST_F(Options, ChecksumsAreASwitchOrAKeyOfTheFile)
{
    const OptionsOutcome flag = read({"--checksums", "--folder", "f"});
    ASSERT_TRUE(flag.options) << flag.error.toStdString();
    EXPECT_TRUE(flag.options->checksums);
    EXPECT_EQ(flag.options->folder, "f");

    const QString config = file("sums.conf", "folder = f\nchecksums = yes\n");
    EXPECT_TRUE(read({"--config", config}).options->checksums);
    EXPECT_FALSE(read({"--config", config, "--checksums=no"}).options->checksums);
}

TEST_F(Options, StampsAndHeaderRowFromTheCommandLineOrTheFile)
{
    const LoggerOptions plain = *read({"--folder", "f"}).options;
    EXPECT_EQ(plain.csvForm, CsvForm{});
    const LoggerOptions given = *read({"--folder", "f", "--header", "--stamps", "iso"}).options;
    EXPECT_EQ(given.csvForm, (CsvForm{StampForm::Iso, true}));
    const QString config = file("logger.conf", "folder = f\nstamps = ISO\nheader = yes\n");
    EXPECT_EQ(read({"--config", config}).options->csvForm, (CsvForm{StampForm::Iso, true}));
    EXPECT_EQ(read({"--config", config, "--stamps=desktop", "--header=no"}).options->csvForm,
              CsvForm{});
    EXPECT_TRUE(loggerHelp().contains("--stamps FORM"));
    EXPECT_TRUE(loggerHelp().contains("--header "));
}

TEST_F(Options, StateComesFromTheServiceManagerUnlessGiven)
{
    env["STATE_DIRECTORY"] = "/var/lib/vantrel:/var/lib/other";
    EXPECT_EQ(read({"--folder", "f"}).options->state, "/var/lib/vantrel");
    EXPECT_EQ(read({"--folder", "f", "--state", "/tmp/s"}).options->state, "/tmp/s");
}

TEST_F(Options, ThePublishingKeysAreReadAndThePasswordOnlyFromItsFile)
{
    const QString secret =
        secretFile("secret", "s3cr;et\r\nsecond line\n", QFile::ReadOwner | QFile::WriteOwner);
    const QString config = file("logger.conf", "folder = f\n"
                                               "mqtt-host = broker.example\n"
                                               "mqtt-port = 8883\n"
                                               "mqtt-tls = yes\n"
                                               "mqtt-ca = /etc/ca.pem\n"
                                               "mqtt-user = station7\n"
                                               "mqtt-password-file = " +
                                                   secret.toUtf8() +
                                                   "\n"
                                                   "station = north-7\n"
                                                   "mqtt-keepalive = 40\n");
    const OptionsOutcome got = read({"--config", config});
    ASSERT_TRUE(got.options) << got.error.toStdString();
    const PublishingSetup &p = got.options->publishing;
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.host, "broker.example");
    EXPECT_EQ(p.port, 8883);
    EXPECT_TRUE(p.tls);
    EXPECT_EQ(p.caFile, "/etc/ca.pem");
    EXPECT_EQ(p.user, "station7");
    EXPECT_EQ(p.password, "s3cr;et");
    EXPECT_EQ(p.station, "north-7");
    EXPECT_EQ(p.keepAliveSeconds, 40);
    EXPECT_EQ(
        read({"--config", config, "--mqtt-keepalive", "5"}).options->publishing.keepAliveSeconds,
        5);

    // systemd's credential, where no file is named: the service's alone whatever its mode
    // shows (systemd may grant the service's user its read by an ACL, which the group bits
    // show).
    QDir(dir.path()).mkdir("credentials");
    secretFile("credentials/mqtt-password", "from-systemd\n", QFile::ReadOwner | QFile::ReadGroup);
    env["CREDENTIALS_DIRECTORY"] = dir.filePath("credentials");
    const OptionsOutcome credential =
        read({"--folder", "f", "--mqtt-host", "b", "--station", "s", "--mqtt-user", "u"});
    ASSERT_TRUE(credential.options) << credential.error.toStdString();
    EXPECT_EQ(credential.options->publishing.password, "from-systemd");
    EXPECT_EQ(credential.options->publishing.keepAliveSeconds,
              PublishingSetup::kDefaultKeepAliveSeconds);
    EXPECT_EQ(credential.options->publishing.batchMs, 0);
}

TEST_F(Options, TheBatchWindowIsReadFromTheLineAndTheFileAtItsBounds)
{
    const QString config =
        file("batch.conf", "folder = f\nmqtt-host = b\nstation = s\nmqtt-batch = 250\n");
    const struct
    {
        QStringList args;
        int batchMs;
    } cases[] = {
        {{"--config", config}, 250},
        {{"--config", config, "--mqtt-batch", "0"}, 0},
        {{"--config", config, "--mqtt-batch=10"}, 10},
        {{"--config", config, "--mqtt-batch", " 60000 "}, 60000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const OptionsOutcome got = read(c.args);
        ASSERT_TRUE(got.options) << got.error.toStdString();
        EXPECT_EQ(got.options->publishing.batchMs, c.batchMs);
    }
}

// As ssh does with a key: a password file that group or others may open is not used.
TEST_F(Options, APasswordFileOthersMayOpenIsRefusedAndOneOfTheOwnersIsTaken)
{
    struct Case
    {
        const char *mode;
        QFile::Permissions permissions;
        bool taken;
    };
    using P = QFile::Permission;
    const Case cases[] = {
        {"0600", P::ReadOwner | P::WriteOwner, true},
        {"0400", P::ReadOwner, true},
        {"0644", P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther, false},
        {"0640", P::ReadOwner | P::WriteOwner | P::ReadGroup, false},
        {"0604", P::ReadOwner | P::WriteOwner | P::ReadOther, false},
        {"0620", P::ReadOwner | P::WriteOwner | P::WriteGroup, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const QString secret =
            secretFile(QStringLiteral("secret-") + QLatin1String(c.mode), "pw\n", c.permissions);
        const OptionsOutcome got = read({"--folder", "f", "--mqtt-host", "b", "--station", "s",
                                         "--mqtt-user", "u", "--mqtt-password-file", secret});
        if (c.taken) {
            ASSERT_TRUE(got.options) << got.error.toStdString();
            EXPECT_EQ(got.options->publishing.password, "pw");
#ifdef Q_OS_LINUX
            // Kept out of core dumps, and out of reach of a debugger of the same user.
            EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
            ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
        } else {
            EXPECT_FALSE(got.options);
            EXPECT_EQ(got.error, QStringLiteral("mqtt-password-file: %1: group or others have "
                                                "access (mode %2); chmod 600 %1")
                                     .arg(secret, QLatin1String(c.mode)));
        }
    }
}

// The bytes of a literal, a NUL inside included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

struct Bad
{
    const char *why;
    QStringList arguments;
    QByteArray config; // written to the file given as --config, when not empty
    QString error;     // %1: the configuration file
};

TEST_F(Options, EachMistakeIsOneLineThatNamesTheOptionOrTheFileLineAndKey)
{
    const QString secretless = dir.filePath("no-such-secret");
    const std::vector<Bad> cases{
        {"unknown option",
         {"--folder", "f", "--colour", "red"},
         {},
         "--colour: unknown option (see --help)"},
        {"no folder",
         {"--interval", "10"},
         {},
         "--folder: missing (give --folder DIR, or folder = DIR in the configuration file)"},
        {"no value", {"--folder"}, {}, "--folder: a value is needed"},
        {"not an option", {"folder"}, {}, "folder: not an option (see --help)"},
        {"interval text",
         {"--folder", "f", "--interval", "fast"},
         {},
         "--interval: 'fast' is not a whole number of milliseconds from 1 to 3600000"},
        {"interval 0",
         {"--folder", "f", "--interval=0"},
         {},
         "--interval: '0' is not a whole number of milliseconds from 1 to 3600000"},
        {"size",
         {"--folder", "f", "--rotate-size", "10X"},
         {},
         "--rotate-size: '10X' is not a size in bytes (a whole number, or with k, M or G)"},
        {"size 0",
         {"--folder", "f", "--rotate-size", "0k"},
         {},
         "--rotate-size: '0k' is not a size in bytes (a whole number, or with k, M or G)"},
        {"channels",
         {"--folder", "f", "--channels", "3"},
         {},
         "--channels: '3' is not a list of channels (1, 2 or 1,2)"},
        {"format",
         {"--folder", "f", "--format", "ods"},
         {},
         "--format: 'ods' is not a file form (csv or xlsx)"},
        {"checksums",
         {"--folder", "f", "--checksums=maybe"},
         {},
         "--checksums: 'maybe' is neither yes nor no"},
        {"stamps",
         {"--folder", "f", "--stamps", "excel"},
         {},
         "--stamps: 'excel' is not a stamp form (desktop or iso)"},
        {"stamps in the file",
         {},
         "folder = f\nstamps = utc\n",
         "%1:2: stamps: 'utc' is not a stamp form (desktop or iso)"},
        {"header",
         {"--folder", "f", "--header=perhaps"},
         {},
         "--header: 'perhaps' is neither yes nor no"},
        {"wave",
         {"--folder", "f", "--simulate", "square"},
         {},
         "--simulate: 'square' is none of ramp, sine, file:PATH"},
        {"wave file",
         {"--folder", "f", "--simulate", "file:" + secretless},
         {},
         "--simulate: " + secretless + ": no such file"},
        {"password on the line",
         {"--folder", "f", "--mqtt-password", "x"},
         {},
         "--mqtt-password: a password is never given on the command line; use "
         "--mqtt-password-file"},
        {"port",
         {"--folder", "f", "--mqtt-port", "70000"},
         {},
         "--mqtt-port: '70000' is not a port from 1 to 65535"},
        {"tls",
         {"--folder", "f", "--mqtt-tls", "maybe"},
         {},
         "--mqtt-tls: 'maybe' is neither yes nor no"},
        {"keep-alive below what the client takes",
         {"--folder", "f", "--mqtt-keepalive", "4"},
         {},
         "--mqtt-keepalive: '4' is not a whole number of seconds from 5 to 3600"},
        {"keep-alive over an hour",
         {"--folder", "f", "--mqtt-keepalive=3601"},
         {},
         "--mqtt-keepalive: '3601' is not a whole number of seconds from 5 to 3600"},
        {"keep-alive in the file",
         {},
         "folder = f\nmqtt-keepalive = 15s\n",
         "%1:2: mqtt-keepalive: '15s' is not a whole number of seconds from 5 to 3600"},
        {"batch window below 10 ms",
         {"--folder", "f", "--mqtt-host", "b", "--station", "s", "--mqtt-batch", "9"},
         {},
         "--mqtt-batch: '9' is not 0 or a whole number of ms from 10 to 60000"},
        {"batch window over a minute",
         {"--folder", "f", "--mqtt-host", "b", "--station", "s", "--mqtt-batch=60001"},
         {},
         "--mqtt-batch: '60001' is not 0 or a whole number of ms from 10 to 60000"},
        {"batch window negative",
         {"--folder", "f", "--mqtt-host", "b", "--station", "s", "--mqtt-batch", "-100"},
         {},
         "--mqtt-batch: '-100' is not 0 or a whole number of ms from 10 to 60000"},
        {"batch window in the file",
         {},
         "folder = f\nmqtt-host = b\nstation = s\nmqtt-batch = 100ms\n",
         "%1:4: mqtt-batch: '100ms' is not 0 or a whole number of ms from 10 to 60000"},
        {"batch window without a broker",
         {"--folder", "f", "--mqtt-batch", "100"},
         {},
         "mqtt-batch: needs publishing (give mqtt-host and station)"},
        // A setup's problem names the option that is missing or wrong, not the host.
        {"host without a station",
         {"--folder", "f", "--mqtt-host", "b"},
         {},
         "station: The station name must be 1 to 64 letters, digits, '-', '_' or '.'."},
        {"a blank host",
         {"--folder", "f", "--mqtt-host", " ", "--station", "s"},
         {},
         "mqtt-host: The broker's host is missing."},
        {"TLS without a certificate authority",
         {"--folder", "f", "--mqtt-host", "b", "--station", "s", "--mqtt-tls", "yes"},
         {},
         "mqtt-ca: With TLS, the file of the certificate authority is needed."},
        {"a certificate without its key",
         {"--folder", "f", "--mqtt-host", "b", "--station", "s", "--mqtt-tls", "yes", "--mqtt-ca",
          "ca.crt", "--mqtt-cert", "s.crt"},
         {},
         "mqtt-key: A client certificate needs its key, and a key its certificate."},
        {"secret file",
         {"--folder", "f", "--mqtt-password-file", secretless},
         {},
         "mqtt-password-file: " + secretless + ": No such file or directory"},
        {"config missing",
         {"--config", secretless},
         {},
         "--config: " + secretless + ": No such file or directory"},
        {"unknown key", {}, "folder = f\n# fine\nfoldr = g\n", "%1:3: foldr: unknown key"},
        {"no equals", {}, "folder = f\ninterval 10\n", "%1:2: expected 'key = value'"},
        {"bad value",
         {},
         "\n\nrotate-size = lots\n",
         "%1:3: rotate-size: 'lots' is not a size in bytes (a whole number, or with k, M or G)"},
        {"password in file",
         {},
         "mqtt-password = x\n",
         "%1:1: mqtt-password: a password is never kept here; use mqtt-password-file"},
        {"config in file", {}, "config = other\n", "%1:1: config: unknown key"},
        // A NUL reaches a value only from the file; the command line has none.
        {"NUL in the file's folder",
         {},
         bytes("folder = /srv/ga\0s\n"),
         "%1:1: folder: the path has a control character (0x00) at position 8"},
        {"NUL in the file's password file",
         {},
         bytes("folder = f\nmqtt-password-file = /etc/pw\0.bak\n"),
         "%1:2: mqtt-password-file: the path has a control character (0x00) at position 8"},
        {"a control character in --folder",
         {"--folder", "logs\x01"},
         {},
         "--folder: the path has a control character (0x01) at position 5"},
        {"DEL in --state",
         {"--folder", "f", "--state",
          "st\x7f"
          "ate"},
         {},
         "--state: the path has a control character (0x7f) at position 3"},
        {"a tab inside a path of the file",
         {},
         "folder = f\nmqtt-cert = \tclient\t.pem\t\n",
         "%1:2: mqtt-cert: the path has a control character (0x09) at position 7"},
        {"an escape in --simulate file:",
         {"--folder", "f", "--simulate", "file:a\x1b[2Jb"},
         {},
         "--simulate: the path has a control character (0x1b) at position 7"},
        {"a line end in --config",
         {"--config", "a\nb.conf"},
         {},
         "--config: the path has a control character (0x0a) at position 2"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.why);
        QStringList arguments = c.arguments;
        QString config;
        if (!c.config.isEmpty()) {
            config = file("bad.conf", c.config);
            arguments << "--config" << config;
        }
        const OptionsOutcome got = read(arguments);
        EXPECT_FALSE(got.options);
        EXPECT_EQ(got.error, c.config.isEmpty() ? c.error : c.error.arg(config));
        EXPECT_FALSE(got.error.contains('\n'));
    }
}

TEST_F(Options, TheModbusServerIsOffUntilAPortIsGiven)
{
    struct Case
    {
        const char *why;
        QStringList arguments;
        QByteArray config;
        std::optional<int> port;
        QString bind;
        QString error;
    };
    const std::vector<Case> cases{
        {"off by default", {}, {}, std::nullopt, "127.0.0.1", {}},
        {"a port", {"--modbus-port", "1502"}, {}, 1502, "127.0.0.1", {}},
        {"from the file", {}, "modbus-port = 502\nmodbus-bind = 0.0.0.0\n", 502, "0.0.0.0", {}},
        {"the command line wins",
         {"--modbus-bind=::1", "--modbus-port=65535"},
         "modbus-port = 502\nmodbus-bind = 0.0.0.0\n",
         65535,
         "::1",
         {}},
        {"port 0",
         {"--modbus-port", "0"},
         {},
         {},
         {},
         "--modbus-port: '0' is not a port from 1 to 65535"},
        {"port too high",
         {"--modbus-port", "65536"},
         {},
         {},
         {},
         "--modbus-port: '65536' is not a port from 1 to 65535"},
        {"a name",
         {"--modbus-port", "1502", "--modbus-bind", "plant.local"},
         {},
         {},
         {},
         "--modbus-bind: 'plant.local' is not an IP address"},
        {"bad address in the file",
         {},
         "modbus-bind = 10.0.0.256\n",
         {},
         {},
         "%1:1: modbus-bind: '10.0.0.256' is not an IP address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QStringList arguments = c.arguments;
        arguments << "--folder"
                  << "f";
        QString config;
        if (!c.config.isEmpty()) {
            config = file("modbus.conf", c.config);
            arguments << "--config" << config;
        }
        const OptionsOutcome got = read(arguments);
        EXPECT_EQ(got.error, c.error.contains("%1") ? c.error.arg(config) : c.error);
        if (!c.error.isEmpty())
            continue;
        ASSERT_TRUE(got.options);
        EXPECT_EQ(got.options->modbusPort, c.port);
        EXPECT_EQ(got.options->modbusBind, c.bind);
    }
}

TEST_F(Options, TheWebViewIsOffUntilAPortIsGivenAndTakesNoPlainPassword)
{
    const QString hash = WebPassword::hash(QStringLiteral("pw"), 10);
    const QString cert = file("web.crt", "certificate");
    const QString key = file("web.key", "key");
    struct Case
    {
        const char *why;
        QStringList arguments;
        QByteArray config;
        WebSetup web; // when there is no error
        QString error;
    };
    auto on = [&](auto change) {
        WebSetup w;
        w.enabled = true;
        w.port = 8080;
        change(w);
        return w;
    };
    const std::vector<Case> cases{
        {"off by default", {}, {}, WebSetup{}, {}},
        {"0 is off", {"--web-port", "0"}, {}, WebSetup{}, {}},
        {"a port", {"--web-port", "8080"}, {}, on([](WebSetup &) {}), {}},
        {"all from the file",
         {},
         "web-port = 8080\nweb-bind = ::\nweb-cert = " + cert.toUtf8() +
             "\nweb-key = " + key.toUtf8() + "\nweb-password = " + hash.toUtf8() + "\n",
         on([&](WebSetup &w) {
             w.bind = QStringLiteral("::");
             w.certFile = cert;
             w.keyFile = key;
             w.passwordHash = hash;
         }),
         {}},
        {"the station is publishing's",
         {"--web-port=8080", "--station", "north-7"},
         {},
         on([](WebSetup &w) { w.station = QStringLiteral("north-7"); }),
         {}},
        {"port too high",
         {"--web-port", "65536"},
         {},
         {},
         "--web-port: '65536' is not a port from 1 to 65535 (0: off)"},
        {"a name to bind",
         {"--web-port", "8080", "--web-bind", "plant.local"},
         {},
         {},
         "--web-bind: 'plant.local' is not an IP address"},
        {"a plain password in the file",
         {"--web-port", "8080"},
         "web-password = hunter2\n",
         {},
         "%1:1: web-password: not a password hash (pbkdf2-sha256$...); a password is never "
         "kept here: make its hash with --web-hash-password"},
        {"a plain password on the command line",
         {"--web-port", "8080", "--web-password", "hunter2"},
         {},
         {},
         "--web-password: not a password hash (pbkdf2-sha256$...); a password is never kept "
         "here: make its hash with --web-hash-password"},
        {"a certificate without its key",
         {"--web-port", "8080", "--web-cert", cert},
         {},
         {},
         "web-cert: needs --web-key (TLS takes both)"},
        {"a key without its certificate",
         {"--web-port", "8080", "--web-key", key},
         {},
         {},
         "web-key: needs --web-cert (TLS takes both)"},
        {"a certificate that is not there",
         {"--web-port", "8080", "--web-cert", "/nonexistent.crt", "--web-key", key},
         {},
         {},
         "web-cert: /nonexistent.crt: no such file"},
        {"the web's options without a port",
         {"--web-password", hash},
         {},
         {},
         "web-password: needs --web-port"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QStringList arguments = c.arguments;
        arguments << "--folder"
                  << "f";
        QString config;
        if (!c.config.isEmpty()) {
            config = file("web.conf", c.config);
            arguments << "--config" << config;
        }
        const OptionsOutcome got = read(arguments);
        EXPECT_EQ(got.error, c.error.contains("%1") ? c.error.arg(config) : c.error);
        if (!c.error.isEmpty())
            continue;
        ASSERT_TRUE(got.options);
        EXPECT_TRUE(got.options->web == c.web);
        EXPECT_FALSE(got.options->webHashPassword);
    }
    const OptionsOutcome hashing = read({"--web-hash-password"});
    ASSERT_TRUE(hashing.options) << "needs nothing else";
    EXPECT_TRUE(hashing.options->webHashPassword);
}

TEST(LoggerSize, SuffixesCountInPowersOf1024)
{
    EXPECT_EQ(parseSize("1"), 1);
    EXPECT_EQ(parseSize("64k"), 65536);
    EXPECT_EQ(parseSize("64K"), 65536);
    EXPECT_EQ(parseSize("10M"), 10 << 20);
    EXPECT_EQ(parseSize("2G"), qint64(2) << 30);
    for (const char *bad : {"", "k", "-1", "+5", "1.5M", "1m", "5 k", "1T"})
        EXPECT_FALSE(parseSize(bad)) << bad;
}

// --ha-discovery takes an optional prefix (the next word unless it is an option); the file
// names the prefix. A prefix with a wildcard, an empty level or a '$' first is refused.
TEST_F(Options, HomeAssistantDiscoveryTakesAnOptionalPrefixAndRefusesABadOne)
{
    const QStringList publishing{"--folder", "f", "--mqtt-host", "b", "--station", "s"};
    struct Case
    {
        QStringList arguments;
        QByteArray config; // with a folder, host and station of its own
        QString prefix;    // empty: refused with `error`
        QString error;
    };
    const Case cases[] = {
        {{"--ha-discovery"}, {}, "homeassistant", {}},
        {{"--ha-discovery", "--checksums"}, {}, "homeassistant", {}},
        {{"--ha-discovery", "plant/ha"}, {}, "plant/ha", {}},
        {{"--ha-discovery=hä-ß"}, {}, "hä-ß", {}},
        {{}, "ha-discovery = site ha\n", "site ha", {}},
        {{"--ha-discovery", "ha/+"}, {}, {}, "--ha-discovery: 'ha/+' is not a topic prefix"},
        {{"--ha-discovery", "#"}, {}, {}, "--ha-discovery: '#' is not a topic prefix"},
        {{"--ha-discovery", "ha//x"}, {}, {}, "--ha-discovery: 'ha//x' is not a topic prefix"},
        {{"--ha-discovery", "/ha"}, {}, {}, "--ha-discovery: '/ha' is not a topic prefix"},
        {{"--ha-discovery", "ha/"}, {}, {}, "--ha-discovery: 'ha/' is not a topic prefix"},
        {{"--ha-discovery", "$SYS"}, {}, {}, "--ha-discovery: '$SYS' is not a topic prefix"},
        {{"--ha-discovery="}, {}, {}, "--ha-discovery: '' is not a topic prefix"},
        {{"--ha-discovery", QString(65, u'a')}, {}, {}, "is not a topic prefix"},
        {{}, "ha-discovery =\n", {}, ":4: ha-discovery: '' is not a topic prefix"},
    };
    for (const Case &c : cases) {
        QStringList arguments = c.arguments;
        if (c.config.isEmpty()) {
            arguments = publishing + arguments;
        } else {
            arguments = QStringList{"--config", file("ha.conf", "folder = f\nmqtt-host = b\n"
                                                                "station = s\n" +
                                                                    c.config)} +
                        arguments;
        }
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const OptionsOutcome got = read(arguments);
        if (c.prefix.isEmpty()) {
            EXPECT_FALSE(got.options);
            EXPECT_TRUE(got.error.contains(c.error)) << got.error.toStdString();
            EXPECT_FALSE(got.error.contains(u'\n'));
            continue;
        }
        ASSERT_TRUE(got.options) << got.error.toStdString();
        EXPECT_TRUE(got.options->publishing.haDiscovery);
        EXPECT_EQ(got.options->publishing.haPrefix, c.prefix);
    }
    const OptionsOutcome without = read(publishing);
    ASSERT_TRUE(without.options);
    EXPECT_FALSE(without.options->publishing.haDiscovery);
    const OptionsOutcome noBroker = read({"--folder", "f", "--ha-discovery"});
    EXPECT_FALSE(noBroker.options);
    EXPECT_EQ(noBroker.error, "ha-discovery: needs publishing (give mqtt-host and station)");
}

} // namespace
