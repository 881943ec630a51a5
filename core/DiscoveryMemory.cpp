/*
 * Holds a set of topics in memory and mirrors it in a file. load() replaces the set with the
 * file's lines; remember() and forget() call save() only when the set really changed. save()
 * writes the whole set anew, so load() has to come before the first change, or the topics of
 * earlier runs are overwritten.
 */
#include "core/DiscoveryMemory.h"

#include "core/SafeOpen.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString DiscoveryMemory::load()
{
    m_topics.clear();
    if (pathKind(m_path) == PathKind::Nothing)
        return {};
    QFile file;
    if (QString problem = openNoFollow(file, m_path, QIODevice::ReadOnly); !problem.isEmpty())
        return problem;
    // Small by nature (four topics for two channels); a damaged file gives no more than this.
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray topic = line.trimmed();
        // MQTT does not allow the wildcards + and # in a topic that is published to, so such a
        // line is dropped.
        if (!topic.isEmpty() && !topic.contains('+') && !topic.contains('#'))
            m_topics.insert(topic);
    }
    return {};
}

QString DiscoveryMemory::remember(const QByteArray &topic)
{
    if (!m_topics.insert(topic).second)
        return {};
    return save();
}

QString DiscoveryMemory::forget(const QByteArray &topic)
{
    if (m_topics.erase(topic) == 0)
        return {};
    return save();
}

QString DiscoveryMemory::save()
{
    if (m_topics.empty()) {
        if (pathKind(m_path) == PathKind::RegularFile && !QFile::remove(m_path))
            return QStringLiteral("%1 could not be removed").arg(m_path);
        return {};
    }
    // The outbox makes its folder with its first message, which may come after this.
    if (QString problem = makePrivateFolder(QFileInfo(m_path).path()); !problem.isEmpty())
        return problem;
    if (QString refused = refuseNonRegular(m_path); !refused.isEmpty())
        return refused;
    QByteArray text;
    for (const QByteArray &topic : m_topics)
        text += topic + '\n';
    // The old file stays until commit() renames the new one over it, so a short write loses
    // nothing.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    return {};
}
