#pragma once

#include "core/Services.h"
#include "core/TickSchedule.h"
#include "model/Module1.h"
#include "model/channel.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AlarmMonitor;
class ChannelRecording;
class Publisher;
class LogRotation;
class QTimer;

// What one sampling tick read: the wall clock at the moment of reading and each channel's
// A/D value after the tick (dead band applied; the simulator's value while it drives the
// channels), and how many ticks before it were due but could not be taken.
struct Reading
{
    QDateTime time;
    std::array<qint16, kChannelCount> values{};
    qint64 missedBefore = 0;
    // The dead band's held values after the tick.
    std::array<qint16, kChannelCount> held{};
};
Q_DECLARE_METATYPE(Reading)

// What the sampling works with, copied from the shared model whenever it changes: the
// channels' parameters (and, while simulating, the values the simulator set) and the dead
// band.
struct SamplingSetup
{
    std::array<std::optional<channel>, kChannelCount> channels;
    // Which channels the settings have active (published; the others are not).
    std::array<bool, kChannelCount> active{true, true};
    qint16 stableTolerance = 0;
};

// The sampling of the card: the connection, the dead band of each channel and the tick
// schedule (TickSchedule). Each tick reads both inputs (when connected and not simulating),
// applies the dead band, hands every recording its sample of the same reading, and tells
// its observers what it read and when (sampled). It lives on the thread it was moved to and
// must be called there; it asks the operator nothing.
class Acquisition : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Acquisition)

public:
    Acquisition(const Services &services, std::array<ChannelRecording *, kChannelCount> recordings,
                QObject *parent = nullptr);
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

    void setSetup(const SamplingSetup &setup) { m_setup = setup; }
    // The ticks' interval in ms: the schedule starts anew with a tick at once; 0 stops it.
    void setInterval(int milliseconds);
    // The value the simulator set for a channel.
    void setSimulatedValue(int channel, qint16 value);

    // One sampling tick now, outside the schedule.
    void sampleTimer_Timer();

    // Each recording's log is handed over and begun anew as its rotation says, right before
    // the sample that begins the next log; null: never.
    void setRotation(int channel, std::shared_ptr<LogRotation> rotation);

    // Takes every tick's sample too, on this thread; null: none.
    void setAlarmMonitor(AlarmMonitor *monitor) { m_alarms = monitor; }
    // Is handed every tick's sample of each active channel, without waiting; null: none.
    void setPublisher(Publisher *publisher) { m_publisher = publisher; }

    bool isTicking() const { return m_schedule.isRunning(); }
    int interval() const { return m_schedule.interval(); }

    // The longest a reading may take at an interval before the card counts as lost: three
    // intervals, and never less than 100 ms.
    static int readBoundFor(int intervalMs);

    // The reading of the latest tick; the next tick is said again (sampled) once it is taken.
    Reading takeLatest();

signals:
    // A tick was read: said once until takeLatest(), so an observer on another thread is
    // told once per look, however many ticks came meanwhile.
    void sampled();
    // The driver stopped or hung (the tick was not taken): the card is disconnected.
    void cardLost(const QString &reason);

private:
    void scheduled();
    void arm();
    void tick(qint64 missedBefore);
    void publish(const QDateTime &time);
    bool readCard();
    qint64 steadyNow() const;

    const Services &m_services;
    std::array<ChannelRecording *, kChannelCount> m_recordings;
    AlarmMonitor *m_alarms = nullptr;
    Publisher *m_publisher = nullptr;
    std::array<std::shared_ptr<LogRotation>, kChannelCount> m_rotations;
    SamplingSetup m_setup;
    TickSchedule m_schedule;
    QTimer *m_timer = nullptr;
    std::function<qint64()> m_clock;
    bool m_connected = false;
    bool m_simulating = false;
    qint64 m_pendingMissed = 0; // ticks lost to a failed reading, told with the next one
    QMutex m_latestMutex;
    Reading m_latest;
    bool m_told = false;
    std::array<qint16, kChannelCount> m_lastValues{};
};
