#pragma once

#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

// What lies over the trend graph's picture while the operator reads it: the sample under
// the pointer in a box beside the crosshair, the markers as upright lines, and what they
// tell at the top left. It covers the picture's 781 x 410 pixels, in the picture's own
// coordinates, lets every mouse event through to the surface below, and hides when it has
// nothing to show, so the picture itself is never drawn on.
class GraphOverlay : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(GraphOverlay)

public:
    explicit GraphOverlay(QWidget *surface);

    struct Marker
    {
        QString label;
        std::optional<double> x; // none: its sample is outside the view
    };

    // The readout beside the pointer at `pointer`; empty text: none.
    void setReadout(QPointF pointer, const QString &text);
    void setMarkers(std::vector<Marker> markers, const QString &summary);

    const QString &readoutText() const { return m_readout; }
    // Where the readout's box lies; empty when there is none.
    QRect readoutBox() const { return m_box; }
    const std::vector<Marker> &markers() const { return m_markers; }
    const QString &summary() const { return m_summary; }

    static constexpr QRgb kMarkerColour = 0xff00ffff;
    static constexpr QRgb kTextColour = 0xffffffc0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect boxFor(QPointF pointer, const QString &text) const;
    void showIfNeeded();

    QString m_readout;
    QRect m_box;
    std::vector<Marker> m_markers;
    QString m_summary;
};
