/*
 * Turns mouse events on the graph surface into a readout, markers and exported pictures. The event
 * filter takes the surface's border off each position, and what follows works in the picture's
 * coordinates. Moves end in showReadout and clicks in showMarkers; both go between pixel columns
 * and samples through a fresh GraphReadout, read the log under the recording's mutex and hand
 * finished text to the overlay. Markers are kept as sample indices, so the owner has to call
 * pictureChanged after a new picture and forgetLog before the log goes.
 */
#include "recorder/GraphInspector.h"

#include "core/ChannelRecording.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"
#include "recorder/GraphOverlay.h"
#include "recorder/GraphSurface.h"
#include "recorder/PictureSaver.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QShortcut>

#include <cmath>
#include <utility>

// The surface is the QObject parent and deletes this object with itself. `services` is kept by
// reference, so it has to outlive the inspector.
GraphInspector::GraphInspector(GraphSurface *surface, QWidget *window, const Services &services,
                               Source source)
    : QObject(surface), m_surface(surface), m_window(window), m_services(services),
      m_source(std::move(source))
{
    m_overlay = new GraphOverlay(surface);
    // Without tracking, Qt reports moves only while a button is held, and the readout would not
    // follow a free pointer.
    m_surface->setMouseTracking(true);
    m_surface->installEventFilter(this);

    m_menu = new QMenu(window);
    m_menu->setObjectName(QStringLiteral("graphMenu"));
    auto add = [this](const char *name, const char *caption, void (GraphInspector::*run)()) {
        QAction *action = m_menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, run);
    };
    add("actCopyPicture", "&Copy Picture", &GraphInspector::copyPicture);
    add("actSavePicture", "Save Picture as &PNG...", &GraphInspector::savePicture);
    add("actSavePictureSized", "Save Picture as PNG at &Size...",
        &GraphInspector::savePictureSized);
    add("actSavePictureSvg", "Save Picture as S&VG...", &GraphInspector::saveSvgPicture);

    // Only while there are markers, so Escape means nothing else to the window otherwise.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] {
        m_markers.clear();
        showMarkers();
    });
}

// Built anew on each call and not kept, because the view and the number of samples drawn change
// with every picture.
GraphReadout GraphInspector::readout() const
{
    const ShownGraph shown = m_source.shown();
    return GraphReadout(shown.samples, shown.placing);
}

// Returns false for all but the context menu, so the surface still handles the events that are
// read here.
bool GraphInspector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_surface)
        return false;
    const QPointF origin(GraphSurface::kBorder, GraphSurface::kBorder);
    switch (event->type()) {
    case QEvent::MouseMove:
        pointerAt(static_cast<QMouseEvent *>(event)->position() - origin);
        break;
    // A hidden surface has no pointer over it, so hiding drops the readout just as leaving does.
    case QEvent::Leave:
    case QEvent::Hide:
        pointerAt(std::nullopt);
        break;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Any new press ends the chance to undo the click before it; only the click that directly
        // opens a double-click can be taken back.
        m_beforeClick.reset();
        if (mouse->button() == Qt::LeftButton)
            m_pressedAt = mouse->position() - origin;
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The second release of a double-click stops here: Qt sends a double-click event in place
        // of the second press, and the first release has already reset m_pressedAt.
        if (mouse->button() != Qt::LeftButton || !m_pressedAt)
            break;
        const QPointF at = mouse->position() - origin;
        // A drag is no click: it may mean something to the surface.
        if ((at - *m_pressedAt).manhattanLength() <= QApplication::startDragDistance())
            click(at);
        m_pressedAt.reset();
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double-click goes back to the chosen view; the click it began with set no marker.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_beforeClick) {
            // The exchange leaves m_beforeClick empty, so one click is undone once. If that click
            // met no sample it is empty already, and the markers stay as they are.
            m_markers = *std::exchange(m_beforeClick, std::nullopt);
            showMarkers();
        }
        break;
    case QEvent::ContextMenu:
        // popup returns at once, without waiting for a choice; the actions arrive later through
        // their triggered signals.
        m_menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        break;
    }
    return false;
}

// The position is kept so that pictureChanged can read the sample under a resting pointer again
// without a mouse move.
void GraphInspector::pointerAt(std::optional<QPointF> pointer)
{
    m_pointer = pointer;
    showReadout();
}

namespace {

// The middle of the pixel column under the pointer: the column a sample is drawn in is the
// one its x falls into.
double columnOf(QPointF pointer)
{
    // Both 12.0 and 12.7 give 12.5, so every position within a column reads the same sample.
    return std::floor(pointer.x()) + 0.5;
}

} // namespace

// Leaves the text empty, which hides the box, where no sample lies under the pointer or the log no
// longer holds it.
void GraphInspector::showReadout()
{
    if (!m_pointer) {
        m_overlay->setReadout({}, {});
        return;
    }
    const std::optional<qint64> sample = readout().sampleAt(columnOf(*m_pointer));
    QString text;
    if (sample) {
        ChannelRecording &r = m_source.recording();
        QMutexLocker lock(&r.mutex());
        // The sample was found from the picture, which may count more than the log holds by now.
        // Checking under the same lock as the reading keeps the answer true until the line is
        // read.
        if (*sample < r.log().getUBound())
            text = GraphReadout::text(*sample, r.log().getLogLine(*sample), m_services.locale);
    }
    m_overlay->setReadout(*m_pointer, text);
}

