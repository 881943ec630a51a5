/*
 * Offers one slider per channel and passes its position to the engine as that channel's simulated
 * value. Value changes, drags and mouse releases all end in Slider1_Change. The main window's
 * check mark decides whether the window may close.
 */
#include "app/frmSimulator.h"

#include "core/Engine.h"
#include "model/Module1.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QSignalBlocker>
#include <QSlider>

namespace {
constexpr int kSliderMaximum = 254; // 255 can only come from the card
} // namespace

frmSimulator::frmSimulator(QMdiArea *area, Engine &engine, const QAction &simulateSignal)
    : ChildWindow(area, QSize(twips(8280), twips(1560)), Buttons::CloseOnly), m_engine(engine),
      m_simulateSignal(simulateSignal)
{
    setObjectName(QStringLiteral("frmSimulator"));
    setWindowTitle(QStringLiteral("Input Simulator"));

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Sunken);
    m_frame->setGeometry(twipsRect(90, 30, 8100, 1485));

    // Top edges in twips, one per channel; with more channels the missing entries would be 0 and
    // those sliders would overlap.
    const std::array<int, kChannelCount> tops{315, 840};
    for (int i = 0; i < kChannelCount; ++i) {
        auto *slider = new QSlider(Qt::Horizontal, m_frame);
        slider->setObjectName(QStringLiteral("Slider1_%1").arg(i));
        slider->setGeometry(twipsRect(210, tops[std::size_t(i)], 7575, 330));
        slider->setRange(0, kSliderMaximum);
        slider->setSingleStep(1);
        slider->setPageStep(5);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(10);
        slider->installEventFilter(this);
        connect(slider, &QSlider::valueChanged, this, [this, i](int v) { Slider1_Change(i, v); });
        // While the thumb is dragged it reports its position before the value follows.
        connect(slider, &QSlider::sliderMoved, this, [this, i](int v) { Slider1_Change(i, v); });
        m_sliders[std::size_t(i)] = slider;
    }
}

void frmSimulator::Form_Load()
{
    // Loading puts the sliders at 0 without touching the channels.
    for (QSlider *slider : m_sliders) {
        // Unblocked, a slider going from 120 to 0 would send 0 to its channel through
        // valueChanged.
        const QSignalBlocker blocker(slider);
        slider->setValue(0);
    }
}

bool frmSimulator::Form_QueryUnload()
{
    // A refusal here also keeps the main window open, since its closeEvent stops at the first
    // child that will not close.
    return !m_simulateSignal.isChecked();
}

bool frmSimulator::eventFilter(QObject *watched, QEvent *event)
{
    // A click that leaves the value alone emits no valueChanged, so the release sends it again: a
    // slider resting at 0 can still put 0 on its channel.
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < kChannelCount; ++i) {
            if (watched == m_sliders[std::size_t(i)])
                Slider1_Change(i, m_sliders[std::size_t(i)]->value());
        }
    }
    return ChildWindow::eventFilter(watched, event);
}

void frmSimulator::Slider1_Change(int index, int value)
{
    // The slider's range of 0 to 254 fits qint16, so the cast loses nothing.
    m_engine.simulate(index, qint16(value));
}
