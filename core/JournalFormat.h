#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "model/CsvForm.h"

#include <optional>
#include <utility>
#include <vector>

// A recording journal is a set of files with one base name in the journal folder:
//   <base>.csv   the recording's lines exactly as the CSV export writes them, from index 0
//                (after the header row where the recording's form has one), so the file is
//                itself a readable log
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
    // Ticks the recording missed (a slow or hung card), as last noted: "missed=N" lines
    // appended to the file, the last one holding.
    qint64 missedTicks = 0;
    // The form the recording was started with; a journal that names none was written in
    // the default form.
    CsvForm form = {};
};

// The .info file:
//   Vantrel recording journal
//   channel=0
//   started=2026-12-21T14:03:07.000
//   locale=de_DE
//   unit=%LEL
//   stamps=iso         (only for ISO stamps)
//   header=yes         (only where the lines follow a header row)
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
// `headed`: the data starts with the header row, which is skipped (and counted in validBytes).
JournalScan scanJournal(QByteArrayView data, bool headed = false);

// What can be saved of a journal that may be damaged anywhere (a changed byte, a zeroed
// block, a torn end): every whole, well-formed line, wherever it is, as it was written (its
// index included, so a gap shows what was lost). Lines are told apart by CR LF; among the
// well-formed ones the longest run of rising indexes is kept, so a line whose index was
// damaged cannot push the good ones after it out. A torn last line (the program ended
// while writing it) is no damage.
struct JournalSalvage
{
    qint64 samples = 0; // lines kept
    // Lines lost: the gaps in the kept indexes (those before the first included) or the
    // pieces that did not read, whichever is more.
    qint64 damaged = 0;
    QByteArray firstStamp; // of the first line kept, without its quotes
    // The kept lines as byte ranges of the data, in order.
    std::vector<std::pair<qint64, qint64>> ranges;
    // True when the kept lines are the data's start, unbroken: nothing to copy.
    bool isPrefix() const;
    QByteArray lines(QByteArrayView data) const;
};
// `headed`: the data starts with the header row; where it is there, it is kept as the first
// range (no sample, no damage).
JournalSalvage salvageJournal(QByteArrayView data, bool headed = false);

// The name of the journal of a recording of `channel` started at `started`; `unique` keeps
// two recordings of the same millisecond apart.
QString journalBaseName(qint16 channel, const QDateTime &started, quint32 unique);
