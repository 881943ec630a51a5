#pragma once

#include "core/ChannelSampler.h"
#include "core/LoopHealth.h"
#include "core/Services.h"
#include "core/Tick.h"
#include "core/TickSchedule.h"
#include "model/Module1.h"
#include "model/channel.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QTimer;
class TickSink;
class TickStage;

// What the sampling works with, copied from the shared model whenever it changes: the
// channels' parameters (and, while simulating, the values the simulator set), which are
// active, the dead band and each channel's signal health.
struct SamplingSetup
{
    std::array<std::optional<channel>, kChannelCount> channels;
    std::array<bool, kChannelCount> active{true, true};
    qint16 stableTolerance = 0;
    std::array<LoopHealth, kChannelCount> health{};
};

// The sampling of the card: the connection, the dead band of each channel and the tick
// schedule (TickSchedule). Each tick reads both inputs (when connected and not simulating),
// applies the dead band and works the reading out once into a Tick, which every stage
// works out further and every sink then takes, in the order they were added. It knows no
// consumer but through TickStage and TickSink. It lives on the thread it was moved to and
// must be called there (commands from other threads come as queued calls, so each runs
// between two ticks); it asks the operator nothing.
class Acquisition : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Acquisition)

public:
    explicit Acquisition(const Services &services, QObject *parent = nullptr);
    ~Acquisition() override;

    // OpenDevice(0). 0..3: the card answered at that address and is connected from now on;
    // -1: no card (disconnected); anything else changes nothing.
    qint32 connectCard();
    // CloseDevice; false when there was no connection to close.
    bool disconnectCard();
    bool isConnected() const { return m_connected; }
    QString cardProblem() const;

    // While simulating, the card is not read and the channels keep the setup's values.
    void setSimulating(bool simulating) { m_simulating = simulating; }
    bool isSimulating() const { return m_simulating; }

    void setSetup(const SamplingSetup &setup);
    void setHealth(int channel, const LoopHealth &health);
    // The ticks' interval in ms: the schedule starts anew with a tick an interval from now;
    // 0 stops it.
    void setInterval(int milliseconds);
    // The value the simulator set for a channel.
    void setSimulatedValue(int channel, qint16 value);

    // One sampling tick now, outside the schedule.
    void sampleTimer_Timer();

    // From the next tick on; neither is owned, and each outlives the acquisition or is
    // removed first.
    void addStage(TickStage *stage);
    void addSink(TickSink *sink);
    void removeSink(TickSink *sink);

    bool isTicking() const { return m_schedule.isRunning(); }
    int interval() const { return m_schedule.interval(); }
    qint64 ticksTaken() const { return m_ticks; }

    // The longest a reading may take at an interval before the card counts as lost: three
    // intervals, and never less than 100 ms.
    static int readBoundFor(int intervalMs);

signals:
    // The driver stopped or hung: the tick was not taken and the card is disconnected. Told
    // on the sampling thread before any later tick is taken.
    void cardLost(const QString &reason);
    // A stage or sink threw: said once for each, with what it said; it goes on being
    // called.
    void sinkTrouble(const QString &sink, const QString &what);

private:
    struct Sink
    {
        TickSink *sink = nullptr;
        qint64 failures = 0;
    };
    struct Stage
    {
        TickStage *stage = nullptr;
        qint64 failures = 0;
    };

    void scheduled();
    void arm();
    void tick(qint64 missedBefore);
    bool readCard();
    qint64 steadyNow() const;
    template <typename Call, typename Name>
    void guarded(qint64 &failures, Call &&call, Name &&name);

    const Services &m_services;
    SamplingSetup m_setup;
    std::array<ChannelSampler, kChannelCount> m_samplers;
    std::vector<Stage> m_stages;
    std::vector<Sink> m_sinks;
    TickSchedule m_schedule;
    QTimer *m_timer = nullptr;
    std::function<qint64()> m_clock;
    bool m_connected = false;
    bool m_simulating = false;
    qint64 m_ticks = 0;
    qint64 m_pendingMissed = 0; // ticks lost to a failed reading, told with the next one
    std::array<qint16, kChannelCount> m_lastValues{};
};
