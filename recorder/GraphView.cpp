#include "recorder/GraphView.h"

#include <algorithm>
#include <cmath>

namespace {

using G = TrendGraph;

// The scroll bar counts in units that keep its maximum within an int.
constexpr double kScrollLimit = double(1 << 30);

double clampX(double x)
{
    return std::clamp(x, G::kLeft, G::kLeft + G::kStretchSpan);
}

} // namespace

void GraphView::choose(Choice choice)
{
    m_choice = choice;
    m_explored = false;
    m_follows = true;
    if (choice == Choice::OneToOne)
        m_stretch = {maxOrigin(1), 1};
}

void GraphView::back()
{
    choose(m_choice);
}

void GraphView::setCount(qint64 count)
{
    if (count < m_count) {
        m_count = count;
        choose(m_choice);
        return;
    }
    m_count = count;
    if (m_follows && (m_explored || m_choice == Choice::OneToOne))
        m_stretch.origin = maxOrigin(m_stretch.step);
}

std::optional<GraphStretch> GraphView::stretch() const
{
    if (m_choice != Choice::OneToOne && !m_explored)
        return std::nullopt;
    return m_stretch;
}

// What the chosen view shows, as a stretch.
GraphStretch GraphView::current() const
{
    if (m_choice == Choice::OneToOne || m_explored)
        return m_stretch;
    if (m_choice == Choice::FullRange)
        return {0, m_count > 0 ? G::kPlotWidth / double(m_count) : 1};
    return {double(std::llround(std::max(0.0, double(m_count) - G::kPlotWidth - 2))), 1};
}

double GraphView::sampleAt(double x) const
{
    const GraphStretch s = current();
    return s.origin + (x - G::kLeft) / s.step;
}

// The origin at which the last sample lies at the right end of the stretch; 0 while the log
// does not fill it.
double GraphView::maxOrigin(double step) const
{
    return std::max(0.0, double(m_count - 1) - G::kStretchSpan / step);
}

void GraphView::moveTo(double origin, double step)
{
    const double last = maxOrigin(step);
    m_stretch = {std::clamp(origin, 0.0, last), step};
    m_follows = m_stretch.origin >= last;
}

void GraphView::zoom(double factor, double x)
{
    if (m_count < 2 || !(factor > 0))
        return;
    const GraphStretch s = current();
    x = clampX(x);
    // Out as far as the whole log in the plot, or one pixel a sample where that is less.
    const double widest = std::min(1.0, G::kPlotWidth / double(m_count));
    double step =
        std::clamp(s.step * factor, std::min(widest, s.step), std::max(kMaxZoomIn, s.step));
    // Out again as far as it went in lands on one pixel a sample, not a rounding beside it.
    if (std::fabs(step - 1) < 1e-9)
        step = 1;
    if (step == s.step)
        return;
    const double anchor = s.origin + (x - G::kLeft) / s.step;
    m_explored = m_choice != Choice::OneToOne || step != 1;
    double origin = anchor - (x - G::kLeft) / step;
    if (step == 1 && std::fabs(origin - std::round(origin)) < 1e-6)
        origin = std::round(origin);
    moveTo(origin, step);
}

void GraphView::zoomBy(double factor)
{
    const GraphStretch s = current();
    const bool follows = m_follows;
    const double x = follows ? G::kLeft + (double(m_count - 1) - s.origin) * s.step
                             : G::kLeft + G::kStretchSpan / 2;
    zoom(factor, x);
    if (follows)
        moveTo(maxOrigin(m_stretch.step), m_stretch.step);
}

void GraphView::pan(double dx)
{
    const GraphStretch s = current();
    const double last = maxOrigin(s.step);
    const double origin = std::clamp(s.origin - dx / s.step, 0.0, last);
    if (origin == s.origin)
        return;
    m_explored = m_explored || m_choice != Choice::OneToOne;
    moveTo(origin, s.step);
}

GraphView::Scroll GraphView::scroll() const
{
    const GraphStretch s = current();
    const double last = maxOrigin(s.step);
    Scroll scroll;
    scroll.unit = std::max<qint64>(1, qint64(std::ceil(last / kScrollLimit)));
    const double unit = double(scroll.unit);
    scroll.maximum = int(std::ceil(last / unit));
    scroll.pageStep = std::max(1, int(std::lround(G::kStretchSpan / s.step / unit)));
    scroll.singleStep = std::max(1, scroll.pageStep / 20);
    // The thumb is at the end exactly while the stretch follows the log.
    scroll.value =
        m_follows ? scroll.maximum : std::min(int(std::floor(s.origin / unit)), scroll.maximum - 1);
    scroll.value = std::max(0, scroll.value);
    return scroll;
}

void GraphView::scrollTo(int value)
{
    const Scroll bar = scroll();
    const GraphStretch s = current();
    const double origin =
        value >= bar.maximum ? maxOrigin(s.step) : double(std::max(0, value)) * double(bar.unit);
    if (origin == s.origin && (value >= bar.maximum) == m_follows)
        return;
    m_explored = m_explored || m_choice != Choice::OneToOne;
    moveTo(origin, s.step);
}
