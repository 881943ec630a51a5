#include "core/AlarmLog.h"

#include "core/CsvWriter.h"
#include "core/DiskSync.h"
#include "core/DurableFile.h"
#include "core/FileLock.h"
#include "core/SafeOpen.h"
#include "core/WriteAll.h"
#include "model/DateForm.h"
#include "model/NumberFormat.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QByteArray textField(const QString &text)
{
    return CsvWriter::unitField(text).toLocal8Bit();
}

QByteArray numberField(double value, const QLocale &locale)
{
    return std::isnan(value) ? QByteArray() : formatGeneral(value, locale).toLocal8Bit();
}

} // namespace

const QString AlarmLog::kLogName = QStringLiteral("alarms.csv");
const QString AlarmLog::kStateName = QStringLiteral("alarms.state");
const QString AlarmLog::kLockName = QStringLiteral("alarms.lock");

QByteArray alarmLogHeader()
{
    return "Date;UTC;Event;Channel;Alarm;Value;Unit;Current;Peak;Id;Note\r\n";
}

QByteArray alarmLogLine(const AlarmEvent &event, const QLocale &locale, StampText &stamp)
{
    QByteArray line;
    line += '"';
    if (event.time.isValid()) {
        const std::string_view date = stamp.text(toOleDate(event.time));
        line.append(date.data(), qsizetype(date.size()));
    }
    line += "\";";
    line += event.time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
    line += ';' + textField(AlarmEvent::typeText(event.type)) + ';';
    if (event.channel >= 0)
        line += QByteArray::number(event.channel + 1);
    line += ';' + textField(event.what);
    line += ';' + numberField(event.value, locale);
    line += ';' + textField(event.unit);
    line += ';' + numberField(event.current, locale);
    line += ';' + numberField(event.peak, locale);
    line += ';';
    if (event.alarmId != 0)
        line += QByteArray::number(event.alarmId);
    line += ';' + textField(event.note);
    line += "\r\n";
    return line;
}

AlarmLog::AlarmLog(const QString &folder, const QLocale &locale, QObject *parent)
    : QObject(parent), m_folder(folder), m_locale(locale), m_stamp(locale)
{
}

AlarmLog::~AlarmLog() = default;

QString AlarmLog::logPath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(kLogName);
}

std::optional<AlarmState> AlarmLog::readState(const QString &folder, QString *problem)
{
    if (problem)
        problem->clear();
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = QDir(folder).filePath(kStateName);
    if (const QFileInfo info(path); !info.exists() && !info.isSymLink())
        return std::nullopt;
    QFile file;
    if (const QString refused = openNoFollow(file, path, QIODevice::ReadOnly); !refused.isEmpty()) {
        if (problem)
            *problem = refused;
        return std::nullopt;
    }
    const auto state = parseAlarmState(file.read(kMaxAlarmStateBytes + 1));
    if (!state && problem)
        *problem = QStringLiteral("The alarm state in %1 does not read.").arg(path);
    return state;
}

bool AlarmLog::ensureLocked()
{
    if (m_lock && m_lock->isLocked())
        return true;
    if (m_folder.isEmpty())
        return false;
    if (!makePrivateFolder(m_folder).isEmpty()) {
        fail(QStringLiteral("The folder %1 could not be made.").arg(m_folder));
        return false;
    }
    // A second copy of the program on the same folder leaves the log to the first.
    auto lock = std::make_unique<FileLock>(QDir(m_folder).filePath(kLockName));
    switch (lock->tryLock()) {
    case FileLock::Result::Locked:
        m_lock = std::move(lock);
        return true;
    case FileLock::Result::HeldElsewhere:
        fail(
            QStringLiteral("Another copy of the program keeps the alarm log in %1.").arg(m_folder));
        return false;
    case FileLock::Result::Failed:
        fail(lock->error());
        return false;
    }
    return false;
}

bool AlarmLog::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    if (!ensureLocked())
        return false;
    const QString path = logPath();
    const bool existed = QFileInfo::exists(path);
    // Read back through the descriptor that writes, so its end is the file's own and not
    // that of a file a link points to.
    if (const QString problem = openNoFollow(
            m_file, path, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered);
        !problem.isEmpty()) {
        fail(problem);
        return false;
    }
    QByteArray start;
    if (const qint64 size = m_file.size(); size == 0) {
        start = alarmLogHeader();
    } else {
        // A line torn by a power cut stays a line of its own.
        m_file.seek(std::max<qint64>(0, size - 2));
        if (m_file.read(2) != "\r\n")
            start = "\r\n";
    }
    if (!existed)
        syncFolder(m_folder);
    m_start = start;
    return true;
}

void AlarmLog::append(const QList<AlarmEvent> &events)
{
    if (m_folder.isEmpty() || events.isEmpty())
        return;
    for (const AlarmEvent &event : events) {
        const QByteArray line = alarmLogLine(event, m_locale, m_stamp);
        if (m_waiting.size() + line.size() <= kMaxWaiting) {
            m_waiting += line;
            ++m_waitingLines;
        } else {
            ++m_lostLines;
        }
    }
    const auto notWritten = [this](const QString &reason) {
        fail(reason);
        emit linesNotWritten(m_waitingLines + m_lostLines);
    };
    if (!ensureOpen()) {
        emit linesNotWritten(m_waitingLines + m_lostLines);
        return;
    }
    const QByteArray bytes = m_start + m_waiting;
    if (!writeAll(m_file, bytes.constData(), bytes.size()))
        return notWritten(m_file.errorString());
    if (const QString reason = syncToDisk(m_file.handle()); !reason.isEmpty())
        return notWritten(reason);
    m_start.clear();
    m_waiting.clear();
    m_waitingLines = 0;
    succeeded();
}

void AlarmLog::saveState(const AlarmState &state)
{
    if (!ensureLocked())
        return;
    const QByteArray bytes = alarmStateBytes(state);
    const QString reason =
        writeDurably(QDir(m_folder).filePath(kStateName), [&](QFileDevice &file) {
            return writeAll(file, bytes.constData(), bytes.size()) ? QString() : file.errorString();
        });
    if (!reason.isEmpty()) {
        fail(reason);
        return;
    }
    if (m_waiting.isEmpty())
        succeeded();
}

void AlarmLog::succeeded()
{
    m_error.clear();
    if (m_toldFailure) {
        m_toldFailure = false;
        emit writeResumed(std::exchange(m_lostLines, 0));
    }
}

void AlarmLog::fail(const QString &reason)
{
    m_error = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    // Opened afresh at the next write: a file put right (or replaced) meanwhile is used.
    m_file.close();
    if (!m_toldFailure) {
        m_toldFailure = true;
        emit writeFailed(m_error);
    }
}
