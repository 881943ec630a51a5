#pragma once

#include "recorder/TrendGraph.h"

#include <QFrame>
#include <QImage>
#include <QRect>

#include <functional>
#include <vector>

// The recorder's drawing surface SCR: a sunken frame around a persistent 781 x 410 picture
// that keeps what was drawn and repaints from it when uncovered. Over it the mouse pointer
// is a white crosshair. On a screen scaled above 1 the picture is drawn again from its lines
// at the screen's pixel ratio, so it stays sharp instead of being blown up pixel by pixel.
//
// Pixels are set only when they are shown or read: a picture replaced before it was
// painted (its window hidden or minimised) costs nothing but its lines. The first lines of
// a picture that the caller names as its background (frame and grid) are drawn once and
// copied while they stay the same.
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
    // The first `background` lines are the same from one picture to the next as a rule.
    void setPicture(const std::vector<DrawnLine> &lines, std::size_t background = 0);
    // A picture made only when it is first needed: painted, read, or settle() called. It
    // calls setPicture. The picture set last stands in for it until then; a picture set
    // meanwhile replaces it unmade.
    void setPendingPicture(std::function<void()> make);
    void settle();

    const std::vector<DrawnLine> &picture();
    const QImage &image();

    // Paints lines onto an image as the surface does: black, then aliased lines in order.
    // The lines are in logical pixels; an image with a device pixel ratio above 1 gets them
    // at that scale, each pixel of the plain picture becoming a block of the scaled one.
    static void render(const std::vector<DrawnLine> &lines, QImage &image);
    // The area the lines can touch, pen width included.
    static QRect boundsOf(const std::vector<DrawnLine> &lines);
    static QRect boundsOf(const DrawnLine *first, const DrawnLine *last);

    // The crosshair for a screen of the given pixel ratio: 26 x 26 logical pixels, drawn in
    // the screen's own pixels.
    static QCursor crosshairCursor(qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // An image of the picture at one pixel ratio, with its background kept apart.
    struct Canvas
    {
        QImage image;
        QImage background; // black with backgroundLines drawn
        std::vector<DrawnLine> backgroundLines;
        bool onBackground = false;    // image is background with `drawn` over it
        std::vector<DrawnLine> drawn; // the lines drawn over the background
        bool stale = true;
    };
    void paint(Canvas &canvas);
    // The picture at a pixel ratio; the plain one where that is 1.
    const QImage &shownImage(qreal devicePixelRatio);

    Canvas m_plain;
    Canvas m_scaled; // at the pixel ratio last painted at, when that is not 1
    std::vector<DrawnLine> m_lines;
    std::size_t m_background = 0;
    std::function<void()> m_pending;
};
