#pragma once

#include "recorder/TrendGraph.h"

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

struct LogLine;

// Which sample of the trend graph lies under a point of its picture, and how it reads.
// Readings are steps: a sample holds from its own x until the next one's, the last one for
// a step as wide as the others, so the full view's samples fill the plot exactly. A stretch
// shows the samples whose steps reach into its span, cut at its edges.
class GraphReadout
{
public:
    // The picture of a log of `samples` samples placed as given.
    GraphReadout(qint64 samples, const TrendGraph::Placing &placing);

    // The sample under x, in the picture's logical pixels; nullopt left of the first sample
    // shown, past the last one's step, or when the picture shows no samples.
    std::optional<qint64> sampleAt(double x) const;
    // Where a sample is drawn; for one outside the view, where it would be.
    double xOf(qint64 sample) const { return m_placing.xOf(sample); }
    // Whether the view shows the sample.
    bool shows(qint64 sample) const;

    qint64 samples() const { return m_samples; }
    qint64 firstShown() const { return m_placing.firstShown(); }
    // The last sample shown; below firstShown when none is.
    qint64 lastShown() const;

    // The sample as the pointer tells it, one line each: its number as the data file counts
    // it, its time stamp in the locale's general date form, A/D value, current, value and
    // unit.
    static QString text(qint64 sample, const LogLine &line, const QLocale &locale);
    // A time stamp in the locale's general date form; an OLE date that is no date of the
    // years 100..9999 as the number it is.
    static QString stampText(double oleDate, const QLocale &locale);

private:
    qint64 m_samples;
    TrendGraph::Placing m_placing;
};
