/*
 * Joins the card's sampling, the recordings, the alarms, the publisher and added sinks to one
 * model, and carries work between their threads. Commands start on the windows' thread and go out
 * through onSampling() and onPublisher() with copies of what they need; answers come back through
 * toWindows(), where the model is updated and the signals are emitted. Without m_options.threads
 * the same work runs on the spot. m_run and the plant gate belong to the sampling thread,
 * m_connected, m_interval and m_runTook to the windows' thread, so none of them has a lock.
 * startUp() has to fill the model before ticks are wanted.
 */
#include "core/Engine.h"

#include "core/LatestTick.h"
#include "core/PublishFeed.h"
#include "core/Publisher.h"
#include "core/SinkQueue.h"
#include "core/ThreadHandOff.h"
#include "core/TickSink.h"
#include "model/Settings.h"

#include <QCoreApplication>

// Marks the samples the plant is given (ChannelSample::forPlant): with runs only, those of
// the channels in a run. Switched between two ticks, as the run's files are.
class PlantGate : public TickStage
{
public:
    explicit PlantGate(bool always) : m_always(always) {}
    QString stageName() const override { return QStringLiteral("plant gate"); }
    void work(Tick &tick) override
    {
        // The tick's own mark is true when at least one channel's is, so it starts false and
        // gathers them: marks {false, true} give true.
        tick.forPlant = false;
        for (std::size_t i = 0; i < tick.channels.size(); ++i) {
            tick.channels[i].forPlant = m_always || m_open[i];
            tick.forPlant = tick.forPlant || tick.channels[i].forPlant;
        }
    }
    void setOpen(std::size_t channel, bool open) { m_open.at(channel) = open; }

private:
    bool m_always;
    // Read by work() and written by setOpen() without a lock, which holds because the engine calls
    // setOpen() only in work done on the sampling thread.
    std::array<bool, kChannelCount> m_open{};
};

