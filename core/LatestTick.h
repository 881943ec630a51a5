#pragma once

#include "core/Tick.h"
#include "core/TickSink.h"

#include <QMutex>

#include <functional>

// The windows' sink: keeps the latest tick, and tells `told` once until it is taken, so an
// observer on another thread is told once per look, however many ticks came meanwhile.
class LatestTick : public TickSink
{
public:
    explicit LatestTick(std::function<void()> told) : m_told(std::move(told)) {}

    QString sinkName() const override { return QStringLiteral("windows"); }
    void take(const Tick &tick) override;
    // The latest tick; the next one is told again.
    Tick takeLatest();

private:
    std::function<void()> m_told;
    QMutex m_mutex;
    Tick m_latest;
    bool m_waiting = false;
};
