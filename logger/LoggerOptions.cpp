#include "logger/LoggerOptions.h"

#include "logger/SecretFile.h"
#include "plant/WebPassword.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <map>

namespace {

constexpr int kMaxInterval = 3600 * 1000;

// The keys of the file and the options of the command line that take a value.
const QStringList &valueKeys()
{
    static const QStringList keys{
        QStringLiteral("folder"),
        QStringLiteral("interval"),
        QStringLiteral("simulate"),
        QStringLiteral("period"),
        QStringLiteral("rotate-size"),
        QStringLiteral("channels"),
        QStringLiteral("format"),
        QStringLiteral("state"),
        QStringLiteral("mqtt-host"),
        QStringLiteral("mqtt-port"),
        QStringLiteral("mqtt-tls"),
        QStringLiteral("mqtt-ca"),
        QStringLiteral("mqtt-cert"),
        QStringLiteral("mqtt-key"),
        QStringLiteral("mqtt-user"),
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("station"),
        QStringLiteral("mqtt-keepalive"),
        QStringLiteral("mqtt-batch"),
        QStringLiteral("checksums"),
        QStringLiteral("stamps"),
        QStringLiteral("header"),
        QStringLiteral("ha-discovery"),
        QStringLiteral("modbus-port"),
        QStringLiteral("modbus-bind"),
        // The historian's.
        QStringLiteral("influx-url"),
        QStringLiteral("influx-db"),
        QStringLiteral("influx-org"),
        QStringLiteral("influx-bucket"),
        QStringLiteral("influx-token-file"),
        QStringLiteral("influx-measurement"),
        // The Sparkplug node's; sparkplug-group is the file's name of --sparkplug.
        QStringLiteral("sparkplug"),
        QStringLiteral("sparkplug-group"),
        QStringLiteral("sparkplug-host"),
        // The web view's.
        QStringLiteral("web-port"),
        QStringLiteral("web-bind"),
        QStringLiteral("web-cert"),
        QStringLiteral("web-key"),
        QStringLiteral("web-password"),
    };
    return keys;
}

std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<bool> truth(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == u"yes" || t == u"true" || t == u"on" || t == u"1")
        return true;
    if (t == u"no" || t == u"false" || t == u"off" || t == u"0")
        return false;
    return std::nullopt;
}

std::optional<std::array<bool, 2>> channelList(const QString &text)
{
    std::array<bool, 2> chosen{false, false};
    for (const QString &part : text.split(QLatin1Char(','))) {
        const std::optional<int> n = wholeNumber(part, 1, 2);
        if (!n)
            return std::nullopt;
        chosen[std::size_t(*n - 1)] = true;
    }
    return chosen;
}

// A NUL ends a path for the system, so that what is used is not what was given (the file
// reader keeps one); the other control characters are typing mistakes that a terminal or a
// log would hide. Empty when there is none.
QString controlCharacterIn(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c < 0x20 || c == 0x7f)
            return QStringLiteral("the path has a control character (0x%1) at position %2")
                .arg(int(c), 2, 16, QLatin1Char('0'))
                .arg(i + 1);
    }
    return {};
}

bool isPath(const QString &key, const QString &value)
{
    static const QStringList paths{
        QStringLiteral("folder"),
        QStringLiteral("state"),
        QStringLiteral("mqtt-ca"),
        QStringLiteral("mqtt-cert"),
        QStringLiteral("mqtt-key"),
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("influx-token-file"),
    };
    return paths.contains(key) || (key == u"simulate" && value.startsWith(QLatin1String("file:")));
}

