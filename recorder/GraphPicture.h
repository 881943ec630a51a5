#pragma once

#include "recorder/TrendGraph.h"

#include <QByteArray>
#include <QImage>
#include <QLocale>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

// What the graph's picture is labelled with when it leaves the window.
struct PictureLabels
{
    QString title;   // the window's caption
    QString channel; // "Channel 1"
    QString unit;
    QString span; // the time span of the samples shown; empty when none is
};

// The trend graph as a picture for the clipboard or a file: the lines the surface draws,
// with the title at the top left, the channel and unit at the top right and the time span
// below the plot, all in the margins around it so the trace stays as it is.
class GraphPicture
{
public:
    static constexpr QSize kSize{int(TrendGraph::kWidth), int(TrendGraph::kHeight)};
    // The sizes an operator may ask for, per side.
    static constexpr int kSmallestSide = 100;
    static constexpr int kLargestSide = 10000;

    GraphPicture(std::vector<DrawnLine> lines, PictureLabels labels);

    // The picture as a screen of that pixel ratio shows it (GraphSurface::render), labelled:
    // kSize times the ratio in pixels, with that device pixel ratio.
    QImage image(qreal devicePixelRatio) const;
    // The picture laid out anew at a size in pixels: the plot keeps its share of each side,
    // lines are smoothed and pens and letters grow with the smaller of the two scales.
    QImage image(QSize pixels) const;
    // The picture as an SVG document of `size` logical pixels: each line a vector line,
    // the labels as text, the title and span in the document's title and description.
    QByteArray svg(QSize size = kSize) const;

    // The labels onto a picture of `size` logical pixels.
    void paintLabels(QPainter &painter, QSizeF size) const;

    // "first – last" in the locale's general date form; the one stamp where both are the
    // same.
    static QString spanText(double firstStamp, double lastStamp, const QLocale &locale);
    // A size typed as "1600 x 840" (also with "×", "*" or "," between, blanks as they
    // come); nullopt for anything else or a side outside the sizes allowed.
    static std::optional<QSize> parseSize(const QString &text);
    static QString sizeText(QSize size);

    const std::vector<DrawnLine> &lines() const { return m_lines; }
    const PictureLabels &labels() const { return m_labels; }

private:
    // Lines, smoothed, and labels laid out anew on a black picture of `size`.
    void paint(QPainter &painter, QSizeF size) const;

    std::vector<DrawnLine> m_lines;
    PictureLabels m_labels;
};
