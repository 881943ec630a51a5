#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>
#include <vector>

// One line of a publishing outbox's segment, in either form:
//   numbered  "~<checksum> <number> <stream> <seq> <topic> <payload>\n"
//   earlier   "<checksum> <stream> <seq> <topic> <payload>\n" (the line's place gives its
//             number; read, never written)
// The checksum is FNV-1a over all that follows it on the line, as 8 hex digits.
struct OutboxLine
{
    quint64 number = 0; // 0 for a line of the earlier form
    int stream = 0;     // below `streams` given to the parsers
    quint64 seq = 0;
    QByteArray topic;
    QByteArray payload;
};

// The numbered form, with its line feed.
QByteArray outboxLine(quint64 number, int stream, quint64 seq, const QByteArray &topic,
                      const QByteArray &payload);
// One whole line (without its line feed) of each form; nullopt for anything else.
std::optional<OutboxLine> parseNumberedLine(QByteArrayView text, int streams);
std::optional<OutboxLine> parseEarlierLine(QByteArrayView text, int streams);
// The whole numbered lines in what reads as one line: itself, or, where line feeds were lost
// or bytes damaged, each whole line glued in it, found at its mark and proven by its
// checksum. In the order they stand.
std::vector<OutboxLine> numberedLinesIn(QByteArrayView text, int streams);
// `raw` without the line feed it ends with, if it does.
QByteArrayView withoutLineFeed(const QByteArray &raw);
