#pragma once

#include "recorder/TrendGraph.h"

#include <QFrame>
#include <QImage>
#include <QRect>

#include <vector>

// The recorder's drawing surface SCR: a sunken frame around a persistent 781 x 410 picture
// that keeps what was drawn and repaints from it when uncovered. Over it the mouse pointer
// is a white crosshair. On a screen scaled above 1 the picture is drawn again from its lines
// at the screen's pixel ratio, so it stays sharp instead of being blown up pixel by pixel.
class GraphSurface : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(GraphSurface)

public:
    static constexpr int kClientWidth = int(TrendGraph::kWidth);
    static constexpr int kClientHeight = int(TrendGraph::kHeight);
    static constexpr int kBorder = 2;

    explicit GraphSurface(QWidget *parent = nullptr);

    // Clears the picture to black and draws the lines in order; repaints the changed part.
    void setPicture(const std::vector<DrawnLine> &lines);
    const std::vector<DrawnLine> &picture() const { return m_lines; }
    const QImage &image() const { return m_image; }

    // Paints lines onto an image as the surface does: black, then aliased lines in order.
    // The lines are in logical pixels; an image with a device pixel ratio above 1 gets them
    // at that scale, each pixel of the plain picture becoming a block of the scaled one.
    static void render(const std::vector<DrawnLine> &lines, QImage &image);
    // The area the lines can touch, pen width included.
    static QRect boundsOf(const std::vector<DrawnLine> &lines);

    // The crosshair for a screen of the given pixel ratio: 26 x 26 logical pixels, drawn in
    // the screen's own pixels.
    static QCursor crosshairCursor(qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The picture at a pixel ratio; the plain one where that is 1.
    const QImage &shownImage(qreal devicePixelRatio);

    QImage m_image;
    QImage m_scaled; // m_lines at the pixel ratio last painted at, when that is not 1
    bool m_scaledStale = true;
    std::vector<DrawnLine> m_lines;
    QRect m_drawn; // the part of the image that is not plain black
};
