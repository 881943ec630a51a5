#pragma once

#include "recorder/TrendGraph.h"

#include <QFrame>
#include <QImage>
#include <QRect>

#include <vector>

// The recorder's drawing surface SCR: a sunken frame around a persistent 781 x 410 picture
// that keeps what was drawn and repaints from it when uncovered. Over it the mouse pointer
// is a white crosshair.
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
    static void render(const std::vector<DrawnLine> &lines, QImage &image);
    // The area the lines can touch, pen width included.
    static QRect boundsOf(const std::vector<DrawnLine> &lines);

    static QCursor crosshairCursor();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    std::vector<DrawnLine> m_lines;
    QRect m_drawn; // the part of the image that is not plain black
};
