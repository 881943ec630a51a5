#pragma once

#include "core/Acquisition.h"
#include "core/AlarmMonitor.h"
#include "core/ChannelAlarmSetup.h"
#include "core/ChannelRecording.h"
#include "core/LogRotation.h"
#include "core/PublishingSetup.h"
#include "core/PublishingState.h"
#include "core/Services.h"
#include "core/Tick.h"
#include "model/Module1.h"

#include <QObject>
#include <QThread>

#include <array>
#include <memory>
#include <vector>

class LatestTick;
class PlantGate;
class PublishFeed;
class Publisher;
class SinkQueue;
class TickSink;

struct EngineOptions
{
    // The sampling on a thread of its own, and each journal, the alarm log, the publisher
    // and every sink that asks for one on a thread of their own, so that neither a busy
    // window nor a slow driver nor a stalled disk holds up another: as the program runs.
    // Without, everything runs on the caller's thread as it calls: for the few tests and
    // benchmarks that must step the ticks by hand with nothing else in between.
    bool threads = true;
    // Windows refresh once at every tick they are told of, instead of at the screen's pace:
    // for tests that tick by hand and look at once.
    bool refreshEveryTick = false;
    // The samples published are those of the runs (beginRun to its end) alone, the same
    // ticks the runs' files hold; otherwise every tick's while publishing is set up.
    bool publishRunsOnly = false;
    // A card that stops answering ends the run between the failed tick and the next.
    bool cardLossEndsRun = false;
};

// The recording engine that no window owns: the shared model, the sampling and one
// recording per channel. Each tick is read once and worked out once (Tick), then worked
// out further by the alarm monitor and taken by every sink: the recordings (log, summary,
// journal), the publisher, whatever else was added (addSink), and last the windows'
// notification (ticked); windows watch and draw at their own pace. A sink's failure
// neither stops another sink nor the sampling.
//
// Windows talk to it on their own thread only: they read the model, send commands, and are
// told the answers by signals; with threads, a command that waits for the card or the disk
// (connect, start, stop) is carried out on the engine's threads and answered later. Begin,
// end and rotation of what is recorded and published are carried out on the sampling
// thread between two ticks.
class Engine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Engine)

public:
    // The queue of a sink on a thread of its own holds this many ticks by default: some 16
    // minutes at 10 ms, before a stalled sink loses the oldest.
    static constexpr std::size_t kSinkQueueBound = 100000;

    // `services` outlives the engine.
    explicit Engine(const Services &services, EngineOptions options = {},
                    QObject *parent = nullptr);
    ~Engine() override;

    // The windows' model: settings, channels (their values as of the last tick) and the
    // parameters of parameters.ini.
    Module1 &model() { return m_model; }
    const Module1 &model() const { return m_model; }
    const Services &services() const { return m_services; }
    // Windows refresh at every tick they are told of (EngineOptions::refreshEveryTick, and
    // always without threads).
    bool refreshesEveryTick() const { return m_options.refreshEveryTick || !m_options.threads; }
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
    // The CSV form of the recordings started from now on (the services' until set) and of
    // the size rotation counts by.
    void setCsvForm(const CsvForm &form);
    const CsvForm &csvForm() const { return m_csvForm; }
    bool isSampling() const { return m_interval > 0; }

    // One sampling tick now (outside the schedule), done when it returns; its tick is in
    // the model then, and what it told this thread (ticked, appended) has been delivered.
    void sampleTimer_Timer();
    // The dead band's held values as of the last tick.
    const std::array<qint16, kChannelCount> &heldValues() const { return m_held; }

    // Every command given so far has been carried out on the engine's threads, and what
    // they told has been delivered on this thread. For tests: a window never waits.
    void settle();

    // The recordings, as the recorder windows command them: a recording started takes its
    // first sample at the next tick; one stopped takes none once this returns.
    void startRecording(int channel);
    void stopRecording(int channel);

    // A run: the recordings of `channels` and (with EngineOptions::publishRunsOnly) the
    // published samples begin with the same tick, between two ticks on the sampling thread.
    void beginRun(const std::array<bool, kChannelCount> &channels);
    // The run ends between two ticks: its recordings hand their logs over (handedOver) and
    // nothing more of it is published; with `lastTick` the sampling stops there too. Done
    // when it returns; the channels that were still in the run.
    std::array<bool, kChannelCount> endRun(bool lastTick = false);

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

    // A consumer of every tick from the next one on, kept until the engine ends. One that
    // runs on a thread of its own gets a thread and a queue of at most `queueBound` ticks
    // (SinkQueue); without threads it takes each tick at once.
    void addSink(std::shared_ptr<TickSink> sink, std::size_t queueBound = kSinkQueueBound);

    // The alarms of both channels and of the card, taken from every tick whether a window
    // is open or anything records, on the sampling thread; the log is written on a thread
    // of its own. Windows read it and command it from their thread and are told by its
    // signals (queued).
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
    // records it or not; with EngineOptions::publishRunsOnly, those of the runs) and every
    // alarm event go through an outbox in the journal folder to the broker (core/Publisher),
    // from the next tick on. A disabled setup stops publishing and keeps the outbox for
    // later; a setup with a problem() publishes nothing and says so in the state. Off until
    // the first call. With threads the publisher has a thread of its own; without, it works
    // from this thread's event loop (a test runs the loop to see messages go out).
    void setPublishing(const PublishingSetup &setup);
    // As last told by publishingChanged.
    PublishingState publishingState() const { return m_publishingState; }

