// bench_station_host: K stations in one process, each one the logger's own Logger object
// with the options its command line would give it, so that a thousand stations fit on one
// machine. What differs from K vantrel-logger processes: one event loop (the main thread's)
// serves the K loggers' timers and file writes, one stop signal handler stops them all, and
// the process's libraries and Qt are loaded once.
//
//   bench_station_host --root DIR --names st0001,st0002,... -- LOGGER-OPTIONS...
//
// Station NAME gets --folder DIR/NAME/files --state DIR/NAME/state --station NAME beside
// LOGGER-OPTIONS, and writes its events into DIR/NAME/out.txt. SIGTERM stops every station;
// the process ends once all have written their files, with the worst exit status of them.
#include "logger/Logger.h"
#include "logger/LoggerOptions.h"
#include "logger/StatusOutput.h"
#include "logger/StopSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct HostedStation
{
    std::FILE *out = nullptr;
    std::unique_ptr<StatusOutput> status;
    std::unique_ptr<Logger> logger;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));

    QString root;
    QStringList names;
    QStringList common;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--") {
            common = args.mid(i + 1);
            break;
        }
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == u"--root")
            root = next, ++i;
        else if (args[i] == u"--names")
            names = next.split(QLatin1Char(','), Qt::SkipEmptyParts), ++i;
        else {
            std::fprintf(stderr, "bench_station_host: unknown argument %s\n", qPrintable(args[i]));
            return loggerexit::kBadOption;
        }
    }
    if (root.isEmpty() || names.isEmpty()) {
        std::fprintf(stderr, "bench_station_host: give --root and --names\n");
        return loggerexit::kBadOption;
    }

    StopSignals stopSignals(fileno(stderr), false, loggerexit::kForced);
    std::vector<HostedStation> stations(std::size_t(names.size()));
    int running = 0;
    int worst = loggerexit::kDone;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const QString &name = names[qsizetype(i)];
        const QString base = QDir(root).filePath(name);
        QDir().mkpath(base);
        const QStringList own =
            common + QStringList{QStringLiteral("--folder"),  base + QStringLiteral("/files"),
                                 QStringLiteral("--state"),   base + QStringLiteral("/state"),
                                 QStringLiteral("--station"), name};
        // No default configuration file: a station has only what its command line says.
        const OptionsOutcome read = readLoggerOptions(
            own, QString(), [](const char *variable) { return qEnvironmentVariable(variable); });
        if (!read.options) {
            std::fprintf(stderr, "bench_station_host: %s: %s\n", qPrintable(name),
                         qPrintable(read.error));
            return loggerexit::kBadOption;
        }
        HostedStation &s = stations[i];
        s.out = std::fopen(QFile::encodeName(base + QStringLiteral("/out.txt")).constData(), "w");
        if (!s.out) {
            std::fprintf(stderr, "bench_station_host: %s: out.txt cannot be written\n",
                         qPrintable(name));
            return 1;
        }
        s.status = std::make_unique<StatusOutput>(s.out, false);
        s.logger = std::make_unique<Logger>(*read.options, *s.status);
        ++running;
        QObject::connect(s.logger.get(), &Logger::finished, &app, [&](int status) {
            worst = std::max(worst, status);
            if (--running == 0)
                app.exit(worst);
        });
        QMetaObject::invokeMethod(s.logger.get(), &Logger::start, Qt::QueuedConnection);
    }
    QObject::connect(&stopSignals, &StopSignals::received, &app, [&](int number) {
        const QString why =
            number == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
        for (HostedStation &s : stations)
            s.logger->stop(why);
    });
    app.exec();
    // The loggers go before their outputs, which they write into up to the end.
    for (HostedStation &s : stations) {
        s.logger.reset();
        s.status.reset();
        std::fclose(s.out);
    }
    return worst;
}
