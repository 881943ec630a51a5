/*
 * Turns a sounding state into a repeating beep; the running timer is itself that state, and both
 * setSounding and the timeout end in beepTimer_Timer.
 */
#include "ui/AlarmBeeper.h"

#include <QApplication>

AlarmBeeper::AlarmBeeper(QObject *parent) : QObject(parent), m_beep([] { QApplication::beep(); })
{
    m_timer.setObjectName(QStringLiteral("beepTimer"));
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { beepTimer_Timer(); });
}

AlarmBeeper::~AlarmBeeper() = default;

void AlarmBeeper::setSounding(bool sounding)
{
    // A repeated true must not get through, or every update would beep and restart the interval.
    if (sounding == m_timer.isActive())
        return;
    if (!sounding) {
        m_timer.stop();
        return;
    }
    // The first beep with the alarm, not two seconds after it.
    m_timer.start();
    beepTimer_Timer();
}

void AlarmBeeper::beepTimer_Timer()
{
    if (m_beep)
        m_beep();
}