// Empty when `value` suits `key` (and is taken into `options`), else what is wrong with it.
QString apply(LoggerOptions &options, const QString &key, const QString &value)
{
    if (isPath(key, value)) {
        if (QString problem = controlCharacterIn(value); !problem.isEmpty())
            return problem;
    }
    auto quoted = [&] { return QLatin1Char('\'') + value + QLatin1Char('\''); };
    if (key == u"folder" || key == u"state") {
        if (value.isEmpty())
            return QStringLiteral("a folder is needed");
        (key == u"folder" ? options.folder : options.state) = value;
    } else if (key == u"interval") {
        const std::optional<int> ms = wholeNumber(value, 1, kMaxInterval);
        if (!ms)
            return quoted() + QStringLiteral(" is not a whole number of milliseconds from 1 to ") +
                   QString::number(kMaxInterval);
        options.interval = *ms;
    } else if (key == u"simulate") {
        const bool file = value.startsWith(QLatin1String("file:")) && value.size() > 5;
        if (value != u"ramp" && value != u"sine" && !file)
            return quoted() + QStringLiteral(" is none of ramp, sine, file:PATH");
        options.simulate = value;
    } else if (key == u"period") {
        const std::optional<int> ticks = wholeNumber(value, 2, 1000000);
        if (!ticks)
            return quoted() + QStringLiteral(" is not a whole number of ticks from 2 to 1000000");
        options.period = *ticks;
    } else if (key == u"rotate-size") {
        const std::optional<qint64> bytes = parseSize(value);
        if (!bytes)
            return quoted() +
                   QStringLiteral(" is not a size in bytes (a whole number, or with k, M or G)");
        options.rotation.maxBytes = *bytes;
    } else if (key == u"format") {
        const QString form = value.trimmed().toLower();
        if (form != u"csv" && form != u"xlsx")
            return quoted() + QStringLiteral(" is not a file form (csv or xlsx)");
        options.workbooks = form == u"xlsx";
    } else if (key == u"stamps") {
        const QString form = value.trimmed().toLower();
        if (form != u"desktop" && form != u"iso")
            return quoted() + QStringLiteral(" is not a stamp form (desktop or iso)");
        options.csvForm.stamps = form == u"iso" ? StampForm::Iso : StampForm::Desktop;
    } else if (key == u"header") {
        const std::optional<bool> header = truth(value);
        if (!header)
            return quoted() + QStringLiteral(" is neither yes nor no");
        options.csvForm.header = *header;
    } else if (key == u"channels") {
        const auto chosen = channelList(value);
        if (!chosen)
            return quoted() + QStringLiteral(" is not a list of channels (1, 2 or 1,2)");
        options.channels = *chosen;
    } else if (key == u"checksums") {
        const std::optional<bool> on = truth(value);
        if (!on)
            return quoted() + QStringLiteral(" is neither yes nor no");
        options.checksums = *on;
    } else if (key == u"mqtt-host") {
        options.publishing.host = value;
    } else if (key == u"mqtt-port") {
        const std::optional<int> port = wholeNumber(value, 1, 65535);
        if (!port)
            return quoted() + QStringLiteral(" is not a port from 1 to 65535");
        options.publishing.port = *port;
    } else if (key == u"mqtt-tls") {
        const std::optional<bool> tls = truth(value);
        if (!tls)
            return quoted() + QStringLiteral(" is neither yes nor no");
        options.publishing.tls = *tls;
    } else if (key == u"mqtt-ca") {
        options.publishing.caFile = value;
    } else if (key == u"mqtt-cert") {
        options.publishing.certFile = value;
    } else if (key == u"mqtt-key") {
        options.publishing.keyFile = value;
    } else if (key == u"mqtt-user") {
        options.publishing.user = value;
    } else if (key == u"mqtt-password-file") {
        options.passwordFile = value;
    } else if (key == u"ha-discovery") {
        if (!isDiscoveryPrefix(value))
            return quoted() + QStringLiteral(" is not a topic prefix (levels of 1 to 64 "
                                             "characters, no '+', '#' or empty level, not "
                                             "beginning with '$')");
        options.publishing.haDiscovery = true;
        options.publishing.haPrefix = value;
    } else if (key == u"station") {
        options.publishing.station = value;
    } else if (key == u"mqtt-keepalive") {
        const std::optional<int> seconds = wholeNumber(value, PublishingSetup::kMinKeepAliveSeconds,
                                                       PublishingSetup::kMaxKeepAliveSeconds);
        if (!seconds)
            return quoted() + QStringLiteral(" is not a whole number of seconds from %1 to %2")
                                  .arg(PublishingSetup::kMinKeepAliveSeconds)
                                  .arg(PublishingSetup::kMaxKeepAliveSeconds);
        options.publishing.keepAliveSeconds = *seconds;
    } else if (key == u"mqtt-batch") {
        const std::optional<int> ms = wholeNumber(value, 0, PublishingSetup::kMaxBatchMs);
        if (!ms || !isBatchWindow(*ms))
            return quoted() + QStringLiteral(" is not 0 or a whole number of ms from %1 to %2")
                                  .arg(PublishingSetup::kMinBatchMs)
                                  .arg(PublishingSetup::kMaxBatchMs);
        options.publishing.batchMs = *ms;
    } else if (key == u"modbus-port") {
        const std::optional<int> port = wholeNumber(value, 1, 65535);
        if (!port)
            return quoted() + QStringLiteral(" is not a port from 1 to 65535");
        options.modbusPort = *port;
    } else if (key == u"modbus-bind") {
        if (QHostAddress address; !address.setAddress(value.trimmed()))
            return quoted() + QStringLiteral(" is not an IP address");
        options.modbusBind = value.trimmed();
    } else if (key == u"web-port") {
        const std::optional<int> port = wholeNumber(value, 0, 65535);
        if (!port)
            return quoted() + QStringLiteral(" is not a port from 1 to 65535 (0: off)");
        options.web.port = *port;
        options.web.enabled = *port != 0;
    } else if (key == u"web-bind") {
        if (QHostAddress address; !address.setAddress(value.trimmed()))
            return quoted() + QStringLiteral(" is not an IP address");
        options.web.bind = value.trimmed();
    } else if (key == u"web-cert") {
        options.web.certFile = value;
    } else if (key == u"web-key") {
        options.web.keyFile = value;
    } else if (key == u"web-password") {
        // Never the password itself: a file or a command line must not hold it.
        if (!WebPassword::isHash(value))
            return QStringLiteral("not a password hash (pbkdf2-sha256$...); a password is never "
                                  "kept here: make its hash with --web-hash-password");
        options.web.passwordHash = value.trimmed();
    } else if (key == u"influx-url") {
        options.historian.url = value;
    } else if (key == u"influx-db") {
        options.historian.database = value;
    } else if (key == u"influx-org") {
        options.historian.org = value;
    } else if (key == u"influx-bucket") {
        options.historian.bucket = value;
    } else if (key == u"influx-token-file") {
        options.historianTokenFile = value;
    } else if (key == u"sparkplug" || key == u"sparkplug-group") {
        if (!isStationName(value))
            return quoted() + QStringLiteral(" is not 1 to 64 letters, digits, '-', '_' or '.'");
        options.sparkplug.group = value;
    } else if (key == u"sparkplug-host") {
        if (!isStationName(value))
            return quoted() + QStringLiteral(" is not 1 to 64 letters, digits, '-', '_' or '.'");
        options.sparkplug.hostId = value;
    } else if (key == u"influx-measurement") {
        if (value.trimmed().isEmpty())
            return QStringLiteral("a measurement is needed");
        options.historian.measurement = value;
    }
    return {};
}

