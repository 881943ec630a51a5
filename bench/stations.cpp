// bench_stations: many vantrel-logger processes publishing to one mosquitto broker on this
// machine. Each logger simulates its card and records into a folder of its own; a
// subscriber on the same machine takes everything. After the stretch every logger gets
// SIGTERM, and what arrived is checked against the CSV files the loggers wrote (the truth):
// per station and channel every seq of the files arrives, the same sample, in order (a
// repeat is counted, not a fault); what never arrives and what comes after a later one
// are counted apart.
// Prints the delivery, the latency from a sample's time stamp to its arrival, the CPU of the
// loggers and of the broker, and the loggers' memory.
//
//   bench_stations [--stations 100] [--seconds 120] [--interval 100] [--simulate ramp|sine]
//                  [--batch MS] [--per-process K] [--bridge] [--outage S] [--site-queue N]
//                  [--logger PATH] [--host PATH] [--broker PATH] [--keep]
//
// With --batch the loggers run with --mqtt-batch MS, and each batch is taken apart into its
// samples (all arriving when the batch does) before the check.
//
// --per-process K runs K stations in each bench_station_host process (each station the
// logger's own Logger object) in place of one vantrel-logger per station; CPU and memory
// per station are then the host's divided by K.
//
// --bridge: the stations are split across two site brokers, each bridged by mosquitto's own
// bridge to a central broker, where the subscriber is. Site 1's link runs through a TCP
// relay (relay.py) that drops it and refuses it for --outage S seconds (30) in the middle
// of the stretch. The site brokers queue up to --site-queue N messages (200000) for it.
// A repeat of a sample is allowed (counted), a gap or a changed sample is not.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <mosquitto.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct Arrival
{
    QByteArray topic;
    QByteArray payload;
    qint64 arrivedMs = 0; // system clock, ms since the epoch
};

// Takes everything under vantrel/# at QoS 1 on the client library's thread.
class Subscriber
{
public:
    explicit Subscriber(int port)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new("bench-stations-subscriber", true, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto *m, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "vantrel/#", 1);
        });
        mosquitto_subscribe_callback_set(m_mosq,
                                         [](mosquitto *, void *self, int, int, const int *) {
                                             auto *s = static_cast<Subscriber *>(self);
                                             std::lock_guard lock(s->m_mutex);
                                             s->m_subscribed = true;
                                         });
        mosquitto_message_callback_set(
            m_mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                auto *s = static_cast<Subscriber *>(self);
                std::lock_guard lock(s->m_mutex);
                s->m_arrivals.push_back(
                    {QByteArray(m->topic),
                     QByteArray(static_cast<const char *>(m->payload), m->payloadlen), now});
            });
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_mosq);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
        mosquitto_lib_cleanup();
    }
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    bool subscribed() const
    {
        std::lock_guard lock(m_mutex);
        return m_subscribed;
    }
    size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals.size();
    }
    std::vector<Arrival> arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    // The last status payload per topic.
    std::map<QByteArray, QByteArray> statuses() const
    {
        std::lock_guard lock(m_mutex);
        std::map<QByteArray, QByteArray> last;
        for (const Arrival &a : m_arrivals)
            if (a.topic.endsWith("/status"))
                last[a.topic] = a.payload;
        return last;
    }

private:
    mosquitto *m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Arrival> m_arrivals;
    bool m_subscribed = false;
};

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool listens(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(200);
}

// utime + stime of a process, in clock ticks; -1 once it is gone.
qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name may hold blanks: the fields count from its closing parenthesis.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong(); // fields 14 and 15 of stat
}

qint64 statusKb(qint64 pid, const char *file, const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Stats
{
    double mean = 0, p50 = 0, p99 = 0, max = 0;
};

Stats statsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    s.max = v.back();
    return s;
}

// One line of a channel's CSV files: number;"time";ad;current;value;unit (C locale).
struct Line
{
    QByteArray time, ad, current, value, unit;
};

std::vector<Line> csvLines(const QString &folder, int channel)
{
    std::vector<Line> lines;
    QDir dir(folder);
    // The names carry the start time: sorted by name, they are in the order written.
    for (const QString &name :
         dir.entryList({QStringLiteral("CH%1_*.CSV").arg(channel)}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split(';');
            if (fields.size() != 6) {
                lines.push_back({"<bad line>", {}, {}, {}, {}});
                continue;
            }
            lines.push_back(
                {fields[1].mid(1).chopped(1), fields[2], fields[3], fields[4], fields[5]});
        }
    }
    return lines;
}

