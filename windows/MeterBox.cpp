/*
 * Paints a line edit over a stored picture of what lies beneath it. paintEvent makes the picture
 * when it is missing or its pixel ratio no longer fits, and event drops it when the box moves or
 * changes its look.
 */
#include "windows/MeterBox.h"

#include <QEvent>
#include <QPainter>

MeterBox::MeterBox(QWidget *parent) : QLineEdit(parent)
{
    // Tells Qt not to paint the parent beneath before each update, so paintEvent has to supply the
    // backdrop itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MeterBox::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    if (m_backdrop.isNull() || m_backdrop.devicePixelRatio() != ratio) {
        QWidget *under = parentWidget();
        // Sized in device pixels: at a ratio of 1.5 a box of 100 by 20 gets a picture of 150 by
        // 30.
        m_backdrop = QPixmap(size() * ratio);
        m_backdrop.setDevicePixelRatio(ratio);
        m_backdrop.fill(Qt::transparent);
        if (under) {
            // The parent's background and its own painting under this box, without its
            // children: what a transparent box would show.
            under->render(&m_backdrop, QPoint(), QRegion(geometry()),
                          QWidget::DrawWindowBackground);
        }
    }
    {
        // The inner block ends this painter before QLineEdit opens its own, as a widget takes one
        // painter at a time.
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_backdrop);
    }
    QLineEdit::paintEvent(event);
}

bool MeterBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
        m_backdrop = QPixmap();
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}
