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
    // What of its lines can be saved, wherever it was damaged.
    const JournalSalvage &salvage() const { return m_salvage; }
    qint64 samples() const { return m_salvage.samples; }
    // The lines that can be saved, as the CSV file holds them.
    QByteArrayView lines() const;
    // No sample was ever whole in it, and nothing damaged: a recording stopped or cut before
    // its first sample. Never for a journal with a problem().
    bool isEmpty() const;
    // Why a file of it was not read: a symbolic link (or anything but a regular file) in
    // place of its data or header, named. Empty when nothing was refused.
    const QString &problem() const { return m_problem; }

    // Deletes its files.
    void remove();
    // Renames its files aside (".bad"); returns the path the data file now has.
    QString setAside();

private:
    QString m_base;
    std::unique_ptr<FileLock> m_lock;
    bool m_heldElsewhere = false;
    std::optional<JournalHeader> m_header;
    QString m_problem;
    QFile m_data;
    QByteArray m_read;
    QByteArrayView m_bytes;
    JournalSalvage m_salvage;
    QByteArray m_salvaged; // the kept lines, where they are not the file's start
};
