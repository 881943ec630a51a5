#pragma once

#include "recorder/TrendGraph.h"

#include <QtGlobal>

#include <optional>

// Which stretch of a growing log the recorder's graph shows: the view chosen below the graph
// and what zooming and panning made of it. Positions are x in the surface's pixels, the
// plot's left edge at TrendGraph::kLeft; a stretch spans TrendGraph::kStretchSpan pixels.
//
// The full view and the last-items view, left alone, are drawn as they always were (no
// stretch). The 100% view is a stretch of one pixel a sample anywhere in the log. Zooming or
// panning any of them makes a stretch of its own, from 1/kMaxZoomIn of a pixel a sample
// down to the whole log in the plot. A stretch that ends at the log's last sample follows
// it as the log grows; any other stays on its samples.
class GraphView
{
public:
    // The view options, in the order the window lists them.
    enum class Choice
    {
        FullRange,
        LastItems,
        OneToOne,
    };
    static constexpr double kMaxZoomIn = 32; // pixels a sample

    // The scroll bar over the whole log: its position is the first sample shown, in units
    // of `unit` samples so that any log fits an int; at `maximum` the stretch follows.
    struct Scroll
    {
        int maximum = 0;
        int pageStep = 1;
        int singleStep = 1;
        int value = 0;
        qint64 unit = 1;
    };

    Choice choice() const { return m_choice; }
    // The view as the option shows it: zoom and pan are forgotten, the 100% view starts at
    // the log's end.
    void choose(Choice choice);
    // Back to the chosen view as choosing it shows it, whatever zoom, pan and scroll made of
    // it: the 100% view at the log's end, following it.
    void back();

    // The log holds `count` samples now. Fewer than before: another recording, which starts
    // in the chosen view.
    void setCount(qint64 count);
    qint64 count() const { return m_count; }

    // What to draw; none: the chosen view as it always was drawn.
    std::optional<GraphStretch> stretch() const;
    bool follows() const { return m_follows; }
    // Zoomed or panned away from the chosen view (the 100% view: zoomed).
    bool isExplored() const { return m_explored; }
    // The sample (fractional) drawn at x.
    double sampleAt(double x) const;

    // Zoom by `factor` (above 1: in) keeping the sample at x where it is.
    void zoom(double factor, double x);
    // The keys' zoom: about the log's end while the stretch follows it, otherwise about the
    // middle of the stretch.
    void zoomBy(double factor);
    // Moves what is shown `dx` pixels to the right, as a drag does.
    void pan(double dx);

    Scroll scroll() const;
    void scrollTo(int value);

private:
    GraphStretch current() const;
    double maxOrigin(double step) const;
    void moveTo(double origin, double step);
    void explore(const GraphStretch &from);

    Choice m_choice = Choice::LastItems;
    qint64 m_count = 0;
    bool m_explored = false;
    bool m_follows = true;
    GraphStretch m_stretch; // while explored or in the 100% view
};
