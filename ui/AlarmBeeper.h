#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The sound of the alarms: a beep at once when an alarm starts to sound, then one every
// kIntervalMs until it is told that none sounds any more. The owner tells it what the alarm
// monitor says (AlarmMonitor::isSounding); it asks nobody itself.
class AlarmBeeper : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AlarmBeeper)

public:
    static constexpr int kIntervalMs = 2000;

    explicit AlarmBeeper(QObject *parent = nullptr);
    ~AlarmBeeper() override;

    // The sound itself: QApplication::beep unless replaced (a test counts instead).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    void setSounding(bool sounding);
    bool isSounding() const { return m_timer.isActive(); }

    QTimer &beepTimer() { return m_timer; }
    // One tick of beepTimer.
    void beepTimer_Timer();

private:
    std::function<void()> m_beep;
    QTimer m_timer;
};
