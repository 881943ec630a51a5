#include "ui/StatusPanels.h"

#include "ui/ChildWindow.h"
#include "ui/KeptBackdrop.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kPanelWidth = twips(1440);

bool isHeld(const QLabel *panel)
{
    return panel->minimumSize() == panel->maximumSize();
}

void release(QLabel *panel)
{
    panel->setMinimumSize(kPanelWidth, 0);
    panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void sink(QLabel *panel)
{
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
}

} // namespace

StatusPanels::StatusPanels(QStatusBar *bar) : QObject(bar), m_bar(bar)
{
    const std::array<QString, kFixedCount> initial{QStringLiteral("Interface Status"),
                                                   QStringLiteral("Channel 01"),
                                                   QStringLiteral("Channel 02")};
    for (std::size_t i = 0; i < m_fixed.size(); ++i) {
        QLabel *panel = new KeptBackdrop<QLabel>(initial[i], m_bar);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        // The classic width, wider only where the desktop's font would clip the text.
        panel->setMinimumWidth(kPanelWidth);
        sink(panel);
        m_bar->addWidget(panel);
        panel->installEventFilter(this);
        m_fixed[i] = panel;
    }
    // Never shown: it measures texts as the bar would lay a free panel out for them.
    m_measure = new QLabel(m_bar);
    m_measure->hide();
    m_measure->setMinimumWidth(kPanelWidth);
    sink(m_measure);
    m_measure->ensurePolished();
}

QString StatusPanels::text(int index) const
{
    return m_fixed.at(std::size_t(index))->text();
}

// The width the status bar gives a free panel for a text: a held one's own size hint
// would only give back its size.
int StatusPanels::laidOutWidth(const QLabel *panel, const QString &text)
{
    // Measuring lays the text out; a reading comes back often, its width is kept.
    const QString font = panel->font().key();
    if (font != m_measuredFont || m_measuredWidths.size() > 4096) {
        m_measuredWidths.clear();
        m_measuredFont = font;
    }
    if (const auto known = m_measuredWidths.constFind(text); known != m_measuredWidths.cend())
        return *known;
    m_measure->setFont(panel->font());
    m_measure->setText(text);
    const int width = std::max(m_measure->sizeHint().width(), m_measure->minimumSizeHint().width());
    m_measuredWidths.insert(text, width);
    return width;
}

void StatusPanels::setText(int index, const QString &text)
{
    QLabel *panel = m_fixed.at(std::size_t(index));
    if (panel->text() == text)
        return;
    if (!isHeld(panel) && panel->isVisible() &&
        panel->width() == laidOutWidth(panel, panel->text()))
        panel->setFixedSize(panel->size());
    panel->setText(text);
    if (isHeld(panel) && panel->width() != laidOutWidth(panel, text))
        release(panel);
}

// A new font or style gives the panels other sizes: the status bar lays them out afresh.
bool StatusPanels::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_measuredWidths.clear();
        for (QLabel *panel : m_fixed) {
            if (watched == panel && isHeld(panel))
                release(panel);
        }
    }
    return QObject::eventFilter(watched, event);
}

int StatusPanels::addOptional(const QString &objectName, const Look &look)
{
    m_optional.push_back({objectName, look, nullptr});
    return int(m_optional.size() - 1);
}

int StatusPanels::addOptional(const QString &objectName)
{
    return addOptional(objectName, Look());
}

QLabel *StatusPanels::makeOptional(const Optional &optional) const
{
    const Look &look = optional.look;
    auto *panel = new QLabel(m_bar);
    panel->setObjectName(optional.objectName);
    sink(panel);
    if (look.bold) {
        QFont bold = panel->font();
        bold.setBold(true);
        panel->setFont(bold);
    }
    if (look.colour.isValid()) {
        QPalette coloured = panel->palette();
        coloured.setColor(QPalette::WindowText, look.colour);
        panel->setPalette(coloured);
    }
    panel->hide();
    return panel;
}

bool StatusPanels::inBar(const Optional &panel)
{
    return panel.label && !panel.label->isHidden();
}

// Qt 6.4's QStatusBar::removeWidget, given a panel that is not the bar's last, takes it
// out of the layout but hides the panel after it instead, and leaves it shown over the
// others. So panels leave the bar at its end only: the optional ones after this one leave
// first and come back behind it, in their order.
void StatusPanels::restack(std::size_t id, bool show)
{
    std::vector<QLabel *> after; // in the bar behind it, in their order
    for (std::size_t i = id + 1; i < m_optional.size(); ++i) {
        if (inBar(m_optional[i]))
            after.push_back(m_optional[i].label);
    }
    for (auto last = after.rbegin(); last != after.rend(); ++last)
        takeOut(*last);
    if (show)
        putBack(m_optional[id].label);
    else
        takeOut(m_optional[id].label);
    for (QLabel *panel : after)
        putBack(panel);
}

void StatusPanels::putBack(QLabel *panel)
{
    m_bar->addWidget(panel);
    panel->show();
}

void StatusPanels::takeOut(QLabel *panel)
{
    m_bar->removeWidget(panel);
    panel->hide(); // the bar's own hiding is not to be relied on (above)
}

// Taken out of the bar, not merely emptied: an empty panel would still take its room and
// its frame.
void StatusPanels::setOptionalText(int id, const QString &text,
                                   const std::optional<QString> &toolTip)
{
    Optional &panel = m_optional.at(std::size_t(id));
    if (text.isEmpty()) {
        if (inBar(panel))
            restack(std::size_t(id), false);
        return;
    }
    if (!panel.label)
        panel.label = makeOptional(panel);
    if (panel.label->text() != text)
        panel.label->setText(text);
    if (toolTip)
        panel.label->setToolTip(*toolTip);
    if (!inBar(panel))
        restack(std::size_t(id), true);
}

QLabel *StatusPanels::optional(int id) const
{
    const Optional &panel = m_optional.at(std::size_t(id));
    return inBar(panel) ? panel.label : nullptr;
}
