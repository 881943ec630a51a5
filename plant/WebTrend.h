#pragma once

#include <QByteArray>
#include <QtGlobal>

class LogSummary;
class Vantrel;

// The answer of /api/trend: the samples [from, to) of a log in `width` pixel columns, each
// the lowest and highest A/D value of its samples (column c covers
// [from + floor(c·n/width), from + floor((c+1)·n/width)), n = to − from; empty columns are
// left out), found through the summary; where n ≤ 2·width, every sample instead
// ("detail":true). Values are those the log holds for the samples found.
//
// For a caller that holds the recording's lock, with `summary` synced to `log`;
// 0 <= from <= to <= log.getUBound(), 1 <= width.
QByteArray trendJson(int channelNumber, const Vantrel &log, const LogSummary &summary, qint64 from,
                     qint64 to, int width);