// The option a publishing setup's problem() is about, checked in the order problem() checks.
QString publishingOption(const PublishingSetup &setup)
{
    if (setup.host.trimmed().isEmpty())
        return QStringLiteral("mqtt-host");
    if (!isStationName(setup.station))
        return QStringLiteral("station");
    if (setup.tls && setup.caFile.isEmpty())
        return QStringLiteral("mqtt-ca");
    if (setup.tls && setup.certFile.isEmpty() != setup.keyFile.isEmpty())
        return setup.certFile.isEmpty() ? QStringLiteral("mqtt-cert") : QStringLiteral("mqtt-key");
    if (!setup.password.isEmpty() && setup.user.isEmpty())
        return QStringLiteral("mqtt-user");
    return QStringLiteral("mqtt-host");
}

// The historian's options as given together: empty when they fit, else the line that names
// the option at fault.
QString historianProblem(LoggerOptions &options)
{
    HistorianSetup &h = options.historian;
    const bool v1 = !h.database.isEmpty();
    const bool v2 = !h.org.isEmpty() || !h.bucket.isEmpty();
    if (h.url.isEmpty()) {
        for (const auto &[given, name] :
             {std::pair{v1, "influx-db"}, std::pair{!h.org.isEmpty(), "influx-org"},
              std::pair{!h.bucket.isEmpty(), "influx-bucket"},
              std::pair{!options.historianTokenFile.isEmpty(), "influx-token-file"}}) {
            if (given)
                return QStringLiteral("%1: needs --influx-url").arg(QLatin1String(name));
        }
        return {};
    }
    if (v1 && v2)
        return QStringLiteral("influx-db: either a 1.x database (--influx-db) or a 2.x "
                              "organisation and bucket (--influx-org, --influx-bucket), not "
                              "both");
    if (!v1 && !v2)
        return QStringLiteral("influx-url: needs --influx-db (1.x), or --influx-org and "
                              "--influx-bucket (2.x)");
    if (v2 && h.org.isEmpty())
        return QStringLiteral("influx-org: missing (2.x needs the organisation and the "
                              "bucket)");
    if (v2 && h.bucket.isEmpty())
        return QStringLiteral("influx-bucket: missing (2.x needs the organisation and the "
                              "bucket)");
    if (v2 && options.historianTokenFile.isEmpty())
        return QStringLiteral("influx-token-file: missing (2.x needs a token)");
    h.version = v2 ? HistorianSetup::Version::V2 : HistorianSetup::Version::V1;
    h.enabled = true;
    h.station = options.publishing.station;
    if (!options.historianTokenFile.isEmpty()) {
        QString reason;
        const std::optional<QString> token =
            readSecretFile(options.historianTokenFile, true, reason);
        if (!token)
            return QStringLiteral("influx-token-file: %1: %2")
                .arg(options.historianTokenFile, reason);
        h.token = *token;
    }
    if (const QString problem = h.problem(); !problem.isEmpty()) {
        const char *option = problem.contains(QLatin1String("URL"))           ? "influx-url"
                             : problem.contains(QLatin1String("station"))     ? "station"
                             : problem.contains(QLatin1String("token"))       ? "influx-token-file"
                             : problem.contains(QLatin1String("measurement")) ? "influx-measurement"
                                                                              : "influx-url";
        return QStringLiteral("%1: %2").arg(QLatin1String(option), problem);
    }
    return {};
}

