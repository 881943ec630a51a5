/*
 * Collapses a burst of refresh requests into one call through a single-shot timer; in paced mode
 * the running timer is the only record that a refresh is due.
 */
#include "ui/FramePacer.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

FramePacer::FramePacer(std::function<void()> refresh, QObject *parent)
    : QObject(parent), m_refresh(std::move(refresh))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_refresh(); });
}

int FramePacer::frameMs()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double hz = screen ? screen->refreshRate() : 60;
    // A rate of 1 Hz or less counts as 60; 144 Hz gives 7 ms, raised to 8.
    return std::clamp(int(std::lround(1000 / (hz > 1 ? hz : 60))), 8, 40);
}

void FramePacer::request()
{
    if (m_immediate) {
        m_refresh();
        return;
    }
    // A running timer is left alone, since restarting it would put the refresh off for as long as
    // requests keep coming.
    if (!m_timer.isActive())
        m_timer.start(m_frames * frameMs());
}

void FramePacer::flush()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_refresh();
}