// A number as the CSV writes it: one decimal, a half away from zero, shortest form.
QByteArray csvNumber(double value)
{
    const double rounded = std::round(value * 10.0) / 10.0;
    return QByteArray::number(rounded == 0 ? 0.0 : rounded, 'g', 15);
}

// The sample's time as the file shows it: local, to the second; a midnight stamp shows
// the date alone.
QByteArray csvTime(const QDateTime &utc)
{
    const QDateTime local = utc.toLocalTime();
    if (local.time().hour() == 0 && local.time().minute() == 0 && local.time().second() == 0)
        return local.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

struct Station
{
    QString name;
    QString root;
    int site = 0;       // with --bridge: 0 the site whose link is cut, 1 the other
    size_t process = 0; // into the processes
};

// A vantrel-logger, or a station host with K stations.
struct Process
{
    std::unique_ptr<QProcess> process;
    qint64 pid = 0;
    int stations = 0;
    qint64 cpuStart = 0, cpuEnd = 0;
    qint64 rssKb = 0, pssKb = 0;
};

// The machine's busy and total jiffies (all cores) from /proc/stat.
std::pair<qint64, qint64> machineTicks()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return {0, 0};
    const QList<QByteArray> fields = f.readLine().simplified().split(' ');
    qint64 total = 0, idle = 0;
    for (int i = 1; i < fields.size(); ++i) {
        total += fields[i].toLongLong();
        if (i == 4 || i == 5) // idle, iowait
            idle += fields[i].toLongLong();
    }
    return {total - idle, total};
}

// The client library opens its sockets without close-on-exec: the loggers would inherit
// the subscriber's connection.
void closeOnExec()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        if (fd > 2)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

} // namespace

