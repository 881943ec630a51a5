#pragma once

#include <QString>

struct Tick;

// A consumer of every tick. The engine calls take() once per tick, in the order of the
// ticks, after every stage has worked the tick out (TickStage). A sink that runs on the
// sampling thread must be cheap and never block (no disk, no network, no waiting for
// another thread); one that must is fed through a queue to a thread of its own
// (OwnThread), and may be as slow as it likes: the ticks wait for it in its queue. A sink
// that throws is counted and told once; the tick and the other sinks go on.
class TickSink
{
public:
    enum class Runs
    {
        OnSampling,
        OwnThread,
    };

    virtual ~TickSink() = default;
    // For the operator and the log: "CH1 recording", "publisher".
    virtual QString sinkName() const = 0;
    virtual Runs runs() const { return Runs::OnSampling; }
    virtual void take(const Tick &tick) = 0;
};

// Works a tick out further before any sink sees it, on the sampling thread (cheap, never
// blocks): the alarm monitor sets each channel's alarm state.
class TickStage
{
public:
    virtual ~TickStage() = default;
    virtual QString stageName() const = 0;
    virtual void work(Tick &tick) = 0;
};
