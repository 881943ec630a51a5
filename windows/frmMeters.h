#pragma once

#include "core/Services.h"
#include "model/Module1.h"
#include "ui/ChildWindow.h"

#include <QTimer>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QMdiArea;
class QRadioButton;
class Module1;

// Two large meters that show each active channel's raw reading, loop current or
// engineering value. They only read the channels, on a timer of their own that follows the
// sampling interval in the settings at every tick; an interval of 0 stops the refresh.
class frmMeters : public ChildWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(frmMeters)

public:
    frmMeters(const Module1 &model, const Services &services, QMdiArea *area);
    ~frmMeters() override;

    QTimer &logTimer() { return m_logTimer; }
    // One refresh, as a tick of logTimer runs it.
    void logTimer_Timer();

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    const Module1 &m_model;
    const Services &m_services;
    QTimer m_logTimer;
    std::array<QLineEdit *, kChannelCount> m_meter{};
    std::array<QRadioButton *, 3> m_displayOptions{};
    QButtonGroup *m_displayGroup = nullptr;
    QCheckBox *m_chkHideNegative = nullptr;
};
