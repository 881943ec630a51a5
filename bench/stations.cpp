// bench_stations: many vantrel-logger processes publishing to one mosquitto broker on this
// machine. Each logger simulates its card and records into a folder of its own; a
// subscriber on the same machine takes everything. After the stretch every logger gets
// SIGTERM, and what arrived is checked against the CSV files the loggers wrote (the truth):
// per station and channel every seq from 0 without a gap, the same samples, the same values.
// Prints the delivery, the latency from a sample's time stamp to its arrival, the CPU of the
// loggers and of the broker, and the loggers' memory.
//
//   bench_stations [--stations 100] [--seconds 120] [--interval 100] [--simulate ramp|sine]
//                  [--batch MS] [--logger PATH] [--broker PATH] [--keep]
//
// With --batch the loggers run with --mqtt-batch MS, and each batch is taken apart into its
// samples (all arriving when the batch does) before the check.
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
    std::unique_ptr<QProcess> process;
    qint64 pid = 0;
    qint64 cpuStart = 0, cpuEnd = 0;
    qint64 rssKb = 0, pssKb = 0;
};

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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int stations = 100;
    int seconds = 120;
    int interval = 100;
    QString simulate = QStringLiteral("ramp");
    QString logger = QStringLiteral(VANTREL_LOGGER);
    QString brokerProgram = QStringLiteral("/usr/sbin/mosquitto");
    bool keep = false;
    int batch = 0;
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
        else if (a == u"--broker")
            brokerProgram = next, ++i;
        else if (a == u"--batch")
            batch = next.toInt(), ++i;
        else if (a == u"--keep")
            keep = true;
        else {
            std::fprintf(stderr, "bench_stations: unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (stations < 1 || stations > 999 || seconds < 1 || interval < 10) {
        std::fprintf(stderr, "bench_stations: 1..999 stations, >= 1 s, >= 10 ms\n");
        return 2;
    }

    QTemporaryDir root;
    root.setAutoRemove(!keep);
    const QString loadBefore = loadAverage();
    std::printf("folder %s%s\n", qPrintable(root.path()), keep ? " (kept)" : "");

    // The broker: defaults but for the subscriber's queue, which must hold a burst of every
    // station at once without dropping (the default is 1000 messages).
    const int port = freePort();
    {
        QFile conf(root.filePath(QStringLiteral("broker.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return 1;
        QByteArray lines = "listener " + QByteArray::number(port) +
                           " 127.0.0.1\nallow_anonymous true\nmax_queued_messages 100000\n"
                           "log_dest file " +
                           root.filePath(QStringLiteral("broker.log")).toLocal8Bit() + "\n";
        if (const passwd *me = getpwuid(getuid()))
            lines += "user " + QByteArray(me->pw_name) + "\n";
        conf.write(lines);
    }
    QProcess broker;
    broker.setProcessChannelMode(QProcess::ForwardedChannels);
    broker.start(brokerProgram,
                 {QStringLiteral("-c"), root.filePath(QStringLiteral("broker.conf"))});
    if (!broker.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_stations: %s does not start\n", qPrintable(brokerProgram));
        return 1;
    }
    QElapsedTimer waited;
    waited.start();
    while (!listens(port)) {
        if (waited.elapsed() > 10000 || broker.state() != QProcess::Running) {
            std::fprintf(stderr, "bench_stations: the broker does not listen\n");
            return 1;
        }
        QThread::msleep(20);
    }
    Subscriber subscriber(port);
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

    std::vector<Station> all(static_cast<size_t>(stations));
    for (int i = 0; i < stations; ++i) {
        Station &s = all[size_t(i)];
        s.name = QStringLiteral("st%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        s.root = root.filePath(s.name);
        QDir().mkpath(s.root);
        s.process = std::make_unique<QProcess>();
        s.process->setProcessEnvironment(env);
        s.process->setStandardOutputFile(s.root + QStringLiteral("/out.txt"));
        s.process->setStandardErrorFile(s.root + QStringLiteral("/err.txt"));
        QStringList loggerArgs{
            QStringLiteral("--config"),    root.filePath(QStringLiteral("empty.conf")),
            QStringLiteral("--folder"),    s.root + QStringLiteral("/files"),
            QStringLiteral("--state"),     s.root + QStringLiteral("/state"),
            QStringLiteral("--simulate"),  simulate,
            QStringLiteral("--interval"),  QString::number(interval),
            QStringLiteral("--mqtt-host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--mqtt-port"), QString::number(port),
            QStringLiteral("--station"),   s.name};
        if (batch > 0)
            loggerArgs << QStringLiteral("--mqtt-batch") << QString::number(batch);
        s.process->start(logger, loggerArgs);
        if (!s.process->waitForStarted(10000)) {
            std::fprintf(stderr, "bench_stations: %s does not start\n", qPrintable(logger));
            return 1;
        }
        s.pid = s.process->processId();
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
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "bench_stations: only %d stations online after 60 s\n", online);
            return 1;
        }
        QThread::msleep(50);
    }
    std::printf("all %d stations online %lld ms after the last start\n", stations,
                waited.elapsed());

    const long tick = sysconf(_SC_CLK_TCK);
    const qint64 brokerPid = broker.processId();
    const qint64 brokerStart = cpuTicks(brokerPid);
    for (Station &s : all)
        s.cpuStart = cpuTicks(s.pid);
    const qint64 stretchStartMs = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer stretch;
    stretch.start();
    while (stretch.elapsed() < qint64(seconds) * 1000) {
        QThread::msleep(1000);
        if (stretch.elapsed() / 1000 % 30 == 0)
            std::printf("  %lld s, %zu messages\n", stretch.elapsed() / 1000, subscriber.count());
        std::fflush(stdout);
    }
    const double wallSeconds = double(stretch.elapsed()) / 1000.0;
    const qint64 brokerEnd = cpuTicks(brokerPid);
    int lost = 0;
    for (Station &s : all) {
        s.cpuEnd = cpuTicks(s.pid);
        s.rssKb = statusKb(s.pid, "status", "VmRSS");
        s.pssKb = statusKb(s.pid, "smaps_rollup", "Pss");
        lost += s.cpuEnd < 0 ? 1 : 0;
    }
    const qint64 stretchEndMs = QDateTime::currentMSecsSinceEpoch();
    const QString loadAfter = loadAverage();

    for (Station &s : all)
        ::kill(pid_t(s.pid), SIGTERM);
    int badExits = 0;
    for (Station &s : all) {
        if (!s.process->waitForFinished(60000) || s.process->exitStatus() != QProcess::NormalExit ||
            s.process->exitCode() != 0) {
            ++badExits;
            std::printf("%s: ended badly (exit %d)\n", qPrintable(s.name), s.process->exitCode());
        }
    }
    // Everything sent arrives before the station's "offline", which ends its stream.
    waited.restart();
    for (;;) {
        const auto statuses = subscriber.statuses();
        int offline = 0;
        for (const auto &[topic, payload] : statuses)
            offline += payload == "offline" ? 1 : 0;
        if (offline == stations || waited.elapsed() > 30000)
            break;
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
    std::vector<double> latency;
    qint64 samplesInFiles = 0, samplesDelivered = 0, duplicates = 0, afterFiles = 0;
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
            std::map<qint64, QByteArray> bySeq;
            QString problem;
            qint64 next = 0;
            for (const Arrival *a : byTopic[topic]) {
                const QJsonObject o = QJsonDocument::fromJson(a->payload).object();
                const qint64 seq = o.value(QLatin1String("seq")).toInteger(-1);
                if (seq < next) {
                    if (!bySeq.count(seq) || bySeq[seq] != a->payload)
                        problem = QStringLiteral("seq %1 again, not the same").arg(seq);
                    ++duplicates;
                    continue;
                }
                if (seq != next) {
                    problem = QStringLiteral("seq %1 after %2").arg(seq).arg(next - 1);
                    break;
                }
                bySeq[seq] = a->payload;
                ++next;
                const QDateTime time = QDateTime::fromString(
                    o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
                if (a->arrivedMs >= stretchStartMs && a->arrivedMs <= stretchEndMs)
                    latency.push_back(double(a->arrivedMs - time.toMSecsSinceEpoch()));
                // Published but in no file: a fault, counted apart from the missing.
                if (size_t(seq) >= lines.size()) {
                    ++afterFiles;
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
                    break;
                }
            }
            if (problem.isEmpty() && size_t(next) < lines.size())
                problem =
                    QStringLiteral("%1 delivered, %2 in the files").arg(next).arg(lines.size());
            samplesDelivered += std::min(next, qint64(lines.size()));
            if (!problem.isEmpty()) {
                ++faultyStreams;
                std::printf("%s CH%d: %s\n", qPrintable(s.name), ch, qPrintable(problem));
            }
        }
    }

    std::vector<double> cpu, rss, pss;
    for (const Station &s : all) {
        if (s.cpuStart < 0 || s.cpuEnd < 0)
            continue;
        cpu.push_back(100.0 * double(s.cpuEnd - s.cpuStart) / double(tick) / wallSeconds);
        rss.push_back(double(s.rssKb) / 1024.0);
        pss.push_back(double(s.pssKb) / 1024.0);
    }
    const Stats lat = statsOf(latency), c = statsOf(cpu), r = statsOf(rss), p = statsOf(pss);
    std::printf("\n%d stations x 2 channels at %d ms (%s), stretch %.1f s\n", stations, interval,
                qPrintable(simulate), wallSeconds);
    std::printf("load average before / after: %s / %s\n", qPrintable(loadBefore),
                qPrintable(loadAfter));
    std::printf("delivery: %lld samples in the files, %lld of them delivered in order and "
                "equal, %lld published but in no file, %lld duplicates, %d of %d "
                "streams faulty, %d loggers gone early, %d bad exits, %d of %d stations "
                "offline at the end\n",
                samplesInFiles, samplesDelivered, afterFiles, duplicates, faultyStreams,
                stations * 2, lost, badExits, offlineAtEnd, stations);
    std::printf("sample messages: %lld (batch window %d ms)\n", messages, batch);
    std::printf("latency (time stamp to arrival, %zu samples in the stretch): p50 %.0f ms, "
                "p99 %.0f ms, max %.0f ms\n",
                latency.size(), lat.p50, lat.p99, lat.max);
    std::printf("logger CPU (%% of one core): mean %.2f, max %.2f\n", c.mean, c.max);
    std::printf("broker CPU (%% of one core): %.2f\n",
                100.0 * double(brokerEnd - brokerStart) / double(tick) / wallSeconds);
    std::printf("logger RSS: mean %.1f MB, max %.1f MB; PSS mean %.1f MB\n", r.mean, r.max, p.mean);
    QStringList shared;
    QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        shared << QDir(home).relativeFilePath(it.next());
    std::printf("written into the shared HOME: %s\n",
                shared.isEmpty() ? "nothing" : qPrintable(shared.join(QStringLiteral(", "))));
    broker.terminate();
    broker.waitForFinished(10000);
    return faultyStreams == 0 && badExits == 0 && lost == 0 ? 0 : 1;
}
