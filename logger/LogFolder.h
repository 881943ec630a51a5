#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <vector>

struct HandedOverLog;

// The folder the logger's files go to. A file is named after its channel and the local
// time it began, CH1_20261224-000000.CSV (or .XLSX, a workbook); a name already taken gets
// _2, _3, ... before the suffix, so two files that begin in the same second never overwrite
// each other. Each file appears under its name complete (writeDurably) or not at all.
// What a journal kept is written as CSV whatever the form: its lines are in that form.
// With checksums on, each file committed gets its line in the folder's SHA256SUMS
// (ChecksumList) once it is durable under its name, and before its journal goes.
class LogFolder
{
public:
    enum class Form
    {
        Csv,
        Workbook,
    };

    LogFolder(const QString &folder, const QLocale &locale, Form form = Form::Csv);

    // Empty when files can be made in the folder (made when missing), else the step that
    // failed and the system's reason for it: "cannot make it: Not a directory", "cannot
    // make a file in it: Read-only file system".
    QString check() const;

    static QString baseName(qint16 channel, const QDateTime &started);
    // ".CSV" or ".XLSX".
    static QString ending(Form form);
    Form form() const { return m_form; }

    void setChecksums(bool on) { m_checksums = on; }
    bool checksums() const { return m_checksums; }

    struct Written
    {
        // The file, when written; of a journal that did not read, the folder it was for.
        QString path;
        qint64 bytes = 0;
        qint64 samples = 0;
        qint64 damaged = 0; // of a journal: lines lost to damage, left out
        QString error;      // why not
        // Why the file, written, has no line in SHA256SUMS.
        QString checksumError;
        bool ok() const { return error.isEmpty(); }
    };

    // The log's file; once it is written, the log's journal goes.
    Written commit(HandedOverLog &log);

    // What journals a crash or kill left in `journalFolder` kept, each as a file; a journal
    // goes once its file is written (or is found written already). A journal another copy
    // of the program holds is left alone; one with nothing in it is removed; one that does
    // not read is set aside (".bad").
    std::vector<Written> recover(const QString &journalFolder);

    // With checksums on: the files this logger names (CH<n>_*.CSV, .XLSX) that are in the
    // folder but have no line in SHA256SUMS, each given one; a kill between a file and its
    // line leaves such a file, as does a folder that was written with checksums off. A
    // file still being written is not under such a name yet. The names added (path empty
    // where SHA256SUMS could not be read, with the reason).
    std::vector<Written> addMissingChecksums();

private:
    QString freeName(qint16 channel, const QDateTime &started, Form form) const;
    // The file of that start that already holds exactly `lines`, if any.
    QString holding(qint16 channel, const QDateTime &started, QByteArrayView lines) const;
    QString candidate(qint16 channel, const QDateTime &started, int n, Form form) const;
    QString writeWorkbook(const QString &path, const HandedOverLog &handed) const;
    QString addChecksum(const QString &path) const;

    QString m_folder;
    QLocale m_locale;
    Form m_form;
    bool m_checksums = false;
};
