/*
 * Turns wheel, drag, double-click and key events into zooms, pans and steps back of a graph view,
 * without subclassing the widgets. One event filter sits on both the surface and its window and
 * sorts events by the widget they came for. Every change goes through afterChange, which compares
 * the view before and after and runs the callback only when something differs. A drag lives in
 * m_dragging and m_dragX from press through moves to release.
 */
#include "recorder/GraphViewInput.h"

#include "recorder/GraphSurface.h"
#include "recorder/GraphView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <utility>

GraphViewInput::GraphViewInput(GraphView &view, QWidget *surface, QWidget *window,
                               std::function<void()> changed)
    : QObject(window), m_view(view), m_surface(surface), m_window(window),
      m_changed(std::move(changed))
{
    surface->installEventFilter(this);
    window->installEventFilter(this);
}

bool GraphViewInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_surface)
        return surfaceEvent(event);
    if (watched == m_window)
        return windowEvent(event);
    return false;
}

namespace {

// From the surface's widget to the picture's pixels, inside the sunken border.
double pictureX(const QPointF &p)
{
    return p.x() - GraphSurface::kBorder;
}

} // namespace

bool GraphViewInput::surfaceEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Qt counts 120 per wheel notch: 120 zooms by about 1.41, -240 by 1/2, and a fine touchpad
        // step of 60 by about 1.19. A purely sideways scroll gives 0 and is passed on.
        const int delta = wheel->angleDelta().y();
        if (delta == 0)
            return false;
        const double x = pictureX(wheel->position());
        afterChange([&] { m_view.zoom(std::pow(kNotchZoom, delta / 120.0), x); });
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_dragX = pictureX(mouse->position());
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The held button is checked as well, so a release that never reached the surface cannot
        // leave the graph panning after the pointer.
        if (!m_dragging || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const double x = pictureX(mouse->position());
        // Each move pans by the distance since the last one: a press at 100 and moves to 104 and
        // 110 pan by 4, then 6.
        const double dx = x - std::exchange(m_dragX, x);
        afterChange([&] { m_view.pan(dx); });
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_dragging = false;
        return false;
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // m_dragging stays false here, so moving with the second click still held does not pan.
        afterChange([&] { m_view.back(); });
        return false; // the markers take back the click it began with
    }
    default:
        return false;
    }
}

bool GraphViewInput::windowEvent(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Shift is let through, as many keyboards need it to type +.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    double factor = 0;
    switch (key->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on many keyboards
        factor = kKeyZoom;
        break;
    case Qt::Key_Minus:
        factor = 1 / kKeyZoom;
        break;
    default:
        return false;
    }
    afterChange([&] { m_view.zoomBy(factor); });
    return true;
}

void GraphViewInput::afterChange(const std::function<void()> &change)
{
    // Held by value, so the old state is still there to compare once change() has run. follows()
    // is compared too, as it may change while the stretch stays equal.
    const auto before = m_view.stretch();
    const bool followed = m_view.follows();
    change();
    if (m_view.stretch() != before || m_view.follows() != followed)
        m_changed();
}
