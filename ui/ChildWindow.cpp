/*
 * Puts a widget into an MDI frame of fixed size and runs its load and unload cycle. showChild
 * loads once and then only shows; closeEvent asks Form_QueryUnload, unloads and clears m_loaded,
 * so the next showChild loads anew.
 */
#include "ui/ChildWindow.h"

#include "ui/FitToText.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

ChildWindow::ChildWindow(QMdiArea *area, QSize clientSize, Buttons buttons)
{
    setFixedSize(clientSize);
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (buttons == Buttons::MinimizeAndClose)
        flags |= Qt::WindowMinimizeButtonHint;
    m_subWindow = area->addSubWindow(this, flags);
    // Without this a close would delete the frame and, with it, this widget, which is its child.
    m_subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    m_subWindow->setOption(QMdiSubWindow::RubberBandResize, false);
    m_subWindow->adjustSize();
    m_subWindow->setFixedSize(m_subWindow->sizeHint());
    m_subWindow->hide();
}

ChildWindow::~ChildWindow() = default;

void ChildWindow::showChild()
{
    if (!m_loaded) {
        Form_Load();
        m_loaded = true;
        // Runs after Form_Load so that the captions set there are the ones measured.
        fitWindowToText(*this);
    }
    // Closing the frame closes and hides this inner widget too, so showing the frame alone would
    // leave it empty.
    show();
    if (m_subWindow->isMinimized())
        m_subWindow->showNormal();
    m_subWindow->show();
    m_subWindow->raise();
    if (QMdiArea *area = m_subWindow->mdiArea())
        area->setActiveSubWindow(m_subWindow);
}

void ChildWindow::hideChild()
{
    m_subWindow->hide();
}

bool ChildWindow::closeChild()
{
    return m_subWindow->close();
}

void ChildWindow::closeEvent(QCloseEvent *event)
{
    // A window that is not loaded has nothing to ask or unload, so its close is accepted without
    // either hook.
    if (m_loaded && !Form_QueryUnload()) {
        event->ignore();
        return;
    }
    if (m_loaded)
        Form_Unload();
    m_loaded = false;
    event->accept();
}
