#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// A recording journal is a set of files with one base name in the journal folder:
//   <base>.csv   the recording's lines exactly as the CSV export writes them, from index 0,
//                so the file is itself a readable log
//   <base>.info  what the lines do not say (JournalHeader), as "key=value" lines
//   <base>.lock  held by the program that writes the journal while it keeps the recording
// The base name is the start time, the channel and a random part:
//   20261221-140307123-ch1-3f9a0c2e
namespace journalfile {
inline const QString kData = QStringLiteral(".csv");
inline const QString kInfo = QStringLiteral(".info");
inline const QString kLock = QStringLiteral(".lock");
inline const QString kSetAside = QStringLiteral(".bad"); // appended to a journal nobody can read
} // namespace journalfile

struct JournalHeader
{
    qint16 channel = 0; // channel index, 0 or 1 ("channel 1" or "channel 2" to the operator)
    QDateTime started;  // local time of the Record click, to the millisecond
    QString localeName; // the locale the lines were written in
    QString unit;       // the channel's unit at the start
};

// The .info file:
//   Vantrel recording journal
//   channel=0
//   started=2026-12-21T14:03:07.000
//   locale=de_DE
//   unit=%LEL
// UTF-8, CR LF; in the unit a backslash, CR and LF are written \\, \r and \n.
QByteArray journalHeaderBytes(const JournalHeader &header);

// nullopt unless the first line, the channel and the start time are all there and sound.
// Files beyond kMaxHeaderBytes are not headers.
std::optional<JournalHeader> parseJournalHeader(QByteArrayView bytes);
inline constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

// What the .csv file of a journal holds: the longest run of whole, well-formed lines from
// its start. A line is well formed when it ends in CR LF, has the six fields of the export
// (index;"stamp";value;current;engineering value;unit, the unit possibly quoted) and its
// index is its place in the file. A torn line, and anything after the first bad line, is
// left out: never counted, never written.
struct JournalScan
{
    qint64 samples = 0;
    qint64 validBytes = 0; // the length of that run
    QByteArray firstStamp; // the time stamp text of the first line, without its quotes
};
JournalScan scanJournal(QByteArrayView data);

// The name of the journal of a recording of `channel` started at `started`; `unique` keeps
// two recordings of the same millisecond apart.
QString journalBaseName(qint16 channel, const QDateTime &started, quint32 unique);
