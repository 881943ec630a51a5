#include "recorder/GraphSurface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPaintEngine>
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
    setCursor(crosshairCursor(devicePixelRatioF()));
    m_image.fill(Qt::black);
}

void GraphSurface::setPicture(const std::vector<DrawnLine> &lines)
{
    const QRect before = m_drawn;
    m_lines = lines;
    render(m_lines, m_image);
    m_scaledStale = true;
    m_drawn = boundsOf(m_lines);
    // Only what the old and the new picture touch can have changed.
    const QRect changed = (before | m_drawn).translated(kBorder, kBorder);
    if (!changed.isEmpty())
        update(changed);
}

namespace {

// Thin upright and level lines are set pixel by pixel: QPainter takes several nanoseconds
// a pixel for them, and a long log's picture is mostly such strokes. Within these bounds
// (width 1, no coordinate below 0, at least 1/32 pixel long) QPainter's aliased lines light
// exactly column floor(x) and rows floor(y1)..floor(y2), or the same turned over.
bool isStraightThin(const DrawnLine &l)
{
    const QLineF &line = l.line;
    if (l.width != 1 || std::min({line.x1(), line.y1(), line.x2(), line.y2()}) < 0)
        return false;
    constexpr double kShortest = 1.0 / 32;
    return (line.x1() == line.x2() && std::fabs(line.y2() - line.y1()) >= kShortest) ||
           (line.y1() == line.y2() && std::fabs(line.x2() - line.x1()) >= kShortest);
}

// `bits` and `stride` are the image's, fetched once: scanLine() checks for sharing on
// every call.
void setStraightThin(const DrawnLine &l, uchar *bits, qsizetype stride, QSize size)
{
    const QLineF &line = l.line;
    const bool upright = line.x1() == line.x2();
    const double across = upright ? line.x1() : line.y1();
    const double from = upright ? std::min(line.y1(), line.y2()) : std::min(line.x1(), line.x2());
    const double to = upright ? std::max(line.y1(), line.y2()) : std::max(line.x1(), line.x2());
    const int fixed = int(std::floor(across));
    if (fixed >= (upright ? size.width() : size.height()))
        return;
    const int first = int(std::floor(from));
    const int last = std::min(int(std::floor(to)), (upright ? size.height() : size.width()) - 1);
    const QRgb pixel = 0xff000000 | l.colour;
    if (upright) {
        uchar *p = bits + first * stride + fixed * qsizetype(sizeof(QRgb));
        for (int y = first; y <= last; ++y, p += stride)
            *reinterpret_cast<QRgb *>(p) = pixel;
    } else {
        QRgb *row = reinterpret_cast<QRgb *>(bits + fixed * stride);
        std::fill(row + first, row + last + 1, pixel);
    }
}

} // namespace

void GraphSurface::render(const std::vector<DrawnLine> &lines, QImage &image)
{
    image.fill(Qt::black);
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const bool scaled = image.devicePixelRatio() != 1;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Unscaled, an aliased pen of odd width is centred on the middle of the pixel at the
    // coordinate, one of even width on its edge. Scaled, every pen is of even width and sits
    // on the edge: pens of odd width move by half a logical pixel to land where the plain
    // picture has them.
    auto placePen = [&](int width) {
        if (scaled)
            painter.setTransform(width % 2 ? QTransform::fromTranslate(0.5, 0.5) : QTransform());
    };
    // The raster engine draws at once, so pixels set by hand keep the drawing order. Lines
    // of one pen go to the painter in one call: setting a pen per line costs more than
    // drawing it.
    std::vector<QLineF> batch;
    batch.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size();) {
        if (!scaled && isStraightThin(lines[i])) {
            setStraightThin(lines[i], bits, stride, image.size());
            ++i;
            continue;
        }
        const QRgb colour = lines[i].colour;
        const int width = lines[i].width;
        batch.clear();
        for (; i < lines.size() && lines[i].colour == colour && lines[i].width == width &&
               (scaled || !isStraightThin(lines[i]));
             ++i)
            batch.push_back(lines[i].line);
        placePen(width);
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

QCursor GraphSurface::crosshairCursor(qreal devicePixelRatio)
{
    // Two white lines two pixels thick across 26 x 26 pixels, hot spot where they cross.
    constexpr int kSpan = 26;
    constexpr int kMiddle = kSpan / 2 - 1;
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    QPixmap pixmap(QSize(kSpan, kSpan) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRectF(0, kMiddle, kSpan, 2), Qt::white);
    painter.fillRect(QRectF(kMiddle, 0, 2, kSpan), Qt::white);
    painter.end();
    // Qt's X11 cursor takes the hot spot in the pixmap's own pixels (checked under Xvfb);
    // its Windows cursor multiplies the hot spot by the screen's scale itself.
    const bool inPixmapPixels = QGuiApplication::platformName() == QLatin1String("xcb");
    const int hotSpot = inPixmapPixels ? qRound(kMiddle * ratio) : kMiddle;
    return QCursor(pixmap, hotSpot, hotSpot);
}

const QImage &GraphSurface::shownImage(qreal ratio)
{
    if (ratio == 1)
        return m_image;
    if (m_scaledStale || m_scaled.devicePixelRatio() != ratio) {
        if (m_scaled.devicePixelRatio() != ratio || m_scaled.isNull()) {
            m_scaled = QImage(QSize(kClientWidth, kClientHeight) * ratio, QImage::Format_RGB32);
            m_scaled.setDevicePixelRatio(ratio);
        }
        render(m_lines, m_scaled);
        m_scaledStale = false;
    }
    return m_scaled;
}

void GraphSurface::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const QRect target = event->rect() & contentsRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    // The ratio of what is painted on, not of the screen: a grab or a render at another
    // scale gets a picture of its own scale.
    const QImage &image = shownImage(painter.paintEngine()->paintDevice()->devicePixelRatioF());
    painter.setClipRect(target);
    painter.drawImage(contentsRect().topLeft(), image);
}

bool GraphSurface::event(QEvent *event)
{
    // Moved to a screen of another scale: a crosshair of that screen's size.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show)
        setCursor(crosshairCursor(devicePixelRatioF()));
    return QFrame::event(event);
}
