#include "recorder/GraphSurface.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

GraphSurface::GraphSurface(QWidget *parent)
    : QFrame(parent), m_image(kClientWidth, kClientHeight, QImage::Format_RGB32)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setLineWidth(kBorder);
    setFixedSize(kClientWidth + 2 * kBorder, kClientHeight + 2 * kBorder);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(crosshairCursor());
    m_image.fill(Qt::black);
}

void GraphSurface::setPicture(const std::vector<DrawnLine> &lines)
{
    const QRect before = m_drawn;
    m_lines = lines;
    render(m_lines, m_image);
    m_drawn = boundsOf(m_lines);
    // Only what the old and the new picture touch can have changed.
    const QRect changed = (before | m_drawn).translated(kBorder, kBorder);
    if (!changed.isEmpty())
        update(changed);
}

void GraphSurface::render(const std::vector<DrawnLine> &lines, QImage &image)
{
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Lines of one pen go to the painter in one call: setting a pen per line would cost
    // more than drawing it.
    std::vector<QLineF> batch;
    batch.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size();) {
        const QRgb colour = lines[i].colour;
        const int width = lines[i].width;
        batch.clear();
        for (; i < lines.size() && lines[i].colour == colour && lines[i].width == width; ++i)
            batch.push_back(lines[i].line);
        painter.setPen(QPen(QColor::fromRgb(colour), width));
        painter.drawLines(batch.data(), int(batch.size()));
    }
}

QRect GraphSurface::boundsOf(const std::vector<DrawnLine> &lines)
{
    if (lines.empty())
        return {};
    double left = lines.front().line.x1(), right = left;
    double top = lines.front().line.y1(), bottom = top;
    int width = 1;
    for (const DrawnLine &l : lines) {
        left = std::min({left, l.line.x1(), l.line.x2()});
        right = std::max({right, l.line.x1(), l.line.x2()});
        top = std::min({top, l.line.y1(), l.line.y2()});
        bottom = std::max({bottom, l.line.y1(), l.line.y2()});
        width = std::max(width, l.width);
    }
    // A pen of width w lights up to w pixels either side of the floored coordinate.
    const int margin = width + 1;
    const QRect box(QPoint(int(std::floor(left)) - margin, int(std::floor(top)) - margin),
                    QPoint(int(std::floor(right)) + margin, int(std::floor(bottom)) + margin));
    return box & QRect(0, 0, kClientWidth, kClientHeight);
}

QCursor GraphSurface::crosshairCursor()
{
    // Two white lines two pixels thick across 26 x 26 pixels, hot spot where they cross.
    constexpr int kSpan = 26;
    constexpr int kMiddle = kSpan / 2 - 1;
    QPixmap pixmap(kSpan, kSpan);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(0, kMiddle, kSpan, 2, Qt::white);
    painter.fillRect(kMiddle, 0, 2, kSpan, Qt::white);
    painter.end();
    return QCursor(pixmap, kMiddle, kMiddle);
}

void GraphSurface::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect target = event->rect() & contentsRect();
    if (!target.isEmpty())
        painter.drawImage(target, m_image, target.translated(-contentsRect().topLeft()));
}
