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

namespace {

// Exactly the same line: QLineF's own comparison forgives differences that can still move
// a coordinate across a pixel edge.
bool sameLine(const DrawnLine &a, const DrawnLine &b)
{
    return a.colour == b.colour && a.width == b.width && a.line.x1() == b.line.x1() &&
           a.line.y1() == b.line.y1() && a.line.x2() == b.line.x2() && a.line.y2() == b.line.y2();
}

bool sameLines(const DrawnLine *a, std::size_t na, const DrawnLine *b, std::size_t nb)
{
    return std::equal(a, a + na, b, b + nb, sameLine);
}

// How many lines two pictures have in common at their start and, after that, at their end.
std::pair<std::size_t, std::size_t> commonEnds(const DrawnLine *a, std::size_t na,
                                               const DrawnLine *b, std::size_t nb)
{
    const std::size_t n = std::min(na, nb);
    std::size_t prefix = 0;
    while (prefix < n && sameLine(a[prefix], b[prefix]))
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < n - prefix && sameLine(a[na - 1 - suffix], b[nb - 1 - suffix]))
        ++suffix;
    return {prefix, suffix};
}

// Where drawing `b` instead of `a` over the same pixels can change them: the lines both
// share at their start and their end are drawn over the same pixels in the same order, so
// only what the lines between touch can differ.
QRect changedPart(const DrawnLine *a, std::size_t na, const DrawnLine *b, std::size_t nb)
{
    const auto [prefix, suffix] = commonEnds(a, na, b, nb);
    return GraphSurface::boundsOf(a + prefix, a + na - suffix) |
           GraphSurface::boundsOf(b + prefix, b + nb - suffix);
}

} // namespace

