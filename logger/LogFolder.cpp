#include "logger/LogFolder.h"

#include "core/ChannelRecording.h"
#include "core/ChecksumList.h"
#include "core/CsvWriter.h"
#include "core/DurableFile.h"
#include "core/JournalStore.h"
#include "core/RecordingJournal.h"
#include "core/ScratchFolder.h"
#include "core/WorkbookWriter.h"
#include "core/WriteAll.h"
#include "model/Vantrel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

LogFolder::LogFolder(const QString &folder, const QLocale &locale, Form form)
    : m_folder(folder), m_locale(locale), m_form(form)
{
}

#ifdef Q_OS_UNIX
namespace {

// As mkdir -p, but with the errno of the call that failed: mkpath tells no reason, and a
// probe file in a folder that could not be made would only say that it is missing. A name
// that exists is left to the probe, which tells what it is not.
int makeFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST)
        return 0;
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray parent = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    if (parent == path)
        return ENOENT;
    if (const int e = makeFolder(parent))
        return e;
    return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

} // namespace
#endif

QString LogFolder::check() const
{
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(m_folder));
    if (const int e = makeFolder(folder))
        return QStringLiteral("cannot make it: ") + qt_error_string(e);
    QByteArray probe = folder + "/.vantrel-logger-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot make a file in it: ") + qt_error_string(errno);
    ::close(fd);
    ::unlink(probe.constData());
    return {};