Engine::Engine(const Services &services, EngineOptions options, QObject *parent)
    : QObject(parent), m_services(services), m_options(options)
{
    m_csvForm = m_services.csvForm;
    m_samplingThread.setObjectName(QStringLiteral("sampling"));
    for (qint16 i = 0; i < kChannelCount; ++i) {
        auto &thread = m_journalThreads[std::size_t(i)];
        if (m_options.threads)
            thread = newThread(QStringLiteral("journal %1").arg(i + 1));
        m_recordings[std::size_t(i)] =
            std::make_unique<ChannelRecording>(i, m_services, thread.get());
    }
    // Made without a parent, like the monitor and the publisher, because Qt does not move an
    // object that has a parent to another thread. The destructor deletes all three by hand.
    m_acquisition = new Acquisition(m_services);
    if (m_options.threads)
        m_alarmLogThread = newThread(QStringLiteral("alarm log"));
    m_alarms = new AlarmMonitor(m_services, m_alarmLogThread.get());
    if (m_options.threads)
        m_publisherThread = newThread(QStringLiteral("publisher"));
    m_publisher = new Publisher(m_services);
    m_feed = std::make_unique<PublishFeed>(*m_publisher, !m_options.publishRunsOnly);
    m_plantGate = std::make_unique<PlantGate>(!m_options.publishRunsOnly);
    // The notice carries no tick: taken() fetches the newest one itself once the windows' thread
    // gets to it.
    m_latest = std::make_unique<LatestTick>([this] { toWindows([this] { taken(); }); });

    // The order each tick goes: the alarms first (their state goes into the tick), then the
    // recordings, the publisher and last the windows.
    m_acquisition->addStage(m_alarms);
    // A stage and not a sink, since it writes into the tick, and its marks must be there when the
    // sinks get it.
    m_acquisition->addStage(m_plantGate.get());
    for (auto &recording : m_recordings)
        m_acquisition->addSink(recording.get());
    m_acquisition->addSink(m_feed.get());
    m_acquisition->addSink(m_latest.get());

    // The events come on the sampling thread, where the feed lives.
    connect(
        m_alarms, &AlarmMonitor::occurred, m_alarms,
        [this](const AlarmEvent &event) {
            m_feed->take(event);
            toWindows([this, event] { emit alarmOccurred(event); });
        },
        Qt::DirectConnection);
    // The direct connection runs this lambda on the thread that emits, so it must not touch
    // m_publishingState itself; a copy of the state goes to the windows' thread, which writes it
    // there.
    connect(
        m_publisher, &Publisher::stateChanged, m_publisher,
        [this](const PublishingState &state) {
            toWindows([this, state] {
                m_publishingState = state;
                emit publishingChanged(state);
            });
        },
        Qt::DirectConnection);
    connect(
        m_publisher, &Publisher::trouble, m_publisher,
        [this](const QString &what) {
            toWindows([this, what] { emit sinkTrouble(QStringLiteral("publisher"), what); });
        },
        Qt::DirectConnection);
    if (m_options.threads) {
        m_publisher->moveToThread(m_publisherThread.get());
    }
    // A lost card, on the sampling thread before any later tick: the monitor raises its
    // alarm, the run ends where it should, and then the windows are told.
    connect(m_acquisition, &Acquisition::cardLost, m_alarms, &AlarmMonitor::cardLost,
            Qt::DirectConnection);
    // Qt calls directly connected slots in the order they were connected, so this connection has
    // to stay behind the monitor's for the alarm to be raised while the run is still open.
    connect(
        m_acquisition, &Acquisition::cardLost, m_acquisition,
        [this](const QString &reason) {
            // Worked out before endRunNow() below, which clears m_run. Without cardLossEndsRun the
            // loop does not start, every entry stays false and the windows hear only of the lost
            // card.
            std::array<bool, kChannelCount> ended{};
            for (int i = 0; i < kChannelCount && m_options.cardLossEndsRun; ++i)
                ended[std::size_t(i)] =
                    m_run[std::size_t(i)] && m_recordings[std::size_t(i)]->isRecording();
            // Told before the hand-overs, which whoever waits for them counts.
            toWindows([this, ended, reason] {
                m_connected = false;
                bool any = false;
                for (int i = 0; i < kChannelCount; ++i) {
                    if (!ended[std::size_t(i)])
                        continue;
                    any = true;
                    if (channel *ch = m_model.channels[std::size_t(i)].get())
                        ch->setIsRecording(false);
                }
                if (any)
                    emit runEnded(ended);
                emit cardLost(reason);
            });
            // False leaves the sampling interval as it is. The returned array is not needed, as
            // `ended` was taken above.
            if (m_options.cardLossEndsRun)
                endRunNow(false);
        },
        Qt::DirectConnection);
    connect(
        m_acquisition, &Acquisition::sinkTrouble, m_acquisition,
        [this](const QString &sink, const QString &what) {
            toWindows([this, sink, what] { emit sinkTrouble(sink, what); });
        },
        Qt::DirectConnection);
    if (m_options.threads) {
        m_acquisition->moveToThread(&m_samplingThread);
        m_alarms->moveToThread(&m_samplingThread);
        // The destructor needs a target on the sampling thread that outlives m_acquisition, which
        // is deleted there. This probe is kept apart from m_probes; settle() reaches the sampling
        // thread through onSampling() instead.
        m_samplingProbe = std::make_unique<QObject>();
        m_samplingProbe->moveToThread(&m_samplingThread);
        m_samplingThread.start(QThread::TimeCriticalPriority);
    }
}

Engine::~Engine()
{
    if (m_options.threads) {
        // Each thread's objects go on that thread, and all it did comes before what follows
        // here: the last tick, then the sinks' queues, the publisher's outbox, the alarm log.
        runThere(
            m_samplingProbe.get(),
            [this] {
                delete m_acquisition;
                delete m_alarms; // hands its last lines to the log as it goes
            },
            true);
        m_samplingThread.quit();
        m_samplingThread.wait();
        // Only now, as the acquisition held plain pointers to these queues. The queues go before
        // their threads are stopped, so that a thread is still running while its queue is taken
        // down.
        m_sinks.clear();
        for (auto &thread : m_sinkThreads) {
            thread->quit();
            thread->wait();
        }
        // Sent to the probe and not to the publisher, which cannot be the target of the work that
        // deletes it.
        runThere(
            probeOn(m_publisherThread.get()), [this] { delete m_publisher; }, true);
        m_publisherThread->quit();
        m_publisherThread->wait();
        m_alarmLogThread->quit();
        m_alarmLogThread->wait();
    } else {
        delete m_acquisition;
        delete m_alarms;
        m_sinks.clear();
        delete m_publisher;
    }
    // These three were known to the acquisition by plain pointer, so they may go only after it has
    // been deleted.
    m_feed.reset();
    m_plantGate.reset();
    m_latest.reset();
    // The recordings were given their journal threads as plain pointers and so go before those
    // threads are stopped.
    for (auto &recording : m_recordings)
        recording.reset();
    for (auto &thread : m_journalThreads) {
        if (thread) {
            thread->quit();
            thread->wait();
        }
    }
    // Left until their threads have ended, when no event loop can still be working on them.
    m_probes.clear();
    m_samplingProbe.reset();
}

