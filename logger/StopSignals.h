#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT, told as a signal of the event loop: the handler writes the signal's
// number into a pipe, whose other end the loop watches. The first one asks for the stop. The
// handler itself notes a second one with a line (the loop may be busy writing the files and
// read the pipe only afterwards), and ends the process at a third with `forcedStatus`, saying
// so on stderr: neither needs the loop. The handler stays installed until the process ends,
// so that no stop signal, during the stop or the teardown after it, kills the process.
class StopSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(StopSignals)

public:
    // One at a time in a process. The line of a second signal goes to `noteFd` (where the
    // events go); `terminal`: the lines go to a terminal, whose progress line they clear.
    StopSignals(int noteFd, bool terminal, int forcedStatus, QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
