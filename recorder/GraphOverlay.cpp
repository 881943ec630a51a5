/*
 * Draws the readout box, the marker lines and the summary from stored state. The two setters store
 * what to show, ask for a repaint and show or hide the widget; paintEvent computes no texts or box
 * of its own. setReadout works out the box beforehand, so that only its old and new places need
 * repainting when the pointer moves.
 */
#include "recorder/GraphOverlay.h"

#include "recorder/GraphSurface.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kPadding = 4;
// Clear of the crosshair, whose arms reach 13 pixels from the hot spot.
constexpr int kBesidePointer = 16;

} // namespace

GraphOverlay::GraphOverlay(QWidget *surface) : QWidget(surface)
{
    setObjectName(QStringLiteral("graphOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(GraphSurface::kBorder, GraphSurface::kBorder, GraphSurface::kClientWidth,
                GraphSurface::kClientHeight);
    hide();
}

// Right of and below the pointer, or on the other side where the picture ends.
QRect GraphOverlay::boxFor(QPointF pointer, const QString &text) const
{
    const QRect textRect = fontMetrics().boundingRect(QRect(0, 0, width(), height()),
                                                      Qt::AlignLeft | Qt::AlignTop, text);
    const QSize size = textRect.size() + QSize(2 * kPadding, 2 * kPadding);
    const QPoint at = pointer.toPoint();
    int x = at.x() + kBesidePointer;
    // With a width of 781, a pointer at 760 and a box 100 wide, 776 + 100 passes the edge, so the
    // box starts at 760 - 16 - 100 = 644.
    if (x + size.width() > width())
        x = at.x() - kBesidePointer - size.width();
    int y = at.y() + kBesidePointer;
    if (y + size.height() > height())
        y = at.y() - kBesidePointer - size.height();
    // A box that fits on neither side starts at the edge and may then lie under the pointer.
    return QRect(QPoint(std::max(0, x), std::max(0, y)), size);
}

void GraphOverlay::setReadout(QPointF pointer, const QString &text)
{
    const QRect box = text.isEmpty() ? QRect() : boxFor(pointer, text);
    // Moves that change neither place nor text cost no repaint.
    if (box == m_box && text == m_readout)
        return;
    // The old place has to be marked before m_box is overwritten, or the former box would stay on
    // the screen.
    update(m_box.adjusted(-1, -1, 1, 1));
    m_readout = text;
    m_box = box;
    update(m_box.adjusted(-1, -1, 1, 1));
    showIfNeeded();
}

void GraphOverlay::setMarkers(std::vector<Marker> markers, const QString &summary)
{
    m_markers = std::move(markers);
    m_summary = summary;
    update();
    showIfNeeded();
}

void GraphOverlay::showIfNeeded()
{
    // The summary is not asked about, as it comes with markers. A marker without an x counts too,
    // so its summary stays visible.
    setVisible(!m_readout.isEmpty() || !m_markers.empty());
}

void GraphOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor text = QColor::fromRgb(kTextColour);
    QPen markerPen(QColor::fromRgb(kMarkerColour), 1, Qt::DashLine);
    for (const Marker &m : m_markers) {
        if (!m.x)
            continue;
        // In the middle of the pixel column the sample is drawn in.
        const double x = std::floor(*m.x) + 0.5;
        painter.setPen(markerPen);
        painter.drawLine(QLineF(x, TrendGraph::kTop, x, TrendGraph::kBaseline));
        painter.setPen(QColor::fromRgb(kMarkerColour));
        painter.drawText(QRectF(x - 20, TrendGraph::kBaseline + 2, 40, 16), Qt::AlignHCenter,
                         m.label);
    }
    if (!m_summary.isEmpty()) {
        painter.setPen(text);
        painter.drawText(QRectF(kPadding, kPadding, TrendGraph::kWidth / 2, TrendGraph::kTop),
                         Qt::AlignLeft | Qt::AlignTop, m_summary);
    }
    // Painted last, so the box covers markers and summary where they meet.
    if (!m_box.isEmpty()) {
        painter.setPen(QColor(128, 128, 128));
        painter.setBrush(QColor(0, 0, 0, 200));
        // A pen one pixel wide draws the right and bottom edges one pixel outside the rectangle;
        // the shrinking keeps them within the box that setReadout repaints.
        painter.drawRect(m_box.adjusted(0, 0, -1, -1));
        painter.setPen(text);
        painter.drawText(m_box.adjusted(kPadding, kPadding, -kPadding, -kPadding),
                         Qt::AlignLeft | Qt::AlignTop, m_readout);
    }
}
