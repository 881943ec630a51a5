#include "card/HelperCardDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <cstring>
#endif

using namespace CardHelperProtocol;

namespace {

// Of the helper's stderr only the end is of use: the last line for the reason of a stop.
constexpr qsizetype kStderrKept = 1024;

QString garbledReason()
{
    return QStringLiteral("The card's driver gave no proper answer and was stopped");
}

} // namespace

HelperCardDriver::HelperCardDriver(const QString &helperPath, const QString &driverFolder)
    // Absolute, so QProcess never looks for the helper along PATH.
    : m_helperPath(QFileInfo(helperPath).absoluteFilePath()),
      m_driverFolder(QDir(driverFolder).absolutePath())
{
}

HelperCardDriver::~HelperCardDriver()
{
    if (!m_process)
        return;
    // Its stdin closing ends the helper; one that does not go is killed.
    m_process->closeWriteChannel();
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(kCloseTimeoutMs))
        endHelper();
}

QString HelperCardDriver::helperFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("vantrel-card-helper.exe");
#else
    return QStringLiteral("vantrel-card-helper");
#endif
}

bool HelperCardDriver::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 HelperCardDriver::helperProcessId() const
{
    return isRunning() ? m_process->processId() : 0;
}

qint32 HelperCardDriver::OpenDevice(qint32 cardAddress)
{
    const QDeadlineTimer deadline(kOpenTimeoutMs, Qt::PreciseTimer);
    m_fault = CardFault::None;
    m_faultReason.clear();
    // One that ended since the last call (waitForFinished(0) only looks) is replaced quietly.
    if (m_process && (!isRunning() || m_process->waitForFinished(0)))
        endHelper();
    if (!m_process && !startHelper(deadline)) {
        m_problem = m_faultReason;
        return -1;
    }

    qint32 result = -1;
    char length[kLengthSize];
    if (call(Op::OpenDevice, cardAddress, kOpenTimeoutMs, deadline, result) == Outcome::Failed ||
        receive(length, kLengthSize, kOpenTimeoutMs, deadline) == Outcome::Failed) {
        m_problem = m_faultReason;
        return -1;
    }
    const quint32 size = decodeLength(length);
    if (size > kMaxProblemBytes) {
        fail(CardFault::Stopped, garbledReason());
        m_problem = m_faultReason;
        return -1;
    }
    QByteArray text(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && receive(text.data(), size, kOpenTimeoutMs, deadline) == Outcome::Failed) {
        m_problem = m_faultReason;
        return -1;
    }
    m_problem = QString::fromUtf8(text);
    return result;
}

void HelperCardDriver::CloseDevice()
{
    // Without a helper there is nothing open; the fault that ended it stays.
    if (!m_process)
        return;
    m_fault = CardFault::None;
    m_faultReason.clear();
    qint32 ignored = 0;
    call(Op::CloseDevice, 0, kCloseTimeoutMs, QDeadlineTimer(kCloseTimeoutMs, Qt::PreciseTimer),
         ignored);
}

qint32 HelperCardDriver::ReadAnalogChannel(qint32 channel)
{
    if (!m_process)
        return 0;
    m_fault = CardFault::None;
    m_faultReason.clear();
    qint32 value = 0;
    if (call(Op::ReadAnalogChannel, channel, m_readTimeoutMs,
             QDeadlineTimer(m_readTimeoutMs, Qt::PreciseTimer), value) == Outcome::Failed)
        return 0;
    return value;
}

bool HelperCardDriver::startHelper(const QDeadlineTimer &deadline)
{
    m_stderrTail.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_helperPath);
    m_process->setArguments({QDir::toNativeSeparators(m_driverFolder)});
    m_process->start();
    if (m_process->waitForStarted(int(qMax<qint64>(0, deadline.remainingTime()))))
        return true;
    fail(CardFault::NotStarted,
         QStringLiteral("The card's driver could not be started: %1\n%2")
             .arg(QDir::toNativeSeparators(m_helperPath), m_process->errorString()));
    return false;
}

HelperCardDriver::Outcome HelperCardDriver::call(Op op, qint32 argument, int boundMs,
                                                 const QDeadlineTimer &deadline, qint32 &value)
{
    // Anything still there was never asked for: the next answer could not be told from it.
    if (m_process->bytesAvailable() > 0) {
        fail(CardFault::Stopped, garbledReason());
        return Outcome::Failed;
    }
    const QByteArray request = encode(op, argument);
    if (m_process->write(request) != request.size()) {
        fail(CardFault::Stopped, stopReason());
        return Outcome::Failed;
    }
    char answer[kAnswerSize];
    if (receive(answer, kAnswerSize, boundMs, deadline) == Outcome::Failed)
        return Outcome::Failed;
    if (quint8(answer[0]) != quint8(op)) {
        fail(CardFault::Stopped, garbledReason());
        return Outcome::Failed;
    }
    value = decodeValue(answer);
    return Outcome::Answered;
}

HelperCardDriver::Outcome HelperCardDriver::receive(char *into, qint64 size, int boundMs,
                                                    const QDeadlineTimer &deadline)
{
    // The wait also writes what is left of the request.
    while (m_process->bytesAvailable() < size) {
        if (m_process->state() != QProcess::Running) {
            fail(CardFault::Stopped, stopReason());
            return Outcome::Failed;
        }
        if (deadline.hasExpired()) {
            fail(CardFault::NoAnswer,
                 QStringLiteral("The card's driver did not answer within %1 ms").arg(boundMs));
            return Outcome::Failed;
        }
        if (!m_process->waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime()))) &&
            m_process->state() == QProcess::Running && !deadline.hasExpired()) {
            // Its stdout closed while it goes on: it may be on its way out.
            m_process->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())));
        }
    }
    m_process->read(into, size);
    keepStderrTail();
    return Outcome::Answered;
}

void HelperCardDriver::fail(CardFault fault, const QString &reason)
{
    m_fault = fault;
    m_faultReason = reason;
    endHelper();
}

QString HelperCardDriver::stopReason()
{
    // Reaped, it has an exit status, and its stderr has been read to the end.
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(kEndTimeoutMs);
    keepStderrTail();

    QString how;
    if (m_process->state() != QProcess::NotRunning) {
        how = QStringLiteral("it stopped listening");
    } else if (m_process->exitStatus() == QProcess::CrashExit) {
        const int code = m_process->exitCode();
#ifdef Q_OS_UNIX
        // On Unix QProcess gives the signal's number as the exit code of a crash.
        how =
            QStringLiteral("signal %1: %2").arg(code).arg(QString::fromLocal8Bit(strsignal(code)));
#else
        how = QStringLiteral("exception 0x%1").arg(quint32(code), 8, 16, QLatin1Char('0'));
#endif
    } else {
        how = QStringLiteral("exit code %1").arg(m_process->exitCode());
    }
    QString reason = QStringLiteral("The card's driver stopped (%1)").arg(how);

    const QList<QByteArray> lines = m_stderrTail.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray trimmed = line->trimmed();
        if (!trimmed.isEmpty()) {
            reason += QStringLiteral("\nLast line it wrote: ") + QString::fromLocal8Bit(trimmed);
            break;
        }
    }
    return reason;
}

void HelperCardDriver::keepStderrTail()
{
    m_stderrTail += m_process->readAllStandardError();
    if (m_stderrTail.size() > kStderrKept)
        m_stderrTail = m_stderrTail.right(kStderrKept);
}

void HelperCardDriver::endHelper()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kEndTimeoutMs);
    }
    m_process.reset();
}
