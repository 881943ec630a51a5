/*
 * Draws the graph's lines and labels into raster images and SVG documents. The image for a pixel
 * ratio leaves the lines to the surface's renderer, while the sized image and the SVG share paint,
 * which scales them itself; in each case paintLabels adds the text last. The object owns its lines
 * and labels and drawing does not change them, so one picture can be put out repeatedly at
 * different sizes.
 */
#include "recorder/GraphPicture.h"

#include "recorder/GraphReadout.h"
#include "recorder/GraphSurface.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <algorithm>

namespace {

// Letters of this height at the picture's own size: they fit the margin of 41 pixels above
// and below the plot with room to spare for the frame's rows.
constexpr double kLetterPixels = 13;
constexpr QRgb kTitleColour = 0xffffffff;
constexpr QRgb kLabelColour = 0xffffffc0;

} // namespace

GraphPicture::GraphPicture(std::vector<DrawnLine> lines, PictureLabels labels)
    : m_lines(std::move(lines)), m_labels(std::move(labels))
{
}

QImage GraphPicture::image(qreal devicePixelRatio) const
{
    // A ratio of zero, a negative one or NaN counts as 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    QImage picture(kSize * ratio, QImage::Format_RGB32);
    // From here a painter counts in logical pixels: at a ratio of 2 the image has twice kSize's
    // pixels per side, yet the labels are laid out for kSize.
    picture.setDevicePixelRatio(ratio);
    GraphSurface::render(m_lines, picture);
    QPainter painter(&picture);
    paintLabels(painter, QSizeF(kSize));
    return picture;
}

QImage GraphPicture::image(QSize pixels) const
{
    QImage picture(pixels, QImage::Format_RGB32);
    QPainter painter(&picture);
    paint(painter, QSizeF(pixels));
    return picture;
}

QByteArray GraphPicture::svg(QSize size) const
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&out);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(m_labels.title);
    QString description = m_labels.channel;
    if (!m_labels.unit.isEmpty())
        description += QStringLiteral(" (%1)").arg(m_labels.unit);
    if (!m_labels.span.isEmpty())
        description += QStringLiteral(", ") + m_labels.span;
    generator.setDescription(description);
    {
        // The block ends the painter before the buffer is read, because the generator completes
        // its document only when painting ends.
        QPainter painter(&generator);
        paint(painter, QSizeF(size));
    }
    return out.data();
}

void GraphPicture::paint(QPainter &painter, QSizeF size) const
{
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
    const double sx = size.width() / TrendGraph::kWidth;
    const double sy = size.height() / TrendGraph::kHeight;
    // Positions stretch with each side, pens with the smaller scale: twice the height at the same
    // width gives sx = 1, sy = 2 and unchanged pens. Small pictures keep pens at least one pixel
    // wide.
    const double pens = std::min(sx, sy);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const DrawnLine &l : m_lines) {
        painter.setPen(QPen(QColor::fromRgb(l.colour), std::max(1.0, l.width * pens)));
        painter.drawLine(
            QLineF(l.line.x1() * sx, l.line.y1() * sy, l.line.x2() * sx, l.line.y2() * sy));
    }
    paintLabels(painter, size);
}

void GraphPicture::paintLabels(QPainter &painter, QSizeF size) const
{
    const double scale =
        std::min(size.width() / TrendGraph::kWidth, size.height() / TrendGraph::kHeight);
    QFont font = painter.font();
    // Qt takes no pixel size below 1. At 100 x 100 the scale is about 0.128, and 13 * 0.128 rounds
    // to 2.
    font.setPixelSize(std::max(1, qRound(kLetterPixels * scale)));
    // The caller's pen, font and hints come back with the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // The margins as the graph lays them out: a tenth of each side around the plot, the
    // frame's rows kept free.
    const double left = 0.1 * size.width();
    const double plotWidth = 0.8 * size.width();
    // At 410 pixels high the band is 41 - 3 = 38: the top text lies between 1 and 38, the bottom
    // one between 372 and 409, both clear of the plot from 41 to 369.
    const double band = 0.1 * size.height() - 3 * scale;
    const QRectF top(left, scale, plotWidth, band - scale);
    const QRectF bottom(left, size.height() - band, plotWidth, band - scale);
    // `share` is the part of the row a text may fill before it is cut with an ellipsis. Title and
    // channel get half each, so they cannot run into each other.
    auto draw = [&](const QRectF &room, double share, Qt::Alignment align, QRgb colour,
                    const QString &text) {
        if (text.isEmpty())
            return;
        painter.setPen(QColor::fromRgb(colour));
        painter.drawText(room, align | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, room.width() * share));
    };
    draw(top, 0.5, Qt::AlignLeft, kTitleColour, m_labels.title);
    QString channel = m_labels.channel;
    if (!m_labels.unit.isEmpty())
        channel += QStringLiteral(" (%1)").arg(m_labels.unit);
    draw(top, 0.5, Qt::AlignRight, kLabelColour, channel);
    draw(bottom, 1, Qt::AlignHCenter, kLabelColour, m_labels.span);
    painter.restore();
}

QString GraphPicture::spanText(double firstStamp, double lastStamp, const QLocale &locale)
{
    const QString first = GraphReadout::stampText(firstStamp, locale);
    const QString last = GraphReadout::stampText(lastStamp, locale);
    // Compared as text, so two stamps that differ by less than the form shows appear as one.
    return first == last ? first : first + QStringLiteral(" – ") + last;
}

std::optional<QSize> GraphPicture::parseSize(const QString &text)
{
    // Six digits at most keep toInt from overflowing; longer numbers simply do not match.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,6})\\s*[xX×*,]\\s*(\\d{1,6})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
    auto allowed = [](int side) { return side >= kSmallestSide && side <= kLargestSide; };
    // "1600 x 840" passes, while "99 x 840" is refused for its width alone.
    if (!allowed(size.width()) || !allowed(size.height()))
        return std::nullopt;
    return size;
}

QString GraphPicture::sizeText(QSize size)
{
    // parseSize reads this form back, so it can serve as the text an operator starts from.
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}
