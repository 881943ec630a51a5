#pragma once

#include "model/Module1.h"
#include "ui/ChildWindow.h"

#include <array>

class Engine;
class QAction;
class QFrame;
class QSlider;

// Drives the raw A/D values of both channels by hand. Shown and hidden by the main window's
// "&Simulate Signal" item; it refuses to close while that item carries its check mark.
class frmSimulator : public ChildWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(frmSimulator)

public:
    frmSimulator(QMdiArea *area, Engine &engine, const QAction &simulateSignal);

    QSlider *slider(int index) const { return m_sliders.at(std::size_t(index)); }

protected:
    void Form_Load() override;
    bool Form_QueryUnload() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Change, Scroll and Click of a slider all hand its value to that channel, unfiltered.
    void Slider1_Change(int index, int value);

    Engine &m_engine;
    const QAction &m_simulateSignal;
    QFrame *m_frame = nullptr;
    std::array<QSlider *, kChannelCount> m_sliders{};
};
