#pragma once

#include "core/Services.h"
#include "model/Module1.h"
#include "ui/ChildWindow.h"

#include <QTimer>

#include <array>

class AlarmMonitor;
class FramePacer;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QMdiArea;
class QRadioButton;
class Module1;

// Two large meters that show each active channel's raw reading, loop current or
// engineering value. They only read the channels, on a timer of their own that follows the
// sampling interval in the settings at every tick; an interval of 0 stops the refresh.
// Given the alarms, a channel with an active alarm has its meter in red, a darker red once
// each of its alarms is acknowledged; the texts stay as they are. They follow the alarms'
// changes at the window's pace.
class frmMeters : public ChildWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(frmMeters)

public:
    frmMeters(const Module1 &model, const Services &services, QMdiArea *area,
              const AlarmMonitor *alarms = nullptr);
    ~frmMeters() override;

    QTimer &logTimer() { return m_logTimer; }
    // One refresh, as a tick of logTimer runs it.
    void logTimer_Timer();
    // One look at the alarms, as a change of them runs it.
    void showAlarms();

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    const Module1 &m_model;
    enum class MeterAlarm
    {
        None,
        Unacknowledged,
        Acknowledged
    };
    void takeAlarms();
    void showMeterAlarm(int channel, MeterAlarm state);

    const Services &m_services;
    const AlarmMonitor *m_alarms;
    FramePacer *m_alarmFrame = nullptr;
    std::array<MeterAlarm, kChannelCount> m_meterAlarm{};
    QTimer m_logTimer;
    std::array<QLineEdit *, kChannelCount> m_meter{};
    std::array<QRadioButton *, 3> m_displayOptions{};
    QButtonGroup *m_displayGroup = nullptr;
    QCheckBox *m_chkHideNegative = nullptr;
};
