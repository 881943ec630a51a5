#include "core/RecordingJournal.h"

#include "core/DiskSync.h"
#include "core/FileLock.h"
#include "core/SafeOpen.h"
#include "core/WriteAll.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

RecordingJournal::RecordingJournal(const QLocale &locale, Clock clock)
    : m_locale(locale), m_clock(std::move(clock))
{
    if (!m_clock) {
        // The lambda shares ownership of the timer, so the clock works as long as a copy of it
        // exists.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

RecordingJournal::~RecordingJournal()
{
    if (isWriting())
        syncData();
    release();
}

bool RecordingJournal::open(const QString &folder, const JournalHeader &header)
{
    release();
    m_error.clear();
    m_lines = 0;
    m_bytes = 0;
    m_lateBy = 0;
    m_missedNoted = 0;
    if (const QString problem = makePrivateFolder(folder); !problem.isEmpty()) {
        fail(problem);
        return false;
    }

    // The lock tells a second copy of the program, started while this one records, to
    // leave the journal alone; the system lets go of it when this process ends.
    QString base;
    for (int attempt = 0; attempt < 8 && !m_lock; ++attempt) {
        base = QDir(folder).filePath(journalBaseName(header.channel, header.started,
                                                     QRandomGenerator::global()->generate()));
        if (QFile::exists(base + journalfile::kData))
            continue;
        auto lock = std::make_unique<FileLock>(base + journalfile::kLock);
        const FileLock::Result locked = lock->tryLock();
        if (locked == FileLock::Result::Failed) {
            fail(lock->error());
            return false;
        }
        if (locked == FileLock::Result::Locked)
            m_lock = std::move(lock);
    }
    if (!m_lock) {
        fail(QStringLiteral("no free journal name"));
        return false;
    }

    if (const QString problem =
            openNoFollow(m_file, base + journalfile::kData,
                         QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
        !problem.isEmpty()) {
        fail(problem);
        release();
        return false;
    }
    m_base = base;
    noteIdentity();
    m_form = header.form;
    if (!writeHeaderRow()) {
        remove();
        return false;
    }

    QFile info;
    const QByteArray bytes = journalHeaderBytes(header);
    QString reason =
        openNoFollow(info, base + journalfile::kInfo,
                     QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    if (reason.isEmpty() && !writeAll(info, bytes.constData(), bytes.size()))
        reason = info.errorString();
    if (!reason.isEmpty()) {
        info.close();
        remove();
        fail(reason);
        return false;
    }
    const QString infoSync = syncToDisk(info.handle());
    info.close();
    if (!infoSync.isEmpty()) {
        remove();
        fail(infoSync);
        return false;
    }
    syncFolder(folder);

    m_writer = std::make_unique<CsvWriter>(m_locale, m_form);
    m_lastSync = m_lastAppend = m_clock();
    return true;
}

void RecordingJournal::append(double timeStamp, qint16 value, double current, double realValue,
                              const QString &unit)
{
    if (!isWriting())
        return;
    // m_lines numbers this line and is raised by writeLines(); the writer is emptied afterwards so
    // that the next text holds one line again.
    m_writer->addLine(m_lines, timeStamp, value, current, realValue, unit);
    writeLines(m_writer->text(), 1);
    m_writer->clear();
}

void RecordingJournal::writeLines(std::string_view text, qint64 count)
{
    if (!isWriting())
        return;
    if (!writeAll(m_file, text.data(), qint64(text.size()))) {
        fail(m_file.errorString());
        return;
    }
    // Counted after the whole text went out, as intact() compares m_bytes with the file's size.
    m_lines += count;
    m_bytes += qint64(text.size());

#ifndef Q_OS_WIN
    // Writes to a file whose folder was removed still succeed, into nothing anyone can
    // find again.
    struct stat st;
    if (::fstat(m_file.handle(), &st) == 0 && st.st_nlink == 0) {
        fail(qt_error_string(ENOENT));
        return;
    }
#endif

    // Sync now when the next tick, coming after the same gap as this one, would be late.
    const qint64 now = m_clock();
    // With ticks 400 ms apart and a sync at 0, the write at 400 gives 800 and waits; the one at
    // 800 gives 1200 and syncs.
    const qint64 gap = now - m_lastAppend;
    m_lastAppend = now;
    if (now - m_lastSync + gap >= kSyncWithin)
        syncData();
}

void RecordingJournal::noteMissed(qint64 missed)
{
    if (!isWriting() || missed == m_missedNoted)
        return;
    m_missedNoted = missed;
    QFile info;
    const QByteArray line = "missed=" + QByteArray::number(missed) + "\r\n";
    if (const QString problem =
            openNoFollow(info, m_base + journalfile::kInfo,
                         QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        !problem.isEmpty()) {
        fail(problem);
        return;
    }
    writeAll(info, line.constData(), line.size());
}

bool RecordingJournal::intact() const
{
    if (!isWriting())
        return true;
#ifndef Q_OS_WIN
    struct stat open, named;
    if (::fstat(m_file.handle(), &open) != 0)
        return true; // nothing to compare: the next write says what is wrong
    if (qint64(open.st_size) != m_bytes)
        return false;
    const qint64 now = m_clock();
    if (now - m_lastNameCheck < kSyncWithin)
        return true;
    m_lastNameCheck = now;
    // The name itself, not what a link put in its place points to.
    if (::lstat(QFile::encodeName(dataPath()).constData(), &named) != 0)
        return false;
    return open.st_ino == named.st_ino && open.st_dev == named.st_dev;
#else
    return QFileInfo(dataPath()).size() == m_bytes;
#endif
}

bool RecordingJournal::restart()
{
    const QString name = dataPath();
    m_file.close();
    // A link put in its place is refused: the lines must not go to the file it points to.
    if (const QString problem = openNoFollow(
            m_file, name, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        !problem.isEmpty()) {
        fail(problem);
        return false;
    }
    m_lines = 0;
    m_bytes = 0;
    noteIdentity();
    syncFolder(QFileInfo(name).absolutePath());
    return writeHeaderRow();
}

bool RecordingJournal::writeHeaderRow()
{
    if (!m_form.header)
        return true;
    const QByteArray row = CsvWriter::headerLine();
    if (!writeAll(m_file, row.constData(), row.size())) {
        fail(m_file.errorString());
        return false;
    }
    m_bytes += row.size();
    return true;
}

void RecordingJournal::noteIdentity()
{
    m_device = m_inode = 0;
#ifndef Q_OS_WIN
    struct stat st;
    if (::fstat(m_file.handle(), &st) == 0) {
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
    }
#endif
}

std::optional<FileStamp> RecordingJournal::writtenFile() const
{
    if (m_base.isEmpty() || failed())
        return std::nullopt;
#ifndef Q_OS_WIN
    if (!m_file.isOpen() && m_pinned < 0)
        return std::nullopt; // its identity proves nothing once the number may be reused
#endif
    return FileStamp{dataPath(), m_device, m_inode, m_bytes};
}

bool RecordingJournal::syncData()
{
    // Taken from the old m_lastSync; the clock is read again after the sync, so the sync's own
    // duration counts. With the last one at 5000 and this one done at 6300, the gap is 1300 and
    // the lateness 300.
    const qint64 due = m_lastSync + kSyncWithin;
    const QString reason = syncToDisk(m_file.handle());
    const qint64 previous = m_lastSync;
    m_lastSync = m_clock();
    m_worstSyncGap = std::max(m_worstSyncGap, m_lastSync - previous);
    // A stalled disk (or a journal thread held up by one): lines waited longer than promised.
    m_lateBy = std::max<qint64>(0, m_lastSync - due);
    ++m_syncs;
    if (!reason.isEmpty()) {
        fail(reason);
        return false;
    }
    return true;
}

void RecordingJournal::finish()
{
    // A failed sync closes the file, so isWriting() is asked again before the handle is
    // duplicated.
    if (isWriting())
        syncData();
#ifndef Q_OS_WIN
    // Held open, the file keeps its inode number to itself: a file made in its place later
    // cannot be taken for it.
    if (isWriting() && m_pinned < 0)
        m_pinned = ::fcntl(m_file.handle(), F_DUPFD_CLOEXEC, 0);
#endif
    m_file.close();
}

void RecordingJournal::fail(const QString &reason)
{
    // Must not be empty, since failed() and isWriting() judge by it.
    m_error = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    m_file.close();
}

void RecordingJournal::remove()
{
    // The lock outlasts the deletion, so another process does not find a half-deleted journal
    // unlocked.
    m_file.close();
    if (!m_base.isEmpty()) {
        QFile::remove(m_base + journalfile::kData);
        QFile::remove(m_base + journalfile::kInfo);
    }
    release();
}

void RecordingJournal::release()
{
    // m_error is kept, so open() can release and still report why it failed.
    m_file.close();
#ifndef Q_OS_WIN
    if (m_pinned >= 0)
        ::close(m_pinned);
#endif
    m_pinned = -1;
    if (m_lock)
        m_lock->unlockAndRemove();
    m_lock.reset();
    m_base.clear();
}
