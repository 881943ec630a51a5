#pragma once

#include "core/JournalFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FileLock;

// The journals a crash, a kill, a power cut or a closed window left in `folder`, each as its
// path without a suffix, oldest first. Only names of journals count: a file the operator
// saved there is not one. Empty for an empty folder name.
QStringList journalsLeftBehind(const QString &folder);

// One journal left behind, taken for recovery: locked against another copy of the program
// while it lives, its header read and its lines scanned. The lines are mapped, not read, so
// a recording of days costs no memory of its own.
class LeftJournal
{
public:
    explicit LeftJournal(const QString &base);
    ~LeftJournal();
    LeftJournal(const LeftJournal &) = delete;
    LeftJournal &operator=(const LeftJournal &) = delete;

    // A copy of the program that still records holds it: leave it alone.
    bool heldElsewhere() const { return m_heldElsewhere; }

    const std::optional<JournalHeader> &header() const { return m_header; }
    const JournalScan &scan() const { return m_scan; }
    // The whole lines of the scan, as the CSV file holds them.
    QByteArrayView lines() const { return m_bytes.first(m_scan.validBytes); }
    // Neither a sample nor a header to go by, yet files that are not empty: unreadable.
    bool unreadable() const;

    // Deletes its files.
    void remove();
    // Renames its files aside (".bad"); returns the path the data file now has.
    QString setAside();

private:
    QString m_base;
    std::unique_ptr<FileLock> m_lock;
    bool m_heldElsewhere = false;
    std::optional<JournalHeader> m_header;
    QFile m_data;
    QByteArray m_read;
    QByteArrayView m_bytes;
    JournalScan m_scan;
};
