#pragma once

#include "core/Acquisition.h"
#include "core/AlarmMonitor.h"
#include "core/ChannelAlarmSetup.h"
#include "core/ChannelRecording.h"
#include "core/LogRotation.h"
#include "core/PublishingSetup.h"
#include "core/PublishingState.h"
#include "core/Services.h"
#include "model/Module1.h"

#include <QObject>
#include <QThread>

#include <array>
#include <memory>

struct EngineOptions
{
    // The sampling on a thread of its own and each journal on one of its own, so that
    // neither a busy window nor a slow driver nor a stalled disk holds up another. Without,
    // everything runs on the caller's thread as it calls (tests drive the ticks by hand).
    bool threads = false;
};

// The recording engine that no window owns: the shared model, the sampling and one
// recording per channel. Each tick goes card -> acquisition -> every recording (log,
// summary, journal), then to whoever watches (ticked); windows watch and draw at their own
// pace. A recording's failure neither stops the other recording nor the sampling.
//
// Windows talk to it on their own thread only: they read the model, send commands, and are
// told the answers by signals; with threads, a command that waits for the card or the disk
// (connect, start, stop) is carried out on the engine's threads and answered later.
class Publisher;

class Engine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Engine)

public:
    // `services` outlives the engine.
    explicit Engine(const Services &services, EngineOptions options = {},
                    QObject *parent = nullptr);
    ~Engine() override;

    // The windows' model: settings, channels (their values as of the last tick) and the
    // parameters of parameters.ini.
    Module1 &model() { return m_model; }
    const Module1 &model() const { return m_model; }
    const Services &services() const { return m_services; }
    // Ticks come from the engine's own threads (and windows need not keep up with each).
    bool runsThreads() const { return m_options.threads; }
    ChannelRecording &recording(int channel) { return *m_recordings.at(std::size_t(channel)); }
    const ChannelRecording &recording(int channel) const
    {
        return *m_recordings.at(std::size_t(channel));
    }

    // The shared objects as the program starts: the settings' interval from the store, both
    // channels active, parameters.ini, both channels loaded from the store (defaults where
    // nothing is stored); then the sampling takes them up and ticks at that interval.
    void startUp();
    // The model's channels or dead band changed: the sampling takes them up.
    void channelsChanged();

    // The card. connectCard answers with cardAnswered; isConnected follows the answers.
    void connectCard();
    // False when there was no connection to close.
    bool disconnectCard();
    bool isConnected() const { return m_connected; }

    // While simulating, the card is not read: the channels take the simulator's values.
    void setSimulating(bool simulating);
    void simulate(int channel, qint16 value);

    // The sampling ticks at the settings' interval from now on (0: no ticks), or at
    // `milliseconds`.
    void programTimer();
    void programTimer(int milliseconds);
    int interval() const { return m_interval; }
    bool isSampling() const { return m_interval > 0; }

    // One sampling tick now (outside the schedule), done when it returns; its reading is
    // in the model then.
    void sampleTimer_Timer();
    // The dead band's held values as of the last tick.
    const std::array<qint16, kChannelCount> &heldValues() const { return m_held; }

    // The recordings, as the recorder windows command them.
    void startRecording(int channel);
    void stopRecording(int channel);

    // From the next tick on, each recording's log is handed over (ChannelRecording::
    // handedOver) and begun anew as `rule` says, between two ticks.
    void setRotation(const RotationRule &rule);
    // Bytes of the lines of a channel's running log as its file will hold them, counted
    // while a rotation is set (0 before); from any thread.
    qint64 logBytes(int channel) const;
    // The recording stops between two ticks and hands its log over (handedOver), instead
    // of keeping it as stopRecording does. Done when it returns; its journal's part comes
    // later with the hand-over.
    void stopAndHandOver(int channel);
    // The same for the channels given, between the same two ticks; with `lastPublished`
    // no new sample is published from that tick on, so what the plant receives is what
    // the files hold.
    void stopAndHandOver(const std::array<bool, kChannelCount> &channels, bool lastPublished);

    // The alarms of both channels and of the card, taken from every tick's sample whether a
    // window is open or anything records, on the sampling thread; the log is written on a
    // thread of its own. Windows read it and command it from their thread and are told by
    // its signals (queued).
    AlarmMonitor &alarms() { return *m_alarms; }
    const AlarmMonitor &alarms() const { return *m_alarms; }
    // What is watched on a channel: from the store at startUp, else as last set.
    const ChannelAlarmSetup &alarmSetup(int channel) const
    {
        return m_alarmSetups.at(std::size_t(channel));
    }
    // Watched from the next tick on and stored. Empty when done; else why not (the setup's
    // problem: nothing changes), or that the store could not be written (it is watched all
    // the same until the program ends).
    QString setAlarmSetup(int channel, const ChannelAlarmSetup &setup);

    // Publishing over MQTT: every tick's sample of each active channel (whether anything
    // records it or not) and every alarm event go through an outbox in the journal folder to
    // the broker (core/Publisher). Applies at once; a disabled setup stops publishing and
    // keeps the outbox for later; a setup with a problem() publishes nothing and says so in
    // the state. Off until the first call. With threads the publisher has a thread of its
    // own; without, it works from this thread's event loop (a test runs the loop to see
    // messages go out).
    void setPublishing(const PublishingSetup &setup);
    // As last told by publishingChanged.
    PublishingState publishingState() const { return m_publishingState; }

signals:
    // The answer of OpenDevice: the card's address 0..3, -1 for no card (`problem` says why
    // the driver could not be reached), anything else for neither.
    void cardAnswered(qint32 result, const QString &problem);
    // Every recording has taken the tick, and the model holds its values.
    void ticked(const Reading &reading);
    // The card's driver stopped or hung: the card is disconnected (isConnected is false).
    void cardLost(const QString &reason);
    // The connection, its problem or the backlog changed (the backlog at most a few times a
    // second).
    void publishingChanged(const PublishingState &state);

private:
    template <typename F> void onSampling(F &&work, bool wait = false);
    template <typename F> void onPublisher(F &&work);
    SamplingSetup setup() const;
    void taken();

    const Services &m_services;
    EngineOptions m_options;
    Module1 m_model;
    QThread m_samplingThread;
    std::array<std::unique_ptr<QThread>, kChannelCount> m_journalThreads;
    std::array<std::unique_ptr<ChannelRecording>, kChannelCount> m_recordings;
    Acquisition *m_acquisition = nullptr; // lives on the sampling thread when threaded
    std::unique_ptr<QThread> m_alarmLogThread;
    AlarmMonitor *m_alarms = nullptr; // lives on the sampling thread when threaded
    std::array<ChannelAlarmSetup, kChannelCount> m_alarmSetups;
    std::unique_ptr<QThread> m_publisherThread;
    Publisher *m_publisher = nullptr; // lives on the publisher thread when threaded
    PublishingState m_publishingState;
    std::array<std::shared_ptr<LogRotation>, kChannelCount> m_rotations;
    bool m_connected = false;
    int m_interval = 0;
    std::array<qint16, kChannelCount> m_held{};
};

// What start-up does to the shared objects (Engine::startUp without the sampling).
void startUpModel(Module1 &model, const Services &services);