QObject *Engine::probeOn(QThread *thread) const
{
    // Found by the thread the probe lives on; a thread not made by newThread() gives nullptr. The
    // probe stays owned by m_probes.
    for (const auto &probe : m_probes) {
        if (probe->thread() == thread)
            return probe.get();
    }
    return nullptr;
}

std::unique_ptr<QThread> Engine::newThread(const QString &name)
{
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(name);
    thread->start();
    // The probe gives the thread an object to which work can be sent, and being listed in m_probes
    // makes settle() wait for this thread too.
    m_probes.push_back(std::make_unique<QObject>());
    m_probes.back()->moveToThread(thread.get());
    return thread;
}

// On the sampling thread, in the order given, between two ticks; at once where there is
// none.
template <typename F> void Engine::onSampling(F &&work, bool wait)
{
    // `wait` plays no part here, since the work is done by the time this returns. With threads and
    // no wait, the work must hold copies and no references to the caller's locals.
    if (!m_options.threads)
        work();
    else
        runThere(m_acquisition, std::forward<F>(work), wait);
}

template <typename F> void Engine::onPublisher(F &&work)
{
    if (!m_options.threads)
        work();
    else
        runThere(m_publisher, std::forward<F>(work));
}

// On the windows' thread (this engine's), queued; at once without threads.
template <typename F> void Engine::toWindows(F &&work)
{
    if (!m_options.threads)
        work();
    else
        runThere(this, std::forward<F>(work));
}

void startUpModel(Module1 &model, const Services &services)
{
    model.settings = Settings();
    model.settings.setInterval(readStoredInterval(*services.store, services.locale));
    for (qint16 index = 0; index < kChannelCount; ++index)
        model.settings.activateChannel(index);
    model.loadParameters(services.programFolder, services.parametersFallback, services.locale);
    for (qint16 index = 0; index < kChannelCount; ++index) {
        auto &ch = model.channels[std::size_t(index)];
        // Replaces the channel object of an earlier call, so pointers taken from the model before
        // this are no longer valid.
        ch = std::make_unique<channel>();
        ch->loadObject(index, *services.store, services.locale);
    }
}

void Engine::startUp()
{
    startUpModel(m_model, m_services);
    // Read before anything is sent out, because both the monitor's start and setup(), called by
    // channelsChanged(), use these. The interval goes last, so the acquisition has its channels
    // before its timer is set.
    for (qint16 index = 0; index < kChannelCount; ++index)
        m_alarmSetups[std::size_t(index)] =
            readAlarmSetup(*m_services.store, index, m_services.locale);
    onSampling([m = m_alarms, setups = m_alarmSetups] { m->start(setups); });
    onPublisher([p = m_publisher] { p->open(); });
    channelsChanged();
    programTimer();
}

void Engine::programTimer()
{
    programTimer(m_model.settings.getInterval());
}

void Engine::programTimer(int milliseconds)
{
    // A negative interval counts as 0: -5 is sent as 0, 1000 as 1000. Zero is also what
    // endRunNow() sets after a last tick.
    m_interval = milliseconds > 0 ? milliseconds : 0;
    onSampling([a = m_acquisition, ms = m_interval] { a->setInterval(ms); });
}