void GraphSurface::setPicture(const std::vector<DrawnLine> &lines, std::size_t background)
{
    m_pending = nullptr;
    background = std::min(background, lines.size());
    const DrawnLine *const first = lines.data();
    const DrawnLine *const oldFirst = m_lines.data();
    if (background == m_background && sameLines(first, lines.size(), oldFirst, m_lines.size()))
        return; // the same picture: nothing to set, nothing to repaint
    const bool sameBackground = sameLines(first, background, oldFirst, m_background);
    const QRect changed = sameBackground
                              ? changedPart(oldFirst + m_background, m_lines.size() - m_background,
                                            first + background, lines.size() - background)
                              : changedPart(oldFirst, m_lines.size(), first, lines.size());
    m_lines = lines;
    m_background = background;
    m_plain.stale = true;
    m_scaled.stale = true;
    if (!changed.isEmpty())
        update(changed.translated(kBorder, kBorder));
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

// The pixels a thin straight line lights: column `fixed`, rows first..last when upright;
// row `fixed`, columns first..last when level. Empty when it lies outside the image.
struct StraightSpan
{
    bool upright;
    int fixed;
    int first;
    int last;
};

StraightSpan straightSpan(const DrawnLine &l, QSize size)
{
    const QLineF &line = l.line;
    const bool upright = line.x1() == line.x2();
    const double across = upright ? line.x1() : line.y1();
    const double from = upright ? std::min(line.y1(), line.y2()) : std::min(line.x1(), line.x2());
    const double to = upright ? std::max(line.y1(), line.y2()) : std::max(line.x1(), line.x2());
    const int fixed = int(std::floor(across));
    if (fixed >= (upright ? size.width() : size.height()))
        return {upright, fixed, 0, -1};
    const int first = int(std::floor(from));
    const int last = std::min(int(std::floor(to)), (upright ? size.height() : size.width()) - 1);
    return {upright, fixed, first, last};
}

// `bits` and `stride` are the image's, fetched once: scanLine() checks for sharing on
// every call.
void setStraightThin(const DrawnLine &l, uchar *bits, qsizetype stride, QSize size)
{
    const StraightSpan span = straightSpan(l, size);
    const QRgb pixel = 0xff000000 | l.colour;
    if (span.upright) {
        uchar *p = bits + span.first * stride + span.fixed * qsizetype(sizeof(QRgb));
        for (int y = span.first; y <= span.last; ++y, p += stride)
            *reinterpret_cast<QRgb *>(p) = pixel;
    } else if (span.first <= span.last) {
        QRgb *row = reinterpret_cast<QRgb *>(bits + span.fixed * stride);
        std::fill(row + span.first, row + span.last + 1, pixel);
    }
}

// Puts back the background's pixels of a rectangle (in the image's own pixels).
void restoreRect(QImage &image, const QImage &background, QRect r)
{
    r &= image.rect();
    if (r.isEmpty())
        return;
    const qsizetype stride = image.bytesPerLine();
    const qsizetype offset = r.top() * stride + r.left() * qsizetype(sizeof(QRgb));
    uchar *to = image.bits() + offset;
    const uchar *from = background.constBits() + offset;
    const std::size_t bytes = std::size_t(r.width()) * sizeof(QRgb);
    for (int y = r.top(); y <= r.bottom(); ++y, to += stride, from += stride)
        std::memcpy(to, from, bytes);
}

// Puts back the background wherever the lines drawn over it can have set a pixel and the
// next lines will not set it the same way. One rectangle, row by row: the strokes drawn
// next then land in memory just touched, where putting back each stroke's own pixels would
// walk the image column by column.
void restoreUnder(const std::vector<DrawnLine> &drawn, const DrawnLine *next, std::size_t count,
                  QImage &image, const QImage &background)
{
    QRect r = changedPart(drawn.data(), drawn.size(), next, count);
    const qreal ratio = image.devicePixelRatio();
    if (ratio != 1 && !r.isEmpty()) {
        // Each logical pixel is a block of the scaled image; one more for the rounding.
        r = QRect(
            QPoint(int(std::floor(r.left() * ratio)) - 1, int(std::floor(r.top() * ratio)) - 1),
            QPoint(int(std::ceil((r.right() + 1) * ratio)),
                   int(std::ceil((r.bottom() + 1) * ratio))));
    }
    restoreRect(image, background, r);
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
// and the others over them, in order. The background is drawn once and kept; over it only
// what the last lines drawn there touched is put back before the new ones are drawn.
void GraphSurface::paint(Canvas &canvas)
{
    QImage &image = canvas.image;
    const DrawnLine *const first = m_lines.data();
    const DrawnLine *const backgroundEnd = first + m_background;
    const DrawnLine *const last = first + m_lines.size();
    QImage &background = canvas.background;
    if (m_background == 0) {
        render(m_lines, image);
        background = QImage();
        canvas.onBackground = false;
    } else {
        const bool backgroundKept = background.size() == image.size() &&
                                    background.devicePixelRatio() == image.devicePixelRatio() &&
                                    sameLines(first, m_background, canvas.backgroundLines.data(),
                                              canvas.backgroundLines.size());
        if (!backgroundKept) {
            background = QImage(image.size(), image.format());
            background.setDevicePixelRatio(image.devicePixelRatio());
            canvas.backgroundLines.assign(first, backgroundEnd);
            render(canvas.backgroundLines, background);
        }
        if (backgroundKept && canvas.onBackground)
            restoreUnder(canvas.drawn, backgroundEnd, std::size_t(last - backgroundEnd), image,
                         background);
        else
            std::memcpy(image.bits(), background.constBits(), std::size_t(image.sizeInBytes()));
        drawInOrder(backgroundEnd, last, image);
        canvas.onBackground = true;
    }
    canvas.drawn.assign(backgroundEnd, last);
    canvas.stale = false;
}

const QImage &GraphSurface::shownImage(qreal ratio)
{
    settle();
    Canvas &canvas = ratio == 1 ? m_plain : m_scaled;
    if (ratio != 1 && (canvas.image.isNull() || canvas.image.devicePixelRatio() != ratio)) {
        canvas.image = QImage(QSize(kClientWidth, kClientHeight) * ratio, QImage::Format_RGB32);
        canvas.image.setDevicePixelRatio(ratio);
        canvas.onBackground = false;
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