#else
    QDir().mkpath(m_folder);
    QTemporaryFile probe(QDir(m_folder).filePath(QStringLiteral(".vantrel-logger-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot make a file in it: ") + probe.errorString();
    return {};
#endif
}

QString LogFolder::baseName(qint16 channel, const QDateTime &started)
{
    return QStringLiteral("CH%1_%2")
        .arg(channel + 1)
        .arg(started.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QString LogFolder::ending(Form form)
{
    return form == Form::Workbook ? QStringLiteral(".XLSX") : QStringLiteral(".CSV");
}

QString LogFolder::candidate(qint16 channel, const QDateTime &started, int n, Form form) const
{
    const QString suffix = n > 1 ? QStringLiteral("_%1").arg(n) : QString();
    return QDir(m_folder).filePath(baseName(channel, started) + suffix + ending(form));
}

QString LogFolder::freeName(qint16 channel, const QDateTime &started, Form form) const
{
    for (int n = 1;; ++n) {
        const QString path = candidate(channel, started, n, form);
        if (!QFileInfo::exists(path))
            return path;
    }
}

QString LogFolder::holding(qint16 channel, const QDateTime &started, QByteArrayView lines) const
{
    for (int n = 1;; ++n) {
        const QString path = candidate(channel, started, n, Form::Csv);
        QFile file(path);
        if (!file.exists())
            return {};
        if (file.size() == lines.size() && file.open(QIODevice::ReadOnly) &&
            file.readAll() == lines)
            return path;
    }
}

// The library writes a file of its own making: made in a scratch folder beside the files
// (the same disk, not a temporary folder in memory), then copied into place durably.
QString LogFolder::writeWorkbook(const QString &path, const HandedOverLog &handed) const
{
    const ScratchFolder scratch(m_folder);
    if (!scratch.isValid())
        return scratch.error();
    const QString made = scratch.filePath(QStringLiteral("workbook.xlsx"));
    const WorkbookResult result =
        ::writeWorkbook(*handed.log, {QStringLiteral("Channel %1").arg(handed.channel + 1)}, made);
    if (result.status != WorkbookStatus::Written)
        return result.error.isEmpty() ? QStringLiteral("the workbook could not be written")
                                      : result.error;
    return writeDurably(path, [&](QFileDevice &file) { return copyWorkbookInto(made, file); });
}

LogFolder::Written LogFolder::commit(HandedOverLog &handed)
{
    Written written;
    QDir().mkpath(m_folder); // should someone have taken it away meanwhile
    written.path = freeName(handed.channel, handed.started, m_form);
    written.samples = handed.log->getUBound();
    if (m_form == Form::Workbook) {
        written.error = writeWorkbook(written.path, handed);
    } else {
        written.error = writeDurably(written.path, [&](QFileDevice &file) {
            const CsvResult result = writeCsv(*handed.log, m_locale, handed.form, file);
            return result.status == CsvStatus::Written ? QString() : result.error;
        });
    }
    if (!written.ok())
        return written; // the journal stays for the next start
    written.bytes = QFileInfo(written.path).size();
    written.checksumError = addChecksum(written.path);
    if (handed.journal)
        handed.journal->remove();
    handed.journal.reset();
    handed.log.reset();
    return written;
}

namespace {

// The channel and start from a journal's own name, where its header did not read.
bool fromBaseName(const QString &base, qint16 &channel, QDateTime &started)
{
    static const QRegularExpression name(
        QStringLiteral("([0-9]{8}-[0-9]{9})-ch([0-9])-[0-9a-f]{8}$"));
    const QRegularExpressionMatch m = name.match(base);
    if (!m.hasMatch())
        return false;
    started = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmsszzz"));
    channel = qint16(m.captured(2).toInt() - 1);
    return started.isValid() && channel >= 0;
}

} // namespace

std::vector<LogFolder::Written> LogFolder::recover(const QString &journalFolder)
{
    std::vector<Written> done;
    removeDeadScratchFolders(m_folder); // what a kill left while a workbook was made
    for (const QString &base : journalsLeftBehind(journalFolder)) {
        LeftJournal journal(base);
        if (journal.heldElsewhere())
            continue;
        Written written;
        if (journal.salvage().samples == 0) {
            if (journal.isEmpty()) {
                journal.remove();
                continue;
            }
            written.path = m_folder;
            written.error =
                QStringLiteral("it did not read; set aside as %1").arg(journal.setAside());
            done.push_back(written);
            continue;
        }
        qint16 channel = 0;
        QDateTime started;
        if (const auto &header = journal.header()) {
            channel = header->channel;
            started = header->started;
        } else if (!fromBaseName(base, channel, started)) {
            continue;
        }
        const QByteArrayView lines = journal.lines();
        written.samples = journal.samples();
        written.damaged = journal.salvage().damaged;
        written.bytes = lines.size();
        // Killed after the file was written but before its journal went: it is there.
        written.path = holding(channel, started, lines);
        // A journal holds CSV lines, so it comes back as a CSV file whatever the form.
        // Its line may be there too: left to addMissingChecksums, which looks first.
        if (written.path.isEmpty()) {
            written.path = freeName(channel, started, Form::Csv);
            written.error = writeDurably(written.path, [&](QFileDevice &file) {
                return writeAll(file, lines.data(), lines.size()) ? QString() : file.errorString();
            });
            if (written.ok())
                written.checksumError = addChecksum(written.path);
        }
        if (written.ok())
            journal.remove();
        done.push_back(written);
    }
    return done;
}

QString LogFolder::addChecksum(const QString &path) const
{
    if (!m_checksums)
        return {};
    return ChecksumList(m_folder).append(QFileInfo(path).fileName());
}

std::vector<LogFolder::Written> LogFolder::addMissingChecksums()
{
    std::vector<Written> added;
    if (!m_checksums)
        return added;
    const ChecksumList sums(m_folder);
    QString problem;
    const QStringList listed = sums.names(&problem);
    if (!problem.isEmpty()) {
        Written unread;
        unread.error = problem;
        added.push_back(unread);
        return added;
    }
    static const QRegularExpression ours(
        QStringLiteral("^CH[0-9]+_[0-9]{8}-[0-9]{6}(_[0-9]+)?\\.(CSV|XLSX)$"));
    const QStringList present =
        QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : present) {
        if (!ours.match(name).hasMatch() || listed.contains(name))
            continue;
        Written w;
        w.path = QDir(m_folder).filePath(name);
        w.bytes = QFileInfo(w.path).size();
        w.error = ChecksumList(m_folder).append(name);
        added.push_back(w);
    }
    return added;
}
