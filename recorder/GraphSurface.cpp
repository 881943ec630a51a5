#include "recorder/GraphSurface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

GraphSurface::GraphSurface(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setLineWidth(kBorder);
    setFixedSize(kClientWidth + 2 * kBorder, kClientHeight + 2 * kBorder);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(crosshairCursor(devicePixelRatioF()));
    m_plain.image = QImage(kClientWidth, kClientHeight, QImage::Format_RGB32);
    m_plain.image.fill(Qt::black);
    m_plain.stale = false;
}

void GraphSurface::setPicture(const std::vector<DrawnLine> &lines, std::size_t background)
{
    m_pending = nullptr;
    background = std::min(background, lines.size());
    const auto oldBackgroundEnd = m_lines.begin() + std::ptrdiff_t(m_background);
    const bool sameBackground =
        std::equal(lines.begin(), lines.begin() + std::ptrdiff_t(background), m_lines.begin(),
                   oldBackgroundEnd);
    // Where the background stayed, only what the old and the new data lines touch can have
    // changed; else whatever either picture touches.
    const QRect before = sameBackground ? m_dataDrawn : (m_backgroundDrawn | m_dataDrawn);
    m_lines = lines;
    m_background = background;
    const DrawnLine *backgroundEnd = m_lines.data() + background;
    if (!sameBackground)
        m_backgroundDrawn = boundsOf(m_lines.data(), backgroundEnd);
    m_dataDrawn = boundsOf(backgroundEnd, m_lines.data() + m_lines.size());
    const QRect after = sameBackground ? m_dataDrawn : (m_backgroundDrawn | m_dataDrawn);
    m_plain.stale = true;
    m_scaled.stale = true;
    const QRect changed = (before | after).translated(kBorder, kBorder);
    if (!changed.isEmpty())
        update(changed);
}

void GraphSurface::setPendingPicture(std::function<void()> make)
{
    m_pending = std::move(make);
}

void GraphSurface::settle()
{
    if (!m_pending)
        return;
    const std::function<void()> make = std::move(m_pending);
    m_pending = nullptr;
    make();
}

const std::vector<DrawnLine> &GraphSurface::picture()
{
    settle();
    return m_lines;
}

const QImage &GraphSurface::image()
{
    return shownImage(1);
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

// Draws the lines over what the image holds.
void drawInOrder(const DrawnLine *first, const DrawnLine *last, QImage &image)
{
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const bool scaled = image.devicePixelRatio() != 1;
    std::optional<QPainter> painter; // only for the lines that are not set by hand
    // Unscaled, an aliased pen of odd width is centred on the middle of the pixel at the
    // coordinate, one of even width on its edge. Scaled, every pen is of even width and sits
    // on the edge: pens of odd width move by half a logical pixel to land where the plain
    // picture has them.
    auto placePen = [&](int width) {
        if (scaled)
            painter->setTransform(width % 2 ? QTransform::fromTranslate(0.5, 0.5) : QTransform());
    };
    // The raster engine draws at once, so pixels set by hand keep the drawing order. Lines
    // of one pen go to the painter in one call: setting a pen per line costs more than
    // drawing it.
    static thread_local std::vector<QLineF> batch;
    for (const DrawnLine *l = first; l != last;) {
        if (!scaled && isStraightThin(*l)) {
            setStraightThin(*l, bits, stride, image.size());
            ++l;
            continue;
        }
        const QRgb colour = l->colour;
        const int width = l->width;
        batch.clear();
        for (; l != last && l->colour == colour && l->width == width &&
               (scaled || !isStraightThin(*l));
             ++l)
            batch.push_back(l->line);
        if (!painter) {
            painter.emplace(&image);
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        placePen(width);
        painter->setPen(QPen(QColor::fromRgb(colour), width));
        painter->drawLines(batch.data(), int(batch.size()));
    }
}

} // namespace

void GraphSurface::render(const std::vector<DrawnLine> &lines, QImage &image)
{
    image.fill(Qt::black);
    drawInOrder(lines.data(), lines.data() + lines.size(), image);
}

QRect GraphSurface::boundsOf(const std::vector<DrawnLine> &lines)
{
    return boundsOf(lines.data(), lines.data() + lines.size());
}

QRect GraphSurface::boundsOf(const DrawnLine *first, const DrawnLine *last)
{
    if (first == last)
        return {};
    double left = first->line.x1(), right = left;
    double top = first->line.y1(), bottom = top;
    int width = 1;
    for (const DrawnLine *l = first; l != last; ++l) {
        left = std::min({left, l->line.x1(), l->line.x2()});
        right = std::max({right, l->line.x1(), l->line.x2()});
        top = std::min({top, l->line.y1(), l->line.y2()});
        bottom = std::max({bottom, l->line.y1(), l->line.y2()});
        width = std::max(width, l->width);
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

// The same pixels as render(m_lines, canvas.image): the background lines drawn on black
// and the others over them, in order, with the background drawn once and copied.
void GraphSurface::paint(Canvas &canvas)
{
    QImage &image = canvas.image;
    const DrawnLine *const first = m_lines.data();
    const DrawnLine *const backgroundEnd = first + m_background;
    if (m_background == 0) {
        render(m_lines, image);
    } else {
        QImage &background = canvas.background;
        if (background.size() != image.size() ||
            background.devicePixelRatio() != image.devicePixelRatio() ||
            !std::equal(first, backgroundEnd, canvas.backgroundLines.begin(),
                        canvas.backgroundLines.end())) {
            background = QImage(image.size(), image.format());
            background.setDevicePixelRatio(image.devicePixelRatio());
            canvas.backgroundLines.assign(first, backgroundEnd);
            render(canvas.backgroundLines, background);
        }
        std::memcpy(image.bits(), background.constBits(), std::size_t(image.sizeInBytes()));
        drawInOrder(backgroundEnd, first + m_lines.size(), image);
    }
    canvas.stale = false;
}

const QImage &GraphSurface::shownImage(qreal ratio)
{
    settle();
    Canvas &canvas = ratio == 1 ? m_plain : m_scaled;
    if (ratio != 1 && (canvas.image.isNull() || canvas.image.devicePixelRatio() != ratio)) {
        canvas.image = QImage(QSize(kClientWidth, kClientHeight) * ratio, QImage::Format_RGB32);
        canvas.image.setDevicePixelRatio(ratio);
        canvas.stale = true;
    }
    if (canvas.stale)
        paint(canvas);
    return canvas.image;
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
    // Shown again: a picture left unmade while hidden is made before anything is painted.
    if (event->type() == QEvent::Show)
        settle();
    return QFrame::event(event);
}
