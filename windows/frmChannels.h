#pragma once

#include "core/Services.h"
#include "model/Module1.h"
#include "ui/ChildWindow.h"

#include <array>

class QCheckBox;
class QLabel;
class QMdiArea;
class QPushButton;
class QSlider;
class frmChannelSetup;
class Module1;

// The preferences: which channels are active and the sampling interval, both taken over
// only by "&Close" (which also stores the interval), and each channel's conversion
// parameters through the channel setup dialog, applied and stored as soon as it is left
// with Apply. "&Close" refuses while a channel records; the close box discards the
// slider and check boxes. It never programs the main window's sampling timer.
class frmChannels : public ChildWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(frmChannels)

public:
    frmChannels(Module1 &model, const Services &services, QMdiArea *area);
    ~frmChannels() override;

    // The channel setup dialog, created on first use and kept for the rest of the run.
    frmChannelSetup &channelSetup();

signals:
    // A channel's setup was applied to the model.
    void channelChanged(int index);

protected:
    void Form_Load() override;

private:
    void updateIntervalLabel();
    void cmdSet_Click(int index);
    void mnuConfig_Click(int index);
    void cmdApply_Click();

    Module1 &m_model;
    const Services &m_services;
    frmChannelSetup *m_setup = nullptr;
    std::array<QCheckBox *, kChannelCount> m_chkChannels{};
    std::array<QPushButton *, 6> m_cmdSet{};
    QSlider *m_slider = nullptr;
    QLabel *m_lblInterval = nullptr;
};
