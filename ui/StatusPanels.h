#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

class QEvent;
class QLabel;
class QStatusBar;

// The panels of the main window's status bar and their layout. The three fixed panels
// ("Interface Status", "Channel 01", "Channel 02", named Panel1..Panel3) stand in the bar
// from the start; optional panels stand in it only while they have something to say. What
// each panel says, and when, is the window's.
//
// A new text makes a label ask for a new size, and the status bar answers by laying itself
// and the whole main window out anew and repainting every panel. A fixed panel the bar has
// laid out is therefore held at that size while its texts keep its width; a text of another
// width, a new font or a new style lets it go for one layout.
class StatusPanels : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(StatusPanels)

public:
    static constexpr int kFixedCount = 3;

    // How an optional panel looks beside its frame; an invalid colour keeps the bar's.
    struct Look
    {
        bool bold = false;
        QColor colour;
    };

    // Puts the fixed panels into the bar. The panels and this object belong to the bar.
    explicit StatusPanels(QStatusBar *bar);

    // Fixed panels by index 0..2; another index throws std::out_of_range.
    QString text(int index) const;
    void setText(int index, const QString &text);

    // Declares an optional panel and returns its number for the calls below; its label is
    // made with its first text. Optional panels stand after the fixed ones, in the order
    // they were declared, whichever of them are in the bar at the time.
    int addOptional(const QString &objectName, const Look &look);
    int addOptional(const QString &objectName);
    // A text puts the panel (back) in its place in the bar; an empty one takes it out, so
    // that it takes no room. A tool tip given replaces the panel's; none leaves it as it is.
    // An unknown number throws std::out_of_range.
    void setOptionalText(int id, const QString &text,
                         const std::optional<QString> &toolTip = std::nullopt);
    // The panel while it stands in the bar; null before its first text and while out.
    QLabel *optional(int id) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Optional
    {
        QString objectName;
        Look look;
        QLabel *label = nullptr;
    };

    int laidOutWidth(const QLabel *panel, const QString &text);
    QLabel *makeOptional(const Optional &optional) const;
    static bool inBar(const Optional &panel);
    // Puts the optional panel `id` in the bar (`show`) or takes it out.
    void restack(std::size_t id, bool show);
    void putBack(QLabel *panel);
    void takeOut(QLabel *panel);

    QStatusBar *m_bar = nullptr;
    std::array<QLabel *, kFixedCount> m_fixed{};
    QLabel *m_measure = nullptr;            // a fixed panel's twin outside the layout
    QHash<QString, int> m_measuredWidths{}; // panel text -> laid-out width
    QString m_measuredFont;
    std::vector<Optional> m_optional;
};