SamplingSetup Engine::setup() const
{
    // Built by value on the windows' thread, so the sampling works on its own copy while the model
    // goes on changing. A channel missing from the model leaves its entry as SamplingSetup makes
    // it.
    SamplingSetup s;
    for (int index = 0; index < kChannelCount; ++index) {
        if (const channel *ch = m_model.channels[std::size_t(index)].get())
            s.channels[std::size_t(index)] = *ch;
        s.health[std::size_t(index)] = m_alarmSetups[std::size_t(index)].health;
    }
    for (qint16 index = 0; index < kChannelCount; ++index)
        s.active[std::size_t(index)] = m_model.settings.getChannelStatus(index);
    s.stableTolerance = m_model.stableTolerance;
    return s;
}

void Engine::channelsChanged()
{
    // The capture calls setup() here, on the calling thread, and not when the work runs; the model
    // is therefore never read from the sampling thread.
    onSampling([a = m_acquisition, s = setup()] { a->setSetup(s); });
    tellDiscovery();
}

void Engine::tellDiscovery()
{
    // Where only the runs are published, a channel is announced once a run has taken it:
    // one the logger does not record never sends a sample.
    std::array<DiscoveryChannel, kChannelCount> discovered;
    for (qint16 index = 0; index < kChannelCount; ++index) {
        const channel *ch = m_model.channels[std::size_t(index)].get();
        // With runs only and m_runTook {false, true}, just the second channel can be announced.
        // Ending a run does not clear m_runTook, so the channel stays announced between runs.
        const bool taken = !m_options.publishRunsOnly || m_runTook[std::size_t(index)];
        discovered[std::size_t(index)] = {ch && taken && m_model.settings.getChannelStatus(index),
                                          ch ? ch->getUnit() : QString()};
    }
    onPublisher([p = m_publisher, discovered] { p->setChannels(discovered); });
}

void Engine::connectCard()
{
    onSampling([this, a = m_acquisition, alarms = m_alarms] {
        // 0 to 3 count as a card found and -1 as none, with the reason asked for at once on the
        // same thread. Another result leaves m_connected as it was, but is still passed on with
        // cardAnswered.
        const qint32 result = a->connectCard();
        if (result >= 0 && result <= 3)
            alarms->cardFound();
        const QString problem = result == -1 ? a->cardProblem() : QString();
        toWindows([this, result, problem] {
            if (result == -1)
                m_connected = false;
            else if (result >= 0 && result <= 3)
                m_connected = true;
            emit cardAnswered(result, problem);
        });
    });
}

bool Engine::disconnectCard()
{
    if (!m_connected)
        return false;
    // Cleared here without waiting for the sampling thread, so a second call straight after
    // returns false and sends nothing.
    m_connected = false;
    onSampling([a = m_acquisition] { a->disconnectCard(); });
    return true;
}

void Engine::setSimulating(bool simulating)
{
    // The values the simulator set go with it, so its first tick shows them.
    onSampling([a = m_acquisition, simulating, s = setup()] {
        if (simulating)
            a->setSetup(s);
        a->setSimulating(simulating);
    });
}

void Engine::simulate(int channel, qint16 value)
{
    // The model takes the value at once, ahead of the tick that will bring it back. The index is
    // not checked and must be below kChannelCount.
    if (auto &ch = m_model.channels[std::size_t(channel)])
        ch->setValue(value);
    onSampling([a = m_acquisition, channel, value] { a->setSimulatedValue(channel, value); });
}

void Engine::sampleTimer_Timer()
{
    // A tick by hand takes the model as it is now.
    onSampling(
        [a = m_acquisition, s = setup()] {
            a->setSetup(s);
            a->sampleTimer_Timer();
        },
        true);
    // What the tick told (its reading into the model, the windows' notices) is delivered
    // before this returns.
    if (m_options.threads)
        QCoreApplication::sendPostedEvents();
}

void Engine::settle()
{
    if (!m_options.threads) {
        QCoreApplication::sendPostedEvents();
        return;
    }
    // The sampling first: what its commands handed on is queued behind them elsewhere.
    // Twice round, for what another thread hands back to the sampling (the alarm log's
    // failure) and the sampling then tells.
    for (int round = 0; round < 2; ++round) {
        // Empty work that is waited for acts as a barrier: it returns once what was queued earlier
        // on that thread has run.
        onSampling([] {}, true);
        for (auto &probe : m_probes)
            runThere(
                probe.get(), [] {}, true);
    }
    QCoreApplication::sendPostedEvents();
}

