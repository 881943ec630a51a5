#pragma once

#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class QMdiArea;
class QMdiSubWindow;

// Window sizes and places are laid out in twips, 15 to a pixel at 96 dots per inch.
constexpr int twips(int t)
{
    return t / 15;
}

// A control's place given as left, top, width and height in twips.
inline QRect twipsRect(int left, int top, int width, int height)
{
    return {twips(left), twips(top), twips(width), twips(height)};
}

// A child window of the main window with the classic life cycle: it is loaded on its first
// showing, closing it unloads it (the object stays), and showing it again loads it anew
// with every control in its initial state. The frame is fixed in size and never maximised.
class ChildWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ChildWindow)

public:
    enum class Buttons
    {
        CloseOnly,
        MinimizeAndClose
    };

    ChildWindow(QMdiArea *area, QSize clientSize, Buttons buttons);
    ~ChildWindow() override;

    // Loads the window if it is not loaded, then shows it in front.
    void showChild();
    // Hides the window without unloading it.
    void hideChild();
    // Asks the window to close as its close box would; false when it refused.
    bool closeChild();

    bool isLoaded() const { return m_loaded; }
    QMdiSubWindow *subWindow() const { return m_subWindow; }

protected:
    // Puts every control into its initial state; runs at each loading.
    virtual void Form_Load() {}
    // Return false to refuse a close (the close box, closeChild, the main window closing).
    virtual bool Form_QueryUnload() { return true; }
    // Runs when a close was accepted, before the window disappears.
    virtual void Form_Unload() {}

    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QMdiSubWindow> m_subWindow;
    bool m_loaded = false;
};
