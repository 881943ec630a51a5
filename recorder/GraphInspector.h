#pragma once

#include "core/Services.h"
#include "recorder/GraphMarkers.h"
#include "recorder/GraphPicture.h"
#include "recorder/GraphReadout.h"
#include "recorder/TrendGraph.h"

#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class ChannelRecording;
class GraphOverlay;
class GraphSurface;
class QAction;
class QMenu;
class QShortcut;

// The picture on the surface: how many samples it was drawn with, in which view.
struct ShownGraph
{
    qint64 samples = 0;
    TrendGraph::Placing placing;
};

// Reading the trend graph with the mouse: the sample under the pointer beside the
// crosshair, two markers set by clicks and the difference between them (Escape clears
// them), and a context menu that copies the picture or saves it as PNG. It watches the
// surface's events without taking them, and draws only on an overlay.
class GraphInspector : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GraphInspector)

public:
    // What the window tells about its graph; each is asked when needed.
    struct Source
    {
        std::function<ShownGraph()> shown;
        std::function<ChannelRecording &()> recording;
        std::function<qint16()> channel;
        std::function<QString()> channelUnit; // for a picture without samples
    };

    GraphInspector(GraphSurface *surface, QWidget *window, const Services &services, Source source);

    // A new picture is on the surface: the readout and the markers follow its view.
    void pictureChanged();
    // The log goes: so do the markers, which stood on its samples.
    void forgetLog();

    const GraphMarkers &markers() const { return m_markers; }
    GraphOverlay *overlay() const { return m_overlay; }
    QMenu *menu() const { return m_menu; }

    // The picture as it leaves the window, labelled.
    GraphPicture picture() const;

    void copyPicture();
    void savePicture();
    void savePictureSized();
    void saveSvgPicture();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    GraphReadout readout() const;
    void pointerAt(std::optional<QPointF> pointer);
    void showReadout();
    void showMarkers();
    void click(QPointF at);

    GraphSurface *m_surface;
    QWidget *m_window;
    const Services &m_services;
    Source m_source;
    GraphOverlay *m_overlay = nullptr;
    QMenu *m_menu = nullptr;
    QShortcut *m_escape = nullptr;
    GraphMarkers m_markers;
    std::optional<QPointF> m_pointer; // in the picture's coordinates
    std::optional<QPointF> m_pressedAt;
    std::optional<GraphMarkers> m_beforeClick; // as they were before the last click
};
