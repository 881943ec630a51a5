#include "ui/FitToText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QVariant>

#include <algorithm>

namespace {

constexpr char kDesigned[] = "vantrelDesignedGeometry";

QRect designedGeometry(QWidget &w)
{
    const QVariant kept = w.property(kDesigned);
    if (kept.isValid())
        return kept.toRect();
    w.setProperty(kDesigned, w.geometry());
    return w.geometry();
}

// Advance of the laid-out text, and the height of its ink: a line box is taller than its
// letters, and a box a pixel lower than the line box still shows them whole.
QSize textNeeds(const QFontMetrics &metrics, const QString &text, int flags)
{
    return {metrics.size(flags, text).width(),
            metrics.tightBoundingRect(QString(text).remove(QLatin1Char('&'))).height()};
}

// The room the style leaves the text of `w` were it `size` big.
QSize buttonRoom(const QAbstractButton &b, QSize size)
{
    QStyleOptionButton option;
    option.initFrom(&b);
    option.rect = QRect(QPoint(), size);
    option.text = b.text();
    option.icon = b.icon();
    option.iconSize = b.iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(&b))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(&b))
        element = QStyle::SE_RadioButtonContents;
    return b.style()->subElementRect(element, &option, &b).size();
}

QSize lineEditRoom(const QLineEdit &e, QSize size)
{
    QStyleOptionFrame option;
    option.initFrom(&e);
    option.rect = QRect(QPoint(), size);
    option.lineWidth = e.hasFrame() ? e.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    const QMargins margins = e.textMargins();
    // QLineEdit keeps a further 2 pixels either side.
    return e.style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, &e)
        .marginsRemoved(margins)
        .adjusted(2, 0, -2, 0)
        .size();
}

QSize labelRoom(const QLabel &l, QSize size)
{
    // Frame and margins take the same room at any size.
    const QSize frame = l.size() - l.contentsRect().size();
    return size - frame - QSize(2 * l.margin(), 2 * l.margin());
}

// How much wider and taller `w` must be than `designed` for its text; empty when it fits
// or has no text to measure.
QSize shortfall(const QWidget &w, QSize designed, Qt::Alignment &alignment)
{
    const QFontMetrics metrics(w.font());
    QSize needs, room;
    alignment = Qt::AlignLeft;
    if (const auto *b = qobject_cast<const QAbstractButton *>(&w)) {
        if (b->text().isEmpty())
            return {0, 0};
        needs = textNeeds(metrics, b->text(), Qt::TextShowMnemonic);
        room = buttonRoom(*b, designed);
        if (qobject_cast<const QPushButton *>(b))
            alignment = Qt::AlignHCenter;
    } else if (const auto *l = qobject_cast<const QLabel *>(&w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText || l->wordWrap())
            return {0, 0};
        needs = textNeeds(metrics, l->text(), 0);
        room = labelRoom(*l, designed);
        alignment = l->alignment();
    } else if (const auto *e = qobject_cast<const QLineEdit *>(&w)) {
        if (!e->isReadOnly() || e->text().isEmpty())
            return {0, 0};
        needs = textNeeds(metrics, e->text(), 0);
        room = lineEditRoom(*e, designed);
        alignment = e->alignment();
    } else {
        return {0, 0};
    }
    return {std::max(0, needs.width() - room.width()), std::max(0, needs.height() - room.height())};
}

} // namespace

void fitToText(QWidget &control)
{
    const QRect designed = designedGeometry(control);
    Qt::Alignment alignment;
    const QSize more = shortfall(control, designed.size(), alignment);
    QRect fitted = designed;
    if (more.width() > 0) {
        fitted.setWidth(designed.width() + more.width());
        if (alignment & Qt::AlignRight)
            fitted.moveRight(designed.right());
        else if (alignment & Qt::AlignHCenter)
            fitted.moveLeft(designed.left() - more.width() / 2);
    }
    fitted.setHeight(designed.height() + more.height());
    if (const QWidget *parent = control.parentWidget()) {
        // Past the parent's edge the text would be cut off all the same.
        const QRect within = parent->rect().united(designed);
        fitted = fitted.intersected(within);
    }
    if (fitted != control.geometry())
        control.setGeometry(fitted);
}

void fitWindowToText(QWidget &window)
{
    for (QWidget *w : window.findChildren<QWidget *>())
        if (!w->isWindow())
            fitToText(*w);
}