namespace {

// Starts mosquitto on `port` with `conf` beside the listener's lines; waits until it listens.
std::unique_ptr<QProcess> startBroker(const QString &program, const QString &root,
                                      const QString &name, int port, const QByteArray &conf)
{
    QFile file(QDir(root).filePath(name + QStringLiteral(".conf")));
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    QByteArray lines = "listener " + QByteArray::number(port) +
                       " 127.0.0.1\nallow_anonymous true\nlog_dest file " +
                       QDir(root).filePath(name + QStringLiteral(".log")).toLocal8Bit() + "\n";
    if (const passwd *me = getpwuid(getuid()))
        lines += "user " + QByteArray(me->pw_name) + "\n";
    file.write(lines + conf);
    file.close();
    auto broker = std::make_unique<QProcess>();
    broker->setProcessChannelMode(QProcess::ForwardedChannels);
    broker->start(program, {QStringLiteral("-c"), file.fileName()});
    if (!broker->waitForStarted(5000)) {
        std::fprintf(stderr, "bench_stations: %s does not start\n", qPrintable(program));
        return nullptr;
    }
    QElapsedTimer waited;
    waited.start();
    while (!listens(port)) {
        if (waited.elapsed() > 10000 || broker->state() != QProcess::Running) {
            std::fprintf(stderr, "bench_stations: the broker %s does not listen\n",
                         qPrintable(name));
            return nullptr;
        }
        QThread::msleep(20);
    }
    return broker;
}

void printLatency(const char *what, const std::vector<double> &latency)
{
    const Stats lat = statsOf(latency);
    std::printf("latency%s (time stamp to arrival, %zu samples in the stretch): p50 %.0f ms, "
                "p99 %.0f ms, max %.0f ms\n",
                what, latency.size(), lat.p50, lat.p99, lat.max);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int stations = 100;
    int seconds = 120;
    int interval = 100;
    QString simulate = QStringLiteral("ramp");
    QString logger = QStringLiteral(VANTREL_LOGGER);
    QString host = QStringLiteral(VANTREL_STATION_HOST);
    QString brokerProgram = QStringLiteral("/usr/sbin/mosquitto");
    bool keep = false;
    int batch = 0;
    int perProcess = 1;
    bool bridge = false;
    int outage = 30;
    int siteQueue = 200000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == u"--stations")
            stations = next.toInt(), ++i;
        else if (a == u"--seconds")
            seconds = next.toInt(), ++i;
        else if (a == u"--interval")
            interval = next.toInt(), ++i;
        else if (a == u"--simulate")
            simulate = next, ++i;
        else if (a == u"--logger")
            logger = next, ++i;
        else if (a == u"--host")
            host = next, ++i;
        else if (a == u"--broker")
            brokerProgram = next, ++i;
        else if (a == u"--batch")
            batch = next.toInt(), ++i;
        else if (a == u"--per-process")
            perProcess = next.toInt(), ++i;
        else if (a == u"--bridge")
            bridge = true;
        else if (a == u"--outage")
            outage = next.toInt(), ++i;
        else if (a == u"--site-queue")
            siteQueue = next.toInt(), ++i;
        else if (a == u"--keep")
            keep = true;
        else {
            std::fprintf(stderr, "bench_stations: unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (stations < 1 || stations > 9999 || seconds < 1 || interval < 10 || perProcess < 1 ||
        (bridge && (stations < 2 || outage < 1 || outage >= seconds))) {
        std::fprintf(stderr, "bench_stations: 1..9999 stations, >= 1 s, >= 10 ms, "
                             "--per-process >= 1; --bridge: >= 2 stations, outage < seconds\n");
        return 2;
    }

    QTemporaryDir root;
    root.setAutoRemove(!keep);
    const QString loadBefore = loadAverage();
    std::printf("folder %s%s\n", qPrintable(root.path()), keep ? " (kept)" : "");

    // The central broker: defaults but for the subscriber's queue, which must hold a burst of
    // every station at once without dropping (the default is 1000 messages).
    const int port = freePort();
    std::vector<std::unique_ptr<QProcess>> brokers;
    brokers.push_back(startBroker(brokerProgram, root.path(), QStringLiteral("broker"), port,
                                  "max_queued_messages 100000\n"));
    if (!brokers.back())
        return 1;
    std::array<int, 2> sitePorts{port, port};
    QProcess relay;
    if (bridge) {
        const int relayPort = freePort();
        relay.setProcessChannelMode(QProcess::ForwardedChannels);
        relay.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VANTREL_RELAY), QString::number(relayPort), QString::number(port)});
        if (!relay.waitForStarted(5000)) {
            std::fprintf(stderr, "bench_stations: the relay does not start\n");
            return 1;
        }
        QElapsedTimer waited;
        waited.start();
        while (!listens(relayPort)) {
            if (waited.elapsed() > 10000) {
                std::fprintf(stderr, "bench_stations: the relay does not listen\n");
                return 1;
            }
            QThread::msleep(20);
        }
        for (int site = 0; site < 2; ++site) {
            sitePorts[size_t(site)] = freePort();
            const QByteArray name = "site" + QByteArray::number(site + 1);
            const QByteArray conf =
                "max_queued_messages " + QByteArray::number(siteQueue) + "\nconnection " + name +
                "\naddress 127.0.0.1:" + QByteArray::number(site == 0 ? relayPort : port) +
                "\ntopic vantrel/# out 1\ncleansession false\nremote_clientid " + name +
                "-bridge\nrestart_timeout 1 5\n";
            brokers.push_back(startBroker(brokerProgram, root.path(), QString::fromLatin1(name),
                                          sitePorts[size_t(site)], conf));
            if (!brokers.back())
                return 1;
        }
    }
    Subscriber subscriber(port);
    QElapsedTimer waited;
    waited.start();
    while (!subscriber.subscribed()) {
        if (waited.elapsed() > 20000) {
            std::fprintf(stderr, "bench_stations: the subscriber is not subscribed\n");
            return 1;
        }
        QThread::msleep(20);
    }

    closeOnExec();

    // One HOME for all, as for loggers of one user on one host: what lands there is shared.
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QFile(root.filePath(QStringLiteral("empty.conf"))).open(QIODevice::WriteOnly);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("STATE_DIRECTORY"));
    env.remove(QStringLiteral("CREDENTIALS_DIRECTORY"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));

    // With --bridge the first half of the stations are site 1's, the rest site 2's; a
    // station host holds stations of one site only.
    std::vector<Station> all(static_cast<size_t>(stations));
    std::vector<Process> processes;
    const int width = stations > 999 ? 4 : 3;
    for (int i = 0; i < stations; ++i) {
        Station &s = all[size_t(i)];
        s.name = QStringLiteral("st%1").arg(i + 1, width, 10, QLatin1Char('0'));
        s.root = root.filePath(s.name);
        s.site = bridge && i >= stations / 2 ? 1 : 0;
        if (processes.empty() || processes.back().stations == perProcess ||
            all[size_t(i - 1)].site != s.site)
            processes.push_back({});
        s.process = processes.size() - 1;
        ++processes.back().stations;
    }
    for (size_t p = 0, first = 0; p < processes.size();
         first += size_t(processes[p].stations), ++p) {
        Process &proc = processes[p];
        const Station &s = all[first];
        const int site = s.site;
        QStringList loggerArgs{
            QStringLiteral("--config"),    root.filePath(QStringLiteral("empty.conf")),
            QStringLiteral("--simulate"),  simulate,
            QStringLiteral("--interval"),  QString::number(interval),
            QStringLiteral("--mqtt-host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--mqtt-port"), QString::number(sitePorts[size_t(site)])};
        if (batch > 0)
            loggerArgs << QStringLiteral("--mqtt-batch") << QString::number(batch);
        proc.process = std::make_unique<QProcess>();
        proc.process->setProcessEnvironment(env);
        QString program = logger;
        if (perProcess == 1) {
            QDir().mkpath(s.root);
            proc.process->setStandardOutputFile(s.root + QStringLiteral("/out.txt"));
            proc.process->setStandardErrorFile(s.root + QStringLiteral("/err.txt"));
            loggerArgs << QStringLiteral("--folder") << s.root + QStringLiteral("/files")
                       << QStringLiteral("--state") << s.root + QStringLiteral("/state")
                       << QStringLiteral("--station") << s.name;
        } else {
            program = host;
            QStringList names;
            for (size_t k = first; k < first + size_t(proc.stations); ++k)
                names << all[k].name;
            proc.process->setStandardOutputFile(
                root.filePath(QStringLiteral("host%1.out.txt").arg(p + 1)));
            proc.process->setStandardErrorFile(
                root.filePath(QStringLiteral("host%1.err.txt").arg(p + 1)));
            loggerArgs =
                QStringList{QStringLiteral("--root"), root.path(), QStringLiteral("--names"),
                            names.join(QLatin1Char(',')), QStringLiteral("--")} +
                loggerArgs;
        }
        proc.process->start(program, loggerArgs);
        if (!proc.process->waitForStarted(10000)) {
            std::fprintf(stderr, "bench_stations: %s does not start\n", qPrintable(program));
            return 1;
        }
        proc.pid = proc.process->processId();
    }

    // The stretch begins once every station has said it is online.
    waited.restart();
    for (;;) {
        const auto statuses = subscriber.statuses();
        int online = 0;
        for (const auto &[topic, payload] : statuses)
            online += payload == "online" ? 1 : 0;
        if (online == stations)
            break;
        if (waited.elapsed() > 120000) {
            std::fprintf(stderr, "bench_stations: only %d stations online after 120 s\n", online);
            return 1;
        }
        QThread::msleep(50);
    }
    std::printf("all %d stations online %lld ms after the last start (%zu processes)\n", stations,
                waited.elapsed(), processes.size());

    const long tick = sysconf(_SC_CLK_TCK);
    std::vector<qint64> brokerStart;
    for (const auto &b : brokers)
        brokerStart.push_back(cpuTicks(b->processId()));
    for (Process &p : processes)
        p.cpuStart = cpuTicks(p.pid);
    const auto machineStart = machineTicks();
    const qint64 stretchStartMs = QDateTime::currentMSecsSinceEpoch();
    // The cut in the middle of the stretch.
    const qint64 cutAtMs = (qint64(seconds) * 1000 - qint64(outage) * 1000) / 2;
    qint64 cutFromMs = 0, cutToMs = 0;
    QElapsedTimer stretch;
    stretch.start();
    while (stretch.elapsed() < qint64(seconds) * 1000) {
        QThread::msleep(bridge ? 100 : 1000);
        if (bridge && cutFromMs == 0 && stretch.elapsed() >= cutAtMs) {
            ::kill(pid_t(relay.processId()), SIGUSR1);
            cutFromMs = QDateTime::currentMSecsSinceEpoch();
            std::printf("  %lld s: site 1's link cut\n", stretch.elapsed() / 1000);
        }
        if (bridge && cutFromMs != 0 && cutToMs == 0 &&
            stretch.elapsed() >= cutAtMs + qint64(outage) * 1000) {
            ::kill(pid_t(relay.processId()), SIGUSR2);
            cutToMs = QDateTime::currentMSecsSinceEpoch();
            std::printf("  %lld s: site 1's link mended\n", stretch.elapsed() / 1000);
        }
        static qint64 shown = 0;
        if (stretch.elapsed() / 30000 != shown) {
            shown = stretch.elapsed() / 30000;
            std::printf("  %lld s, %zu messages\n", stretch.elapsed() / 1000, subscriber.count());
        }
        std::fflush(stdout);
    }
    const double wallSeconds = double(stretch.elapsed()) / 1000.0;
    std::vector<qint64> brokerEnd;
    for (const auto &b : brokers)
        brokerEnd.push_back(cpuTicks(b->processId()));
    const auto machineEnd = machineTicks();
    int lost = 0;
    for (Process &p : processes) {
        p.cpuEnd = cpuTicks(p.pid);
        p.rssKb = statusKb(p.pid, "status", "VmRSS");
        p.pssKb = statusKb(p.pid, "smaps_rollup", "Pss");
        lost += p.cpuEnd < 0 ? 1 : 0;
    }
    const qint64 stretchEndMs = QDateTime::currentMSecsSinceEpoch();
    const QString loadAfter = loadAverage();

    for (Process &p : processes)
        ::kill(pid_t(p.pid), SIGTERM);
    int badExits = 0;
    for (size_t i = 0; i < processes.size(); ++i) {
        QProcess &p = *processes[i].process;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            ++badExits;
            std::printf("process %zu: ended badly (exit %d)\n", i + 1, p.exitCode());
        }
    }
    // Everything sent arrives before the station's "offline", which ends its stream; a
    // bridge may still be catching up: the wait ends once nothing new has come for 15 s.
    waited.restart();
    size_t seen = subscriber.count();
    for (;;) {
        const auto statuses = subscriber.statuses();
        int offline = 0;
        for (const auto &[topic, payload] : statuses)
            offline += payload == "offline" ? 1 : 0;
        if (offline == stations)
            break;
        if (subscriber.count() != seen) {
            seen = subscriber.count();
            waited.restart();
        } else if (waited.elapsed() > 15000) {
            break;
        }
        QThread::msleep(100);
    }
    QThread::msleep(1000);
    std::vector<Arrival> arrivals;
    qint64 messages = 0;
    for (Arrival &a : subscriber.arrivals()) {
        if (a.topic.startsWith("vantrel/") && a.topic.endsWith("/sample"))
            ++messages;
        if (!a.topic.endsWith("/samples")) {
            arrivals.push_back(std::move(a));
            continue;
        }
        ++messages;
        const QByteArray topic = a.topic.chopped(1);
        for (const QJsonValue &v : QJsonDocument::fromJson(a.payload).array())
            arrivals.push_back(
                {topic, QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact), a.arrivedMs});
    }

    // Per station and channel: the messages in arrival order.
    std::map<QByteArray, std::vector<const Arrival *>> byTopic;
    for (const Arrival &a : arrivals)
        byTopic[a.topic].push_back(&a);
    std::array<std::vector<double>, 2> latency;
    qint64 samplesInFiles = 0, samplesDelivered = 0, duplicates = 0, afterFiles = 0;
    qint64 samplesMissing = 0, samplesLate = 0;
    // The ticks the stamps span (first to last sample of a stream) against the samples.
    double ticksSpanned = 0;
    int faultyStreams = 0;
    const auto statuses = subscriber.statuses();
    int offlineAtEnd = 0;
    for (const Station &s : all) {
        offlineAtEnd += statuses.count("vantrel/" + s.name.toUtf8() + "/status") &&
                                statuses.at("vantrel/" + s.name.toUtf8() + "/status") == "offline"
                            ? 1
                            : 0;
        for (int ch = 1; ch <= 2; ++ch) {
            const std::vector<Line> lines = csvLines(s.root + QStringLiteral("/files"), ch);
            samplesInFiles += qint64(lines.size());
            const QByteArray topic =
                "vantrel/" + s.name.toUtf8() + "/ch" + QByteArray::number(ch) + "/sample";
            // A gap does not end the stream's check: what it lacks may still come later,
            // which is a fault of order, not a loss.
            std::map<qint64, QByteArray> bySeq;
            QString problem;
            QString firstLate;
            qint64 highest = -1, late = 0;
            qint64 firstUs = -1, lastUs = 0;
            for (const Arrival *a : byTopic[topic]) {
                const QJsonObject o = QJsonDocument::fromJson(a->payload).object();
                const qint64 seq = o.value(QLatin1String("seq")).toInteger(-1);
                if (seq < 0) {
                    problem = QStringLiteral("a sample without seq: %1")
                                  .arg(QString::fromUtf8(a->payload));
                    continue;
                }
                if (const auto known = bySeq.find(seq); known != bySeq.end()) {
                    if (known->second != a->payload)
                        problem = QStringLiteral("seq %1 again, not the same").arg(seq);
                    ++duplicates;
                    continue;
                }
                if (seq < highest) {
                    if (late++ == 0)
                        firstLate = QStringLiteral("seq %1 after %2").arg(seq).arg(highest);
                }
                bySeq[seq] = a->payload;
                const QDateTime time = QDateTime::fromString(
                    o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
                if (seq > highest) {
                    highest = seq;
                    lastUs = time.toMSecsSinceEpoch() * 1000;
                }
                if (seq == 0)
                    firstUs = time.toMSecsSinceEpoch() * 1000;
                if (a->arrivedMs >= stretchStartMs && a->arrivedMs <= stretchEndMs)
                    latency[size_t(s.site)].push_back(
                        double(a->arrivedMs - time.toMSecsSinceEpoch()));
                // Published but in no file: a fault, counted apart from the missing.
                if (size_t(seq) >= lines.size()) {
                    ++afterFiles;
                    problem = QStringLiteral("seq %1 published, %2 in the files")
                                  .arg(seq)
                                  .arg(lines.size());
                    continue;
                }
                const Line &l = lines[size_t(seq)];
                const Line got{csvTime(time),
                               QByteArray::number(o.value(QLatin1String("ad")).toInt()),
                               csvNumber(o.value(QLatin1String("current")).toDouble()),
                               csvNumber(o.value(QLatin1String("value")).toDouble()),
                               o.value(QLatin1String("unit")).toString().toUtf8()};
                if (got.time != l.time || got.ad != l.ad || got.current != l.current ||
                    got.value != l.value || got.unit != l.unit) {
                    problem = QStringLiteral("seq %1: %2 but the file has %3;%4;%5;%6;%7")
                                  .arg(seq)
                                  .arg(QString::fromUtf8(a->payload), QString::fromLatin1(l.time),
                                       QString::fromLatin1(l.ad), QString::fromLatin1(l.current),
                                       QString::fromLatin1(l.value), QString::fromUtf8(l.unit));
                    continue;
                }
                ++samplesDelivered;
            }
            qint64 missing = 0, firstMissing = -1;
            for (qint64 seq = 0; seq < qint64(lines.size()); ++seq) {
                if (!bySeq.count(seq)) {
                    if (missing++ == 0)
                        firstMissing = seq;
                }
            }
            samplesMissing += missing;
            samplesLate += late;
            if (missing > 0)
                problem += QStringLiteral("%1%2 of the %3 in the files never arrived (the first: "
                                          "seq %4)")
                               .arg(problem.isEmpty() ? QString() : QStringLiteral("; "))
                               .arg(missing)
                               .arg(lines.size())
                               .arg(firstMissing);
            if (late > 0)
                problem += QStringLiteral("%1%2 arrived after a later one (the first: %3)")
                               .arg(problem.isEmpty() ? QString() : QStringLiteral("; "))
                               .arg(late)
                               .arg(firstLate);
            if (firstUs >= 0 && highest >= 0)
                ticksSpanned += double(lastUs - firstUs) / 1000.0 / double(interval) + 1.0;
            if (!problem.isEmpty()) {
                ++faultyStreams;
                std::printf("%s CH%d: %s\n", qPrintable(s.name), ch, qPrintable(problem));
            }
        }
    }

    // Per station: a process's figures divided by its stations.
    std::vector<double> cpu, rss, pss, hostCpu, hostRss;
    for (const Process &p : processes) {
        if (p.cpuStart < 0 || p.cpuEnd < 0)
            continue;
        const double c = 100.0 * double(p.cpuEnd - p.cpuStart) / double(tick) / wallSeconds;
        hostCpu.push_back(c);
        hostRss.push_back(double(p.rssKb) / 1024.0);
        cpu.push_back(c / p.stations);
        rss.push_back(double(p.rssKb) / 1024.0 / p.stations);
        pss.push_back(double(p.pssKb) / 1024.0 / p.stations);
    }
    const Stats c = statsOf(cpu), r = statsOf(rss), p = statsOf(pss);
    std::printf("\n%d stations x 2 channels at %d ms (%s), %d per process, stretch %.1f s\n",
                stations, interval, qPrintable(simulate), perProcess, wallSeconds);
    std::printf("load average before / after: %s / %s\n", qPrintable(loadBefore),
                qPrintable(loadAfter));
    const double machineCores =
        double(machineEnd.second - machineStart.second) / double(tick) / wallSeconds;
    std::printf("machine busy in the stretch: %.2f of %.0f cores\n",
                double(machineEnd.first - machineStart.first) / double(tick) / wallSeconds,
                machineCores);
    std::printf("delivery: %lld samples in the files, %lld of them delivered and equal, "
                "%lld never arrived, %lld arrived after a later one of their channel, %lld "
                "published but in no file, %lld duplicates, %d of %d streams faulty, %zu "
                "processes gone early, %d bad exits, %d of %d stations offline at the end\n",
                samplesInFiles, samplesDelivered, samplesMissing, samplesLate, afterFiles,
                duplicates, faultyStreams, stations * 2, size_t(lost), badExits, offlineAtEnd,
                stations);
    std::printf("sampling: %lld samples in the files where the stamps of those delivered span "
                "%.0f ticks (%.2f %%)\n",
                samplesInFiles, ticksSpanned,
                ticksSpanned > 0 ? 100.0 * double(samplesInFiles) / ticksSpanned : 0.0);
    std::printf("sample messages: %lld (batch window %d ms)\n", messages, batch);
    if (bridge) {
        std::printf("site 1's link cut %lld ms after the stretch began, for %lld ms\n",
                    cutFromMs - stretchStartMs, cutToMs - cutFromMs);
        printLatency(" site 1 (cut)", latency[0]);
        printLatency(" site 2", latency[1]);
    } else {
        printLatency("", latency[0]);
    }
    std::printf("per station CPU (%% of one core%s): mean %.2f, max %.2f\n",
                perProcess > 1 ? ", a host's divided by its stations" : "", c.mean, c.max);
    if (perProcess > 1)
        std::printf("host process CPU (%% of one core): mean %.1f, max %.1f; RSS mean %.1f MB\n",
                    statsOf(hostCpu).mean, statsOf(hostCpu).max, statsOf(hostRss).mean);
    const char *const brokerNames[] = {"central broker", "site 1 broker", "site 2 broker"};
    for (size_t b = 0; b < brokers.size(); ++b)
        std::printf("%s CPU (%% of one core): %.2f\n", bridge ? brokerNames[b] : "broker",
                    100.0 * double(brokerEnd[b] - brokerStart[b]) / double(tick) / wallSeconds);
    std::printf("per station RSS%s: mean %.1f MB, max %.1f MB; PSS mean %.1f MB\n",
                perProcess > 1 ? " (a host's divided by its stations)" : "", r.mean, r.max, p.mean);
    QStringList shared;
    QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        shared << QDir(home).relativeFilePath(it.next());
    std::printf("written into the shared HOME: %s\n",
                shared.isEmpty() ? "nothing" : qPrintable(shared.join(QStringLiteral(", "))));
    for (auto &b : brokers) {
        b->terminate();
        b->waitForFinished(10000);
    }
    if (bridge) {
        relay.terminate();
        relay.waitForFinished(10000);
    }
    return faultyStreams == 0 && badExits == 0 && lost == 0 ? 0 : 1;
}
