// vantrel-logger: the recording engine without windows (see --help).
#include "logger/Logger.h"
#include "logger/LoggerOptions.h"
#include "logger/StatusOutput.h"
#include "logger/StopSignals.h"
#include "plant/WebPassword.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// One line from stdin, without its line end; on a terminal asked for and not echoed.
std::string passwordFromStdin()
{
#ifdef Q_OS_UNIX
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    std::string line;
    for (int c; (c = std::getchar()) != EOF && c != '\n';)
        line += char(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
#ifdef Q_OS_UNIX
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
#endif
    return line;
}

} // namespace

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
    if (read.options->webHashPassword) {
        const std::string password = passwordFromStdin();
        if (password.empty()) {
            std::fputs("vantrel-logger: --web-hash-password: no password on stdin\n", stderr);
            return loggerexit::kBadOption;
        }
        std::printf("%s\n",
                    WebPassword::hash(QString::fromStdString(password)).toLatin1().constData());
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
