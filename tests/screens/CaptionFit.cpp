/*
 * Walks the widgets below a window and returns one message for each caption that overflows the
 * room the style leaves it, or whose control crosses its parent's edge. For each visible button,
 * label or read-only box, the text is measured in the widget's own font, the style or the label's
 * margins give the room, and two lambdas in the main function compare and append to one shared
 * list. An empty list means nothing was found.
 */
#include "CaptionFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

// An MDI frame takes the name of the widget it holds, by recursion; a widget without an object
// name goes by its class name.
QString nameOf(const QWidget &w)
{
    if (const auto *sub = qobject_cast<const QMdiSubWindow *>(&w); sub && sub->widget())
        return nameOf(*sub->widget());
    return w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className())
                                    : w.objectName();
}

// The room the style gives a button's caption.
QRect captionRoom(const QAbstractButton &b)
{
    QStyleOptionButton option;
    // Copies only what all widgets share, such as rectangle, state and font metrics, so the
    // caption and icon must be set by hand.
    option.initFrom(&b);
    option.text = b.text();
    option.icon = b.icon();
    option.iconSize = b.iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(&b))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(&b))
        element = QStyle::SE_RadioButtonContents;
    return b.style()->subElementRect(element, &option, &b);
}

QRect textRoom(const QLineEdit &e)
{
    QStyleOptionFrame option;
    option.initFrom(&e);
    option.rect = e.rect();
    // Without a frame the width must be 0, or the style would take a border off the room.
    option.lineWidth = e.hasFrame() ? e.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    const QMargins margins = e.textMargins();
    // QLineEdit keeps a further 2 pixels either side (its horizontal margin).
    return e.style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, &e)
        .marginsRemoved(margins)
        .adjusted(2, 0, -2, 0);
}

QString problem(const QWidget &window, const QWidget &w, const QString &text, QSize needs,
                QSize has)
{
    return QStringLiteral("%1/%2: \"%3\" needs %4 x %5, has %6 x %7")
        .arg(nameOf(window), nameOf(w), text)
        .arg(needs.width())
        .arg(needs.height())
        .arg(has.width())
        .arg(has.height());
}

// Width: the advance of the text as laid out. Height: the ink of the text, for a line box is
// taller than its letters and a label a pixel lower than the line box still shows them whole.
QSize needed(const QFontMetrics &metrics, const QString &text, int flags = 0)
{
    // With Qt::TextShowMnemonic the mnemonic's & takes no width; with flags 0 it counts as a
    // character.
    const int width = metrics.size(flags, text).width();
    return {width, metrics.tightBoundingRect(QString(text).remove(QLatin1Char('&'))).height()};
}

} // namespace

QStringList clippedCaptions(const QWidget &window)
{
    QStringList found;
    auto check = [&](const QWidget &w, const QString &text, QSize needs, QRect room) {
        // An exact fit passes; one pixel over in either direction is reported.
        if (needs.width() > room.width() || needs.height() > room.height())
            found << problem(window, w, text, needs, room.size());
    };
    // A caption past its parent's edge is cut off however large its own box is.
    auto inside = [&](const QWidget &w, const QString &text) {
        const QWidget *parent = w.parentWidget();
        // Geometry is in the parent's coordinates, so it compares directly with the parent's rect.
        // Only the immediate parent is tested.
        if (parent && !parent->rect().contains(w.geometry()))
            found << QStringLiteral("%1/%2: \"%3\" at %4,%5 %6 x %7 lies past its parent's edge")
                         .arg(nameOf(window), nameOf(w), text)
                         .arg(w.x())
                         .arg(w.y())
                         .arg(w.width())
                         .arg(w.height());
    };
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        // Asks whether the widget would show if the window did, so the window itself need not be
        // on screen.
        if (!w->isVisibleTo(&window))
            continue;
        const QFontMetrics metrics(w->font());
        if (const auto *b = qobject_cast<const QAbstractButton *>(w)) {
            if (!b->text().isEmpty()) {
                check(*b, b->text(), needed(metrics, b->text(), Qt::TextShowMnemonic),
                      captionRoom(*b));
                inside(*b, b->text());
            }
        } else if (const auto *l = qobject_cast<const QLabel *>(w)) {
            // Rich text is passed over because its tags would be measured as letters.
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
                continue;
            const QRect room = l->contentsRect().marginsRemoved(
                QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
            if (l->wordWrap()) {
                const QRect laidOut = metrics.boundingRect(room, Qt::TextWordWrap, l->text());
                // At least one line, since a layout lower than the line spacing divides to 0 and
                // would make the height below negative.
                const int lines = std::max(1, laidOut.height() / metrics.lineSpacing());
                const int ink = metrics.tightBoundingRect(QStringLiteral("Xg")).height();
                // Full spacing for all lines but the last, which needs only its ink: 45 high at
                // spacing 15 is 3 lines, and with ink 12 needs 42.
                check(*l, l->text(),
                      QSize(laidOut.width(), (lines - 1) * metrics.lineSpacing() + ink), room);
            } else {
                check(*l, l->text(), needed(metrics, l->text()), room);
            }
            inside(*l, l->text());
        } else if (const auto *e = qobject_cast<const QLineEdit *>(w)) {
            if (e->isReadOnly() && !e->text().isEmpty()) {
                check(*e, e->text(), needed(metrics, e->text()), textRoom(*e));
                inside(*e, e->text());
            }
        }
    }
    return found;
}