void Engine::setCsvForm(const CsvForm &form)
{
    // Kept as well for setRotation(), which hands it to the rotations it makes; those made earlier
    // are not touched here.
    m_csvForm = form;
    for (int index = 0; index < kChannelCount; ++index)
        recording(index).setNextCsvForm(form);
}

// Records outside a run: neither m_run nor the plant gate is set, so endRun() and a lost card do
// not end a recording started only here.
void Engine::startRecording(int index)
{
    channel *ch = m_model.channels[std::size_t(index)].get();
    if (!ch)
        return;
    ch->setIsRecording(true);
    ChannelRecording &r = recording(index);
    r.start(*ch, m_services.now());
    // The number of this start is read now and travels with the work, so begin() is told which
    // start it belongs to even if another follows before it runs.
    onSampling([r = &r, start = r.starts()] { r->begin(start); });
}

void Engine::stopRecording(int index)
{
    if (channel *ch = m_model.channels[std::size_t(index)].get())
        ch->setIsRecording(false);
    // Called directly on this thread and not waited for, unlike stopAndHandOver(), which sends the
    // hand-over to the sampling thread.
    recording(index).stop();
}

void Engine::beginRun(const std::array<bool, kChannelCount> &channels)
{
    // Zero means not in this run: a channel not asked for, or missing from the model, keeps it and
    // is skipped below. starts() therefore has to be above zero after start().
    std::array<quint64, kChannelCount> starts{};
    for (int index = 0; index < kChannelCount; ++index) {
        channel *ch = m_model.channels[std::size_t(index)].get();
        if (!channels[std::size_t(index)] || !ch)
            continue;
        ch->setIsRecording(true);
        m_runTook[std::size_t(index)] = true;
        ChannelRecording &r = recording(index);
        r.start(*ch, m_services.now());
        starts[std::size_t(index)] = r.starts();
    }
    // Every part of the run takes the same first tick.
    onSampling([this, starts] {
        for (int index = 0; index < kChannelCount; ++index) {
            if (!starts[std::size_t(index)])
                continue;
            m_recordings[std::size_t(index)]->begin(starts[std::size_t(index)]);
            m_run[std::size_t(index)] = true;
            m_plantGate->setOpen(std::size_t(index), true);
        }
        if (m_options.publishRunsOnly)
            m_feed->setSamples(true);
    });
    // Comes after m_runTook is set, which is what lets the run's channels be announced; otherwise
    // the announcement does not depend on runs.
    if (m_options.publishRunsOnly)
        tellDiscovery();
}

std::array<bool, kChannelCount> Engine::endRunNow(bool lastTick)
{
    std::array<bool, kChannelCount> ended{};
    // Taken once, so all channels of the run are handed over with the same time.
    const QDateTime now = m_services.now();
    for (int index = 0; index < kChannelCount; ++index) {
        // Reads and clears the mark in one go, so a second end does nothing: after a lost card has
        // ended the run, endRun() returns all false.
        if (!std::exchange(m_run[std::size_t(index)], false))
            continue;
        m_plantGate->setOpen(std::size_t(index), false);
        ChannelRecording &r = *m_recordings[std::size_t(index)];
        // Asked before the hand-over. A recording that had already stopped by itself is reported
        // as false, yet is still handed over.
        ended[std::size_t(index)] = r.isRecording();
        r.handOver(false, now);
    }
    if (m_options.publishRunsOnly)
        m_feed->setSamples(false);
    // In the same piece of work as the hand-over, so no timer tick can fall between the two.
    if (lastTick)
        m_acquisition->setInterval(0);
    return ended;
}

std::array<bool, kChannelCount> Engine::endRun(bool lastTick)
{
    std::array<bool, kChannelCount> ended{};
    // The lambda writes into this function's local array, so the wait is required; without it the
    // array could be gone when the work runs.
    onSampling([this, &ended, lastTick] { ended = endRunNow(lastTick); }, true);
    for (int index = 0; index < kChannelCount; ++index) {
        if (!ended[std::size_t(index)])
            continue;
        if (channel *ch = m_model.channels[std::size_t(index)].get())
            ch->setIsRecording(false);
    }
    // endRunNow() changed only the acquisition's interval; the windows' copy is brought into line
    // here.
    if (lastTick)
        m_interval = 0;
    return ended;
}

