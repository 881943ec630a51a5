#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// Linux's process table (/proc), for tests that follow the processes a program starts.

struct ProcessStat
{
    char state = 0; // R, S, Z (ended, not yet reaped), ...
    qint64 parent = 0;
};

// Nullopt once the process is gone (reaped).
inline std::optional<ProcessStat> processStat(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // pid (name) state ppid ...: the name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    return ProcessStat{fields[0][0], fields[1].toLongLong()};
}

// The processes `parent` has started and not yet reaped.
inline std::vector<qint64> childProcesses(qint64 parent)
{
    std::vector<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        if (const auto stat = processStat(pid); stat && stat->parent == parent)
            children.push_back(pid);
    }
    return children;
}
