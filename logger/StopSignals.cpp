#include "logger/StopSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#endif

namespace {

#ifdef Q_OS_UNIX
// What the handler uses, all set before it is installed: it may only write and end.
struct Line
{
    char text[256] = {};
    size_t size = 0;
};
std::atomic<int> g_pipeWrite{-1};
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts without a lock");
int g_noteFd = -1;
int g_forcedStatus = 1;
// By signal: [0] SIGTERM, [1] SIGINT.
Line g_noted[2];
Line g_forced[2];

void compose(Line &line, bool terminal, const char *format, const char *name, int status = 0)
{
    // The progress line of a terminal is cleared first; the next refresh shows it again.
    const int n = std::snprintf(line.text, sizeof line.text, format, terminal ? "\r\033[K" : "",
                                name, status);
    line.size = n < 0 ? 0 : std::min(size_t(n), sizeof line.text - 1);
}

void say(int fd, const Line &line)
{
    size_t done = 0;
    while (done < line.size) {
        const ssize_t n = ::write(fd, line.text + done, line.size - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR)
            return;
    }
}

void onSignal(int number)
{
    const int saved = errno;
    const int which = number == SIGINT ? 1 : 0;
    const int count = g_received.fetch_add(1) + 1;
    if (count >= 3) {
        say(STDERR_FILENO, g_forced[which]);
        ::_exit(g_forcedStatus);
    }
    if (count == 2)
        say(g_noteFd, g_noted[which]);
    const unsigned char byte = static_cast<unsigned char>(number);
    if (const int fd = g_pipeWrite.load(); fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}
#endif

} // namespace

StopSignals::StopSignals(int noteFd, bool terminal, int forcedStatus, QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_noteFd = noteFd;
    g_forcedStatus = forcedStatus;
    const char *names[2] = {"SIGTERM", "SIGINT"};
    for (int i = 0; i < 2; ++i) {
        compose(g_noted[i], terminal,
                "%s%s during the stop: the stop goes on, the files are still being written; a "
                "third signal forces the exit\n",
                names[i]);
        compose(g_forced[i], terminal,
                "%svantrel-logger: %s, a third stop signal: exit forced (status %d); a file not "
                "yet written stays in its journal for the next start\n",
                names[i], forcedStatus);
    }
    g_received = 0;
    g_pipeWrite = fds[1];
    m_notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // Neither interrupts the other's handler, so that each is counted once and in turn.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
#else
    Q_UNUSED(noteFd);
    Q_UNUSED(terminal);
    Q_UNUSED(forcedStatus);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    // The handler stays: it goes on counting, noting and forcing, only the loop is told no
    // more.
    ::close(g_pipeWrite.exchange(-1));
    ::close(int(m_notifier->socket()));
#endif
}

void StopSignals::readPipe()
{
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    while (::read(int(m_notifier->socket()), &byte, 1) == 1)
        emit received(byte);
#endif
}