// The web view's options as given together: empty when they fit, else the line that names
// the option at fault.
QString webProblem(LoggerOptions &options)
{
    WebSetup &w = options.web;
    if (!w.enabled) {
        for (const auto &[given, name] : {std::pair{w.bind != WebSetup{}.bind, "web-bind"},
                                          std::pair{!w.certFile.isEmpty(), "web-cert"},
                                          std::pair{!w.keyFile.isEmpty(), "web-key"},
                                          std::pair{!w.passwordHash.isEmpty(), "web-password"}}) {
            if (given)
                return QStringLiteral("%1: needs --web-port").arg(QLatin1String(name));
        }
        return {};
    }
    if (w.certFile.isEmpty() != w.keyFile.isEmpty())
        return w.certFile.isEmpty() ? QStringLiteral("web-key: needs --web-cert (TLS takes both)")
                                    : QStringLiteral("web-cert: needs --web-key (TLS takes both)");
    for (const auto &[file, name] :
         {std::pair{w.certFile, "web-cert"}, std::pair{w.keyFile, "web-key"}}) {
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            return QStringLiteral("%1: %2: no such file").arg(QLatin1String(name), file);
    }
    w.station = options.publishing.station;
    return {};
}

struct Setting
{
    QString value;
    QString where; // "--key" or "FILE:LINE: key"
};

} // namespace

