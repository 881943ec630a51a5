#include "core/JournalStore.h"

#include "core/FileLock.h"
#include "core/SafeOpen.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <set>

namespace {

std::optional<JournalHeader> readHeader(const QString &path, QString &problem)
{
    QFile file;
    if (!openNoFollow(file, path, QIODevice::ReadOnly).isEmpty()) {
        problem = refuseNonRegular(path); // a header that is simply not there is no problem
        return std::nullopt;
    }
    if (file.size() > kMaxHeaderBytes)
        return std::nullopt;
    return parseJournalHeader(file.read(kMaxHeaderBytes + 1));
}

// There, as a file or as a link, be it broken.
bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

QStringList journalsLeftBehind(const QString &folderName)
{
    if (folderName.isEmpty())
        return {};
    const QDir folder(folderName);
    // Names begin with the start time, so their order is the order of the recordings.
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

LeftJournal::LeftJournal(const QString &base)
    : m_base(base), m_lock(std::make_unique<FileLock>(base + journalfile::kLock))
{
    // A copy of the program that is still recording holds the lock. A lock that cannot
    // even be made (a read-only folder) means nobody writes here.
    if (m_lock->tryLock() == FileLock::Result::HeldElsewhere) {
        m_heldElsewhere = true;
        return;
    }
    m_header = readHeader(base + journalfile::kInfo, m_problem);
    // A link in place of the data file is not read: its lines could be anybody's.
    const QString dataPath = base + journalfile::kData;
    const bool opened = openNoFollow(m_data, dataPath, QIODevice::ReadOnly).isEmpty();
    if (!opened && m_problem.isEmpty())
        m_problem = refuseNonRegular(dataPath);
    if (opened && m_data.size() > 0) {
        if (uchar *mapped = m_data.map(0, m_data.size())) {
            m_bytes = QByteArrayView(reinterpret_cast<const char *>(mapped), m_data.size());
        } else {
            m_read = m_data.readAll();
            m_bytes = m_read;
        }
    }
    m_salvage = salvageJournal(m_bytes, m_header && m_header->form.header);
    if (!m_salvage.isPrefix())
        m_salvaged = m_salvage.lines(m_bytes);
}

QByteArrayView LeftJournal::lines() const
{
    if (!m_salvage.isPrefix())
        return m_salvaged;
    return m_bytes.first(m_salvage.ranges.empty() ? 0 : m_salvage.ranges.back().second);
}

LeftJournal::~LeftJournal()
{
    m_bytes = {};
    m_data.close();
    m_lock->unlockAndRemove(); // only when this process holds it
}

bool LeftJournal::isEmpty() const
{
    if (m_salvage.samples > 0 || m_salvage.damaged > 0 || !m_problem.isEmpty())
        return false;
    return m_header ||
           (sizeOf(m_base + journalfile::kData) == 0 && sizeOf(m_base + journalfile::kInfo) == 0);
}

void LeftJournal::remove()
{
    m_bytes = {};
    m_data.close();
    QFile::remove(m_base + journalfile::kData);
    QFile::remove(m_base + journalfile::kInfo);
    m_lock->unlockAndRemove();
}

QString LeftJournal::setAside()
{
    m_bytes = {};
    m_data.close();
    for (const QString &suffix : {journalfile::kData, journalfile::kInfo}) {
        if (present(m_base + suffix))
            QFile::rename(m_base + suffix, m_base + suffix + journalfile::kSetAside);
    }
    return m_base + journalfile::kData + journalfile::kSetAside;
}