void Engine::setRotation(const RotationRule &rule)
{
    for (int index = 0; index < kChannelCount; ++index) {
        // Shared between the engine, whose logBytes() reads it, and the recording. A replaced
        // rotation lives on until the recording has let go of it too.
        auto rotation = std::make_shared<LogRotation>(rule, m_services.locale, m_csvForm);
        m_rotations[std::size_t(index)] = rotation;
        onSampling(
            [r = m_recordings[std::size_t(index)].get(), rotation] { r->setRotation(rotation); });
    }
}

qint64 Engine::logBytes(int channel) const
{
    const auto &rotation = m_rotations.at(std::size_t(channel));
    // Zero before the first setRotation(). An index out of range throws from at().
    return rotation ? rotation->bytes() : 0;
}

void Engine::stopAndHandOver(int index)
{
    if (channel *ch = m_model.channels[std::size_t(index)].get())
        ch->setIsRecording(false);
    // The clock is captured as a function and called on the sampling thread, so the time is that
    // of the hand-over itself, after the work queued before it. When this returns, handOver() has
    // been called.
    onSampling(
        [this, index, now = m_services.now] {
            m_run[std::size_t(index)] = false;
            m_plantGate->setOpen(std::size_t(index), false);
            m_recordings[std::size_t(index)]->handOver(false, now());
        },
        true);
}

void Engine::addSink(std::shared_ptr<TickSink> sink, std::size_t queueBound)
{
    QThread *thread = nullptr;
    // Other sinks, and all of them without threads, give the queue a null thread. The name is read
    // before the sink is moved into its queue.
    if (m_options.threads && sink->runs() == TickSink::Runs::OwnThread) {
        m_sinkThreads.push_back(newThread(sink->sinkName()));
        thread = m_sinkThreads.back().get();
    }
    auto queue = std::make_unique<SinkQueue>(
        std::move(sink), thread,
        [this](const QString &name, const QString &what) {
            toWindows([this, name, what] { emit sinkTrouble(name, what); });
        },
        queueBound);
    // The plain pointer stays good when the unique_ptr moves into m_sinks, because the queue
    // itself does not move in memory.
    onSampling([a = m_acquisition, q = queue.get()] { a->addSink(q); });
    m_sinks.push_back(std::move(queue));
}

QString Engine::setAlarmSetup(int channel, const ChannelAlarmSetup &setup)
{
    // A setup with a problem is turned down before anything changes. A failure to store, further
    // down, comes after the setup has been applied, so a text returned from there does not mean it
    // was refused.
    if (const QString problem = setup.problem(); !problem.isEmpty())
        return problem;
    m_alarmSetups.at(std::size_t(channel)) = setup;
    // The class the tick gives and the monitor's setup change with the same tick.
    onSampling([a = m_acquisition, m = m_alarms, channel, setup] {
        a->setHealth(channel, setup.health);
        m->setSetup(channel, setup);
    });
    if (!writeAlarmSetup(*m_services.store, qint16(channel), setup, m_services.locale))
        return QStringLiteral("The alarm settings could not be stored; they apply until the "
                              "program ends.");
    return {};
}

void Engine::taken()
{
    const Tick tick = m_latest->takeLatest();
    for (int index = 0; index < kChannelCount; ++index) {
        // The model is brought up to date before ticked() is emitted, so a listener that reads the
        // model finds this tick's values.
        if (channel *ch = m_model.channels[std::size_t(index)].get())
            ch->setValue(tick.channels[std::size_t(index)].ad);
    }
    m_held = tick.held;
    emit ticked(tick);
}

void Engine::setPublishing(const PublishingSetup &setup)
{
    // From the next tick on; the publisher catches up with the rest on its thread.
    const bool on = setup.enabled && setup.problem().isEmpty();
    onSampling([f = m_feed.get(), on] { f->setOn(on); });
    onPublisher([p = m_publisher, setup] { p->apply(setup); });
}
