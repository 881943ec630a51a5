#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT, told as a signal of the event loop: the handler only writes the
// signal's number into a pipe, whose other end the loop watches.
class StopSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(StopSignals)

public:
    // One at a time in a process.
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
