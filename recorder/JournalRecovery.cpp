#include "recorder/JournalRecovery.h"

#include "app/AppContext.h"
#include "app/Prompter.h"
#include "model/DateForm.h"
#include "recorder/DatalogSaver.h"
#include "recorder/JournalFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <optional>
#include <set>

const QString JournalRecovery::kTitle = QStringLiteral("Unsaved Recording");

namespace {

std::optional<JournalHeader> readHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxHeaderBytes)
        return std::nullopt;
    return parseJournalHeader(file.read(kMaxHeaderBytes + 1));
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

void removeJournal(const QString &base)
{
    QFile::remove(base + journalfile::kData);
    QFile::remove(base + journalfile::kInfo);
}

} // namespace

JournalRecovery::JournalRecovery(AppContext &ctx, QWidget *parent) : m_ctx(ctx), m_parent(parent) {}

QStringList JournalRecovery::leftBehind() const
{
    if (m_ctx.journalFolder.isEmpty())
        return {};
    const QDir folder(m_ctx.journalFolder);
    // Names begin with the start time, so their order is the order of the recordings. Only
    // names of journals count: a file the operator saved here is not one.
    static const QRegularExpression journalName(
        QStringLiteral("^[0-9]{8}-[0-9]{9}-ch[0-9]-[0-9a-f]{8}$"));
    std::set<QString> bases;
    // A lock alone is what a copy cut short before its first file leaves.
    for (const QString &suffix : {journalfile::kData, journalfile::kInfo, journalfile::kLock}) {
        for (const QString &name :
             folder.entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden)) {
            const QString base = name.chopped(suffix.size());
            if (journalName.match(base).hasMatch())
                bases.insert(folder.filePath(base));
        }
    }
    return QStringList(bases.begin(), bases.end());
}

void JournalRecovery::run()
{
    for (const QString &base : leftBehind())
        offer(base);
}

void JournalRecovery::offer(const QString &base)
{
    // A copy of the program that is still recording holds the lock. A lock that cannot
    // even be made (a read-only folder) means nobody writes here.
    QLockFile lock(base + journalfile::kLock);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError)
        return;

    const std::optional<JournalHeader> header = readHeader(base + journalfile::kInfo);
    QFile data(base + journalfile::kData);
    QByteArrayView bytes;
    QByteArray read;
    if (data.open(QIODevice::ReadOnly) && data.size() > 0) {
        // Mapped, so a recording of days costs no memory of its own.
        if (uchar *mapped = data.map(0, data.size())) {
            bytes = QByteArrayView(reinterpret_cast<const char *>(mapped), data.size());
        } else {
            read = data.readAll();
            bytes = read;
        }
    }
    const JournalScan scan = scanJournal(bytes);

    if (scan.samples == 0) {
        data.close();
        if (header ||
            (sizeOf(base + journalfile::kData) == 0 && sizeOf(base + journalfile::kInfo) == 0)) {
            removeJournal(base); // a recording stopped or cut before its first sample
            return;
        }
        for (const QString &suffix : {journalfile::kData, journalfile::kInfo}) {
            if (QFile::exists(base + suffix))
                QFile::rename(base + suffix, base + suffix + journalfile::kSetAside);
        }
        m_ctx.prompter.show(
            m_parent,
            notice(QStringLiteral("A recording journal could not be read. It was set aside "
                                  "as:\r\n") +
                       QDir::toNativeSeparators(base + journalfile::kData + journalfile::kSetAside),
                   kTitle));
        return;
    }

    const QString channelText =
        header ? QString::number(header->channel + 1) : QStringLiteral("unknown");
    const QString startText = header ? formatGeneralDate(header->started, m_ctx.locale)
                                     : QString::fromLocal8Bit(scan.firstStamp);
    const QString text =
        QStringLiteral("A recording of channel %1 started %2 with %3 samples was not saved.\r\n"
                       "Save it now? No discards it, Cancel keeps it for the next start.")
            .arg(channelText, startText, QString::number(scan.samples));
    switch (m_ctx.prompter.show(m_parent, question(text, kTitle, MessageIcon::Question))) {
    case MessageAnswer::Yes:
        if (DatalogSaver(m_ctx, m_parent).saveLines(bytes.first(scan.validBytes))) {
            data.close();
            removeJournal(base);
        }
        break;
    case MessageAnswer::No:
        data.close();
        removeJournal(base);
        break;
    default:
        break;
    }
}