// A click that meets no sample changes nothing and leaves m_beforeClick empty.
void GraphInspector::click(QPointF at)
{
    if (const std::optional<qint64> sample = readout().sampleAt(columnOf(at))) {
        m_beforeClick = m_markers;
        m_markers.set(*sample);
        showMarkers();
    }
}

// Rebuilds lines and summary wholly from m_markers, so it has to follow every change to them; it
// also keeps the Escape shortcut in step.
void GraphInspector::showMarkers()
{
    std::vector<GraphOverlay::Marker> shown;
    QString summary;
    if (!m_markers.isEmpty()) {
        const GraphReadout view = readout();
        ChannelRecording &r = m_source.recording();
        QMutexLocker lock(&r.mutex());
        const Vantrel &log = r.log();
        const qint64 n = log.getUBound();
        // A missing second marker counts as 0 and cannot trip the test by itself: with n = 0 the
        // first marker has failed it already.
        if (*m_markers.first() >= n || m_markers.second().value_or(0) >= n) {
            m_markers.clear(); // a log that shrank under them without being replaced
        } else {
            // A marker outside the view is still passed on, without an x: its line is not drawn,
            // but the summary stays.
            auto marker = [&](const QString &label, qint64 sample) {
                shown.push_back(
                    {label, view.shows(sample) ? std::optional(view.xOf(sample)) : std::nullopt});
            };
            const qint64 first = *m_markers.first();
            const LogLine a = log.getLogLine(first);
            marker(QStringLiteral("1"), first);
            // The pair stands in the order of the clicks, not of the samples, so the difference
            // may run backwards in time.
            if (const std::optional<qint64> second = m_markers.second()) {
                marker(QStringLiteral("2"), *second);
                summary =
                    QStringLiteral("Samples %1 to %2\n").arg(first).arg(*second) +
                    GraphMarkers::differenceText(a, log.getLogLine(*second), m_services.locale);
            } else {
                // One arg call fills all places in a single pass, so a per cent sign in a unit is
                // not taken for a place to fill. Trimming removes the blank left by an empty unit.
                summary = QStringLiteral("Marker 1: Sample %1, %2, %3 %4")
                              .arg(QString::number(first),
                                   GraphReadout::stampText(a.aTimeStamp, m_services.locale),
                                   formatGeneral(a.aRealValue, m_services.locale), a.aUnit)
                              .trimmed();
            }
        }
    }
    // Asked after the block above, which may have cleared the markers; the log's lock is released
    // by then.
    m_escape->setEnabled(!m_markers.isEmpty());
    m_overlay->setMarkers(std::move(shown), summary);
}

void GraphInspector::pictureChanged()
{
    if (m_pointer)
        showReadout();
    if (!m_markers.isEmpty())
        showMarkers();
}

// Told before the log goes: what the pointer reads waits for the next picture or move.
void GraphInspector::forgetLog()
{
    // Cleared first, so that showMarkers finds no markers and does not touch the recording.
    // m_pointer stays, which lets the next pictureChanged bring the readout back.
    m_markers.clear();
    showMarkers();
    m_overlay->setReadout({}, {});
}

GraphPicture GraphInspector::picture() const
{
    // Made first: a picture still pending would change the view.
    std::vector<DrawnLine> lines = m_surface->picture();
    const GraphReadout view = readout();
    PictureLabels labels;
    labels.title = m_window->windowTitle();
    labels.channel = QStringLiteral("Channel %1").arg(m_source.channel() + 1);
    // Stands only if no shown sample is left in the log; otherwise the unit of the last one shown
    // replaces it below.
    labels.unit = m_source.channelUnit();
    {
        ChannelRecording &r = m_source.recording();
        QMutexLocker lock(&r.mutex());
        // Held to what the log has now: a view that ends at sample 99 over a log of 80 gives 79.
        // If that falls before the first sample shown, the span stays empty.
        const qint64 last = std::min(view.lastShown(), r.log().getUBound() - 1);
        if (last >= view.firstShown()) {
            const LogLine end = r.log().getLogLine(last);
            labels.unit = end.aUnit;
            labels.span = GraphPicture::spanText(r.log().getLogLine(view.firstShown()).aTimeStamp,
                                                 end.aTimeStamp, m_services.locale);
        }
    }
    return GraphPicture(std::move(lines), std::move(labels));
}

void GraphInspector::copyPicture()
{
    QGuiApplication::clipboard()->setImage(picture().image(m_surface->devicePixelRatioF()));
}

// The image is finished before the saver starts, so it shows the graph as it was when the command
// was given.
void GraphInspector::savePicture()
{
    const QImage image = picture().image(m_surface->devicePixelRatioF());
    PictureSaver(m_services, m_window).savePng(image);
}

void GraphInspector::saveSvgPicture()
{
    const QByteArray document = picture().svg();
    PictureSaver(m_services, m_window).saveSvg(document);
}

void GraphInspector::savePictureSized()
{
    PictureSaver saver(m_services, m_window);
    // The suggestion is the size in device pixels: a picture of 781 x 410 at a ratio of 2 gives
    // 1562 x 820.
    const QSize suggested = GraphPicture::kSize * m_surface->devicePixelRatioF();
    // Here the picture is made only after the size is known, and not at all when none is given.
    if (const std::optional<QSize> size = saver.askSize(suggested))
        saver.savePng(picture().image(*size));
}
