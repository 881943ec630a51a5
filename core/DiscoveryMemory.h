#pragma once

#include <QByteArray>
#include <QString>

#include <set>

// The discovery config topics this station has put on its broker, kept in a small file (one
// topic a line) so that a later run, with discovery turned off, can take them down again.
// A topic is remembered before its config goes out and forgotten once the broker has taken
// its removal. Opened without following a link, as the outbox's own files are.
class DiscoveryMemory
{
public:
    explicit DiscoveryMemory(const QString &path) : m_path(path) {}

    // Reads the file (none is an empty memory). Empty on success, else why not.
    QString load();
    const std::set<QByteArray> &topics() const { return m_topics; }
    // The file is written at once when the set changes. Empty on success, else why not (the
    // set is changed all the same).
    QString remember(const QByteArray &topic);
    QString forget(const QByteArray &topic);

private:
    QString save();

    QString m_path;
    std::set<QByteArray> m_topics;
};