signals:
    // The answer of OpenDevice: the card's address 0..3, -1 for no card (`problem` says why
    // the driver could not be reached), anything else for neither.
    void cardAnswered(qint32 result, const QString &problem);
    // Every sink has taken the tick, and the model holds its values.
    void ticked(const Tick &tick);
    // The card's driver stopped or hung: the card is disconnected (isConnected is false).
    void cardLost(const QString &reason);
    // Told right before cardLost where the lost card ended the run
    // (EngineOptions::cardLossEndsRun): the channels that were in it.
    void runEnded(const std::array<bool, kChannelCount> &channels);
    // The connection, its problem or the backlog changed (the backlog at most a few times a
    // second).
    void publishingChanged(const PublishingState &state);
    // A sink threw or fell behind: said once for each. The publisher ("publisher") tells
    // here too what its outbox lost (Publisher::trouble).
    void sinkTrouble(const QString &sink, const QString &what);
    // An alarm event (AlarmMonitor::occurred), told on this thread.
    void alarmOccurred(const AlarmEvent &event);

private:
    template <typename F> void onSampling(F &&work, bool wait = false);
    template <typename F> void onPublisher(F &&work);
    template <typename F> void toWindows(F &&work);
    SamplingSetup setup() const;
    // The channels as Home Assistant's discovery announces them, to the publisher.
    void tellDiscovery();
    void taken();
    // On the sampling thread: the run ends; the channels that were in it.
    std::array<bool, kChannelCount> endRunNow(bool lastTick);
    std::unique_ptr<QThread> newThread(const QString &name);
    QObject *probeOn(QThread *thread) const;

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
    std::unique_ptr<PublishFeed> m_feed;
    std::unique_ptr<PlantGate> m_plantGate;
    std::unique_ptr<LatestTick> m_latest;
    std::vector<std::unique_ptr<SinkQueue>> m_sinks;
    std::vector<std::unique_ptr<QThread>> m_sinkThreads;
    PublishingState m_publishingState;
    std::array<std::shared_ptr<LogRotation>, kChannelCount> m_rotations;
    bool m_connected = false;
    int m_interval = 0;
    CsvForm m_csvForm;
    std::array<qint16, kChannelCount> m_held{};
    // The sampling thread's: the channels of the run that is on.
    std::array<bool, kChannelCount> m_run{};
    // This thread's: the channels a run has taken since the start.
    std::array<bool, kChannelCount> m_runTook{};
    // One object on each thread the engine made, for settle() and the end.
    std::vector<std::unique_ptr<QObject>> m_probes;
    std::unique_ptr<QObject> m_samplingProbe;
};

// What start-up does to the shared objects (Engine::startUp without the sampling).
void startUpModel(Module1 &model, const Services &services);