std::optional<qint64> parseSize(const QString &text)
{
    QString digits = text.trimmed();
    qint64 unit = 1;
    if (!digits.isEmpty()) {
        switch (digits.back().unicode()) {
        case u'k':
        case u'K':
            unit = qint64(1) << 10;
            break;
        case u'M':
            unit = qint64(1) << 20;
            break;
        case u'G':
            unit = qint64(1) << 30;
            break;
        default:
            break;
        }
        if (unit > 1)
            digits.chop(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 count = digits.toLongLong(&ok);
    if (!ok || count <= 0 || count > (qint64(1) << 50) / unit)
        return std::nullopt;
    return count * unit;
}

OptionsOutcome readLoggerOptions(const QStringList &arguments, const QString &defaultConfig,
                                 const std::function<QString(const char *)> &environment)
{
    LoggerOptions options;
    auto failed = [](const QString &line) { return OptionsOutcome{std::nullopt, line}; };

    // The command line first, so that --config is known; applied last, so that it wins.
    std::map<QString, Setting> given;
    std::optional<QString> config;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == u"--help" || argument == u"-h") {
            options.help = true;
            continue;
        }
        if (argument == u"--version") {
            options.version = true;
            continue;
        }
        if (argument == u"--web-hash-password") {
            options.webHashPassword = true;
            continue;
        }
        if (!argument.startsWith(QLatin1String("--")))
            return failed(argument + QStringLiteral(": not an option (see --help)"));
        QString key = argument.mid(2);
        std::optional<QString> value;
        if (const qsizetype eq = key.indexOf(QLatin1Char('=')); eq >= 0) {
            value = key.mid(eq + 1);
            key.truncate(eq);
        }
        const QString where = QStringLiteral("--") + key;
        if (key == u"mqtt-password")
            return failed(where + QStringLiteral(": a password is never given on the command "
                                                 "line; use --mqtt-password-file"));
        if (key != u"config" && !valueKeys().contains(key))
            return failed(where + QStringLiteral(": unknown option (see --help)"));
        // A switch on the command line: --checksums or --header alone is =yes; =no also reads.
        if (!value && (key == u"checksums" || key == u"header"))
            value = QStringLiteral("yes");
        // --ha-discovery alone is the usual prefix; a prefix may follow it.
        if (!value && key == u"ha-discovery" &&
            (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--"))))
            value = QString::fromLatin1(kDefaultDiscoveryPrefix);
        if (!value) {
            if (i + 1 >= arguments.size())
                return failed(where + QStringLiteral(": a value is needed"));
            value = arguments[++i];
        }
        if (key == u"config")
            config = *value;
        else
            given[key] = {*value, where};
    }
    if (options.help || options.version || options.webHashPassword)
        return {options, {}};

    if (config) {
        if (const QString problem = controlCharacterIn(*config); !problem.isEmpty())
            return failed(QStringLiteral("--config: ") + problem);
    }
    const QString configFile = config ? *config : defaultConfig;
    if (config || (!configFile.isEmpty() && QFileInfo(configFile).isFile())) {
        QFile file(configFile);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return failed(QStringLiteral("--config: %1: %2").arg(configFile, file.errorString()));
        options.configFile = configFile;
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QString at = QStringLiteral("%1:%2: ").arg(configFile).arg(number);
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                return failed(at + QStringLiteral("expected 'key = value'"));
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            if (key == u"mqtt-password")
                return failed(at + key +
                              QStringLiteral(": a password is never kept here; use "
                                             "mqtt-password-file"));
            if (!valueKeys().contains(key))
                return failed(at + key + QStringLiteral(": unknown key"));
            if (const QString problem = apply(options, key, value); !problem.isEmpty())
                return failed(at + key + QStringLiteral(": ") + problem);
        }
    }
    for (const auto &[key, setting] : given) {
        if (const QString problem = apply(options, key, setting.value); !problem.isEmpty())
            return failed(setting.where + QStringLiteral(": ") + problem);
    }

    if (options.folder.isEmpty())
        return failed(QStringLiteral("--folder: missing (give --folder DIR, or folder = DIR in "
                                     "the configuration file)"));
    if (options.state.isEmpty())
        options.state = environment("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (options.simulate.startsWith(QLatin1String("file:")) &&
        !QFileInfo(options.simulate.mid(5)).isFile())
        return failed(QStringLiteral("--simulate: %1: no such file").arg(options.simulate.mid(5)));

    QString reason;
    if (!options.passwordFile.isEmpty()) {
        const std::optional<QString> password = readSecretFile(options.passwordFile, true, reason);
        if (!password)
            return failed(
                QStringLiteral("mqtt-password-file: %1: %2").arg(options.passwordFile, reason));
        options.publishing.password = *password;
    } else if (const QString credentials = environment("CREDENTIALS_DIRECTORY");
               !credentials.isEmpty() &&
               QFileInfo(credentials + QStringLiteral("/mqtt-password")).isFile()) {
        // systemd's credentials are the service's alone whatever their mode says (an ACL
        // may grant the service's user its read).
        const std::optional<QString> password =
            readSecretFile(credentials + QStringLiteral("/mqtt-password"), false, reason);
        if (!password)
            return failed(QStringLiteral("mqtt-password (credential): %1").arg(reason));
        options.publishing.password = *password;
    }
    options.publishing.enabled = !options.publishing.host.isEmpty();
    if (options.publishing.haDiscovery && !options.publishing.enabled)
        return failed(QStringLiteral("ha-discovery: needs publishing (give mqtt-host and "
                                     "station)"));
    if (options.publishing.batchMs != 0 && !options.publishing.enabled)
        return failed(QStringLiteral("mqtt-batch: needs publishing (give mqtt-host and station)"));
    if (const QString problem = options.publishing.problem(); !problem.isEmpty())
        return failed(publishingOption(options.publishing) + QStringLiteral(": ") + problem);
    if (const QString problem = historianProblem(options); !problem.isEmpty())
        return failed(problem);
    if (const QString problem = webProblem(options); !problem.isEmpty())
        return failed(problem);
    if (!options.sparkplug.hostId.isEmpty() && options.sparkplug.group.isEmpty())
        return failed(QStringLiteral("sparkplug-host: needs --sparkplug GROUP"));
    if (!options.sparkplug.group.isEmpty()) {
        if (!options.publishing.enabled)
            return failed(QStringLiteral("sparkplug: needs mqtt-host and station"));
        options.sparkplug.enabled = true;
        options.sparkplug.broker = options.publishing;
    }
    return {options, {}};
}

QString loggerHelp()
{
    return QStringLiteral(
        "Usage: vantrel-logger [--folder DIR] [OPTION]...\n"
        "Records the active channels of the interface card into CSV files, without windows.\n"
        "\n"
        "  --folder DIR        where the files go (made when missing); needed, here or as\n"
        "                      'folder = DIR' in the configuration file\n"
        "  --interval MS       sampling interval, 1 to 3600000 ms (default: the stored one)\n"
        "  --channels LIST     channels to record: 1, 2 or 1,2 (default 1,2)\n"
        "  --format FORM       csv (default) or xlsx: each file an Excel workbook (numbers\n"
        "                      as numbers, time stamps as date-times) instead of CSV\n"
        "  --stamps FORM       time stamps of the CSV files: desktop (default; the\n"
        "                      locale's date and time, to the second) or iso (ISO 8601\n"
        "                      to the millisecond with the UTC offset, e.g.\n"
        "                      2026-12-31 15:23:04.490+01:00, in every locale)\n"
        "  --header            a first line naming the columns in each CSV file\n"
        "                      (header = yes|no in the file; default no)\n"
        "  --rotate-size SIZE  also start a new file before one would exceed SIZE bytes\n"
        "                      (suffixes k, M, G: 1024, 1024^2, 1024^3); files always\n"
        "                      start anew at local midnight\n"
        "  --simulate WAVE     no card: ramp, sine, or file:PATH (A/D readings 0..255, one\n"
        "                      or two per line separated by ';' or blanks, looped)\n"
        "  --period TICKS      period of the sine, in ticks (default 100)\n"
        "  --state DIR         journals and settings store (default $STATE_DIRECTORY, else\n"
        "                      the user's own settings and data folder)\n"
        "  --config FILE       options as 'key = value' lines, '#' comments, keys named as\n"
        "                      the long options (default /etc/vantrel/logger.conf if it\n"
        "                      exists); the command line wins over the file\n"
        "  --mqtt-host HOST, --mqtt-port N, --mqtt-tls yes|no, --mqtt-ca FILE,\n"
        "  --mqtt-cert FILE, --mqtt-key FILE, --mqtt-user NAME, --mqtt-password-file FILE,\n"
        "  --station NAME      publish every sample and alarm event to this broker (on\n"
        "                      once a host is given; a station is needed then) under\n"
        "                      vantrel/<station>/. The password is read from its file\n"
        "                      (its owner's alone: mode 0600 or 0400) or\n"
        "                      $CREDENTIALS_DIRECTORY/mqtt-password, never from the\n"
        "                      command line\n"
        "  --mqtt-keepalive S  the broker is pinged after S seconds of silence, and given\n"
        "                      up when it stays silent; it sends the station's last will\n"
        "                      after 1.5 S without a word from the logger (5 to 3600,\n"
        "                      default 15)\n"
        "  --mqtt-batch MS     send each channel's samples of every MS ms in one message,\n"
        "                      a JSON array, to vantrel/<station>/chN/samples (10 to\n"
        "                      60000; default 0: one message per sample on .../sample)\n"
        "  --modbus-port N     serve the samples read-only over Modbus TCP on port N\n"
        "                      (1 to 65535; off unless given). Modbus has no\n"
        "                      authentication: anyone who reaches the port reads it\n"
        "  --modbus-bind ADDR  the address the Modbus server listens on (default\n"
        "                      127.0.0.1, this machine alone; 0.0.0.0 for every one)\n"
        "  --influx-url URL    write every sample of the files into InfluxDB over HTTP(S)\n"
        "                      (no user or password in the URL), with --influx-db NAME\n"
        "                      (1.x), or --influx-org ORG and --influx-bucket B and\n"
        "                      --influx-token-file FILE (2.x); a station is needed\n"
        "  --influx-token-file FILE  2.x: the API token; 1.x, optional: user:password\n"
        "                      (its owner's alone: mode 0600 or 0400; never logged)\n"
        "  --influx-measurement M  the points' measurement (default vantrel)\n"
        "  --sparkplug GROUP   also a Sparkplug B edge node on the same broker (a client\n"
        "                      of its own), group GROUP, edge node the station, devices\n"
        "                      ch1 and ch2 (sparkplug-group = GROUP in the file)\n"
        "  --sparkplug-host ID  births and data wait until the primary host ID says it\n"
        "                      is online (spBv1.0/STATE/ID)\n"
        "  --ha-discovery [PREFIX]  tell Home Assistant the channels (a sensor of each\n"
        "                      active channel's value and one of its alarm) as retained\n"
        "                      discovery messages under PREFIX (default homeassistant);\n"
        "                      a later start without it takes them down\n"
        "  --web-port N        a live view in any browser on port N (1 to 65535; 0 or\n"
        "                      absent: off): the values, the alarms and the trends of\n"
        "                      the recordings, read-only unless a password is set\n"
        "  --web-bind ADDR     the address the web view listens on (default 127.0.0.1,\n"
        "                      this machine alone; 0.0.0.0 for every one)\n"
        "  --web-cert FILE, --web-key FILE  HTTPS with this certificate and its key\n"
        "                      (PEM, both or neither)\n"
        "  --web-password HASH  a browser that logs in with the password of this hash\n"
        "                      line may acknowledge alarms; a password itself is refused\n"
        "  --web-hash-password  read a password from stdin, print its hash line for\n"
        "                      --web-password (web-password = in the file) and end\n"
        "  --checksums         keep SHA256SUMS in the folder: a line for each file as it\n"
        "                      is written, checked with 'sha256sum -c SHA256SUMS' there\n"
        "                      (checksums = yes in the file; off by default)\n"
        "  --help, --version\n"
        "\n"
        "Files: CH<n>_<yyyyMMdd-HHmmss>.CSV (.XLSX), the channel and the local time the\n"
        "file began; a second file of the same name gets _2, _3, ... before the ending.\n"
        "SIZE counts the bytes of the CSV form. What a journal kept after a kill is\n"
        "written as CSV.\n"
        "A file appears complete, under its name, when it ends (midnight, size, stop).\n"
        "After a crash or kill the next start writes what the journals kept as files.\n"
        "\n"
        "Exit status: 0 stopped by SIGTERM or SIGINT, files written; 1 a file could not be\n"
        "written (its journal is kept for the next start); 2 bad option or value; 3 no card\n"
        "(driver missing or no card answered); 4 folder not writable; 5 a third stop\n"
        "signal ended the stop (what was not written stays in the journals).\n");
}
