#pragma once

#include <QObject>

#include <functional>

class GraphView;
class QWidget;

// The mouse and keys that zoom and pan a graph view: the wheel zooms about the pointer, a
// drag with the left button pans, a double-click goes back to the chosen view, and + or -
// anywhere in the window zooms in or out. `changed` runs after each change of the view.
class GraphViewInput : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GraphViewInput)

public:
    // One notch of the wheel zooms by this factor, a key by twice as much.
    static constexpr double kNotchZoom = 1.4142135623730951;
    static constexpr double kKeyZoom = 2;

    // `surface` is the graph's GraphSurface, `window` the window holding it.
    GraphViewInput(GraphView &view, QWidget *surface, QWidget *window,
                   std::function<void()> changed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool surfaceEvent(QEvent *event);
    bool windowEvent(QEvent *event);
    void afterChange(const std::function<void()> &change);

    GraphView &m_view;
    QWidget *m_surface;
    QWidget *m_window;
    std::function<void()> m_changed;
    bool m_dragging = false;
    double m_dragX = 0;
};
