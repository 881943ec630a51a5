#pragma once

#include "card/CardHelperProtocol.h"
#include "card/modCommunications.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QDeadlineTimer;
class QProcess;

// The card reached through vantrel-card-helper, a process of its own that loads the driver
// library (with LibraryCardDriver) and answers each call over a pipe (CardHelperProtocol.h).
// Whatever the library does, crash at load, in a call, hang or babble, ends at most the
// helper, never the program, and every call returns within its bound (and the moment it
// takes to end the helper, at most kEndTimeoutMs more for one the system is slow to reap):
//
//   OpenDevice          kOpenTimeoutMs (5 s), the helper's start included: a card enumerating
//                       on USB can take a while
//   CloseDevice         kCloseTimeoutMs (1 s)
//   ReadAnalogChannel   readTimeout(), kDefaultReadTimeoutMs (100 ms) until set
//
// A helper that crashes, exits or writes anything but an answer, and a call without an
// answer in time, end the helper (killed if still there) and fail the call: lastFault() and
// faultReason() say why. OpenDevice then answers -1 (no card) with problem() giving the
// same reason; ReadAnalogChannel answers 0; CloseDevice does nothing. Until the next
// OpenDevice every call fails at once with the fault that ended the helper. OpenDevice
// starts a new helper when none is running, so the operator's Connect recovers.
//
// When the helper could not load the library (file or function missing), OpenDevice answers
// -1 with the helper's problem() passed through: the text LibraryCardDriver gives. That is
// no fault; the helper stays, and tries the library again at the next OpenDevice.
//
// Before the first OpenDevice no helper runs: ReadAnalogChannel answers 0 and CloseDevice
// does nothing, with no fault, as LibraryCardDriver does without its library. Destroying
// the driver closes the helper's stdin, which ends it; one still there after
// kCloseTimeoutMs is killed. On Unix the helper ignores SIGINT and SIGTERM, so a stop sent
// to the whole job (Ctrl+C, a service's stop) leaves the card answering until the driver
// goes; it ends as well when the program dies, its stdin closing.
//
// One thread at a time, not necessarily the one that made the object: the helper's process
// object is made in the thread of the OpenDevice that starts it, and only blocking waits
// are used, so that thread needs no event loop. Destroy the driver in that thread, or after
// that thread has ended. The helper's stderr is read by no one but this driver, which keeps
// its last line for the reason of a stop.
class HelperCardDriver : public CardDriver
{
public:
    static constexpr int kOpenTimeoutMs = 5000;
    static constexpr int kCloseTimeoutMs = 1000;
    static constexpr int kDefaultReadTimeoutMs = 100;
    static constexpr int kEndTimeoutMs = 1000;

    // helperPath: the helper's executable, started by exactly this path. driverFolder: the
    // folder the helper loads the driver library from (LibraryCardDriver's program folder).
    HelperCardDriver(const QString &helperPath, const QString &driverFolder);
    ~HelperCardDriver() override;
    HelperCardDriver(const HelperCardDriver &) = delete;
    HelperCardDriver &operator=(const HelperCardDriver &) = delete;

    qint32 OpenDevice(qint32 cardAddress) override;
    void CloseDevice() override;
    qint32 ReadAnalogChannel(qint32 channel) override;
    QString problem() const override { return m_problem; }
    CardFault lastFault() const override { return m_fault; }
    QString faultReason() const override { return m_faultReason; }

    // The bound of each ReadAnalogChannel in ms, at least 1.
    void setReadTimeout(int ms) override { m_readTimeoutMs = qMax(1, ms); }
    int readTimeout() const { return m_readTimeoutMs; }

    // Whether a helper is running (started and not ended by a fault).
    bool isRunning() const;
    // The helper's process id, 0 when none runs.
    qint64 helperProcessId() const;

    // The file name of the helper's executable on this platform.
    static QString helperFileName();

private:
    enum class Outcome
    {
        Answered,
        Failed
    };

    bool startHelper(const QDeadlineTimer &deadline);
    // Sends one request and reads the fixed part of its answer into `value`.
    Outcome call(CardHelperProtocol::Op op, qint32 argument, int boundMs,
                 const QDeadlineTimer &deadline, qint32 &value);
    Outcome receive(char *into, qint64 size, int boundMs, const QDeadlineTimer &deadline);
    void fail(CardFault fault, const QString &reason);
    QString stopReason();
    void keepStderrTail();
    void endHelper();

    QString m_helperPath;
    QString m_driverFolder;
    std::unique_ptr<QProcess> m_process;
    int m_readTimeoutMs = kDefaultReadTimeoutMs;
    CardFault m_fault = CardFault::None;
    QString m_faultReason;
    QString m_problem;
    QByteArray m_stderrTail;
};
