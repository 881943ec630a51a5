#pragma once

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QWidget>

#include <utility>

// A widget whose content changes at every tick but which leaves parts of its rectangle to
// what lies under it (the corners of a rounded frame, the gaps of a panel's frame) makes
// every change repaint the widgets beneath as well. This one keeps that backdrop as a
// picture and paints it itself, so a change repaints the widget alone; what is shown stays
// pixel for pixel the same.
template <class Base> class KeptBackdrop : public Base
{
public:
    template <typename... Args>
    explicit KeptBackdrop(Args &&...args) : Base(std::forward<Args>(args)...)
    {
        this->setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const qreal ratio = this->devicePixelRatioF();
        if (m_backdrop.isNull() || m_backdrop.devicePixelRatio() != ratio) {
            m_backdrop = QPixmap(this->size() * ratio);
            m_backdrop.setDevicePixelRatio(ratio);
            m_backdrop.fill(Qt::transparent);
            // The parent's background and its own painting here, without its children:
            // what this widget would show through.
            if (QWidget *under = this->parentWidget())
                under->render(&m_backdrop, QPoint(), QRegion(this->geometry()),
                              QWidget::DrawWindowBackground);
        }
        {
            QPainter painter(this);
            painter.drawPixmap(0, 0, m_backdrop);
        }
        Base::paintEvent(event);
    }

    bool event(QEvent *event) override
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
        return Base::event(event);
    }

private:
    QPixmap m_backdrop;
};
