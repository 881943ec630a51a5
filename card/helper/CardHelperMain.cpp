// vantrel-card-helper DRIVER_FOLDER
//
// Holds the card's driver library, loaded from DRIVER_FOLDER (an absolute path) by
// LibraryCardDriver, and answers the program's calls on stdin and stdout
// (card/CardHelperProtocol.h) until stdin closes. The program runs it so that a library
// that crashes or hangs takes this process down and not the program.
//
// On Unix it takes no SIGINT or SIGTERM while a program talks to it: its end is the
// program's to choose (stdin closing, or SIGKILL for one that hangs).
#include "card/CardHelperProtocol.h"
#include "card/LibraryCardDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

using namespace CardHelperProtocol;

namespace {

#ifdef Q_OS_WIN
int duplicate(int fd)
{
    return _dup(fd);
}
void redirect(int from, int to)
{
    _dup2(from, to);
}
long long readSome(int fd, char *into, qsizetype size)
{
    return _read(fd, into, unsigned(size));
}
long long writeSome(int fd, const char *from, qsizetype size)
{
    return _write(fd, from, unsigned(size));
}
#else
int duplicate(int fd)
{
    return dup(fd);
}
void redirect(int from, int to)
{
    dup2(from, to);
}
long long readSome(int fd, char *into, qsizetype size)
{
    return read(fd, into, size_t(size));
}
long long writeSome(int fd, const char *from, qsizetype size)
{
    return write(fd, from, size_t(size));
}

// A stop of the whole job (Ctrl+C on a terminal signals the foreground process group, a
// service manager's stop every process of the service) would end this process under the
// program, which is still sampling and would take its stop for a lost card. The program ends
// it once its stop is done by closing stdin; stdin closes as well when the program dies, and
// SIGKILL (the program's for a helper that hangs, the service manager's at the end of its
// stop timeout) cannot be ignored. Started by hand on a terminal, it keeps Ctrl+C.
void leaveTheStopToTheProgram()
{
    if (isatty(0) == 1)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGTERM, &ignore, nullptr);
}
#endif

// False at the end of input (or on a read error, which ends it as well).
bool readAll(int fd, char *into, qsizetype size)
{
    while (size > 0) {
        const long long got = readSome(fd, into, size);
        if (got <= 0)
            return false;
        into += got;
        size -= qsizetype(got);
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *from = bytes.constData();
    qsizetype size = bytes.size();
    while (size > 0) {
        const long long put = writeSome(fd, from, size);
        if (put <= 0)
            return false;
        from += put;
        size -= qsizetype(put);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    leaveTheStopToTheProgram();
#endif
    // The answers go out on a copy of stdout, and stdout itself is pointed at stderr before
    // the library is loaded: whatever the library prints cannot break an answer.
    const int answers = duplicate(1);
    redirect(2, 1);
#ifdef Q_OS_WIN
    _setmode(0, _O_BINARY);
    _setmode(answers, _O_BINARY);
#endif

    // For the arguments in the system's own encoding (wide on Windows).
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || QDir::isRelativePath(args[1]) || answers < 0) {
        std::fprintf(stderr, "usage: vantrel-card-helper DRIVER_FOLDER (an absolute path)\n");
        return kUsageExit;
    }
    LibraryCardDriver driver(args[1]);

    char request[kRequestSize];
    while (readAll(0, request, kRequestSize)) {
        const quint8 op = quint8(request[0]);
        const qint32 argument = decodeValue(request);
        QByteArray answer;
        switch (isOp(op) ? Op(op) : Op(0)) {
        case Op::OpenDevice: {
            const qint32 result = driver.OpenDevice(argument);
            const QByteArray problem = driver.problem().toUtf8().left(kMaxProblemBytes);
            answer =
                encode(Op::OpenDevice, result) + encodeLength(quint32(problem.size())) + problem;
            break;
        }
        case Op::CloseDevice:
            driver.CloseDevice();
            answer = encode(Op::CloseDevice, 0);
            break;
        case Op::ReadAnalogChannel:
            answer = encode(Op::ReadAnalogChannel, driver.ReadAnalogChannel(argument));
            break;
        default:
            std::fprintf(stderr, "vantrel-card-helper: unknown request %u\n", unsigned(op));
            return kBadRequestExit;
        }
        if (!writeAll(answers, answer))
            break;
    }
    return 0;
}
