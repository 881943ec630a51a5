// vantrel-logger: the recording engine without windows (see --help).
#include "logger/Logger.h"
#include "logger/LoggerOptions.h"
#include "logger/StatusOutput.h"
#include "logger/StopSignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Names the per-user folders as the window program has them.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));

    const OptionsOutcome read =
        readLoggerOptions(app.arguments().mid(1), QStringLiteral("/etc/vantrel/logger.conf"),
                          [](const char *name) { return qEnvironmentVariable(name); });
    if (!read.options) {
        std::fprintf(stderr, "vantrel-logger: %s\n", read.error.toLocal8Bit().constData());
        return loggerexit::kBadOption;
    }
    if (read.options->help) {
        std::fputs(loggerHelp().toLocal8Bit().constData(), stdout);
        return loggerexit::kDone;
    }
    if (read.options->version) {
        std::printf("vantrel-logger %s\n", VANTREL_VERSION);
        return loggerexit::kDone;
    }

#ifdef Q_OS_UNIX
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
#else
    const bool terminal = false;
#endif
    // Under a service manager everything goes to its log by stdout; on a terminal the
    // progress line lives on stderr, out of the way of a redirected stdout.
    StatusOutput status(terminal ? stderr : stdout, terminal);
    // Before the logger, so that it outlives the logger's teardown too.
    StopSignals stopSignals(fileno(terminal ? stderr : stdout), terminal, loggerexit::kForced);
    Logger logger(*read.options, status);
    QObject::connect(&stopSignals, &StopSignals::received, &logger, [&logger](int number) {
        logger.stop(number == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT"));
    });
    int exitStatus = loggerexit::kFailed;
    QObject::connect(&logger, &Logger::finished, &app, [&](int s) {
        exitStatus = s;
        app.exit(s);
    });
    QMetaObject::invokeMethod(&logger, &Logger::start, Qt::QueuedConnection);
    app.exec();
    return exitStatus;
}
