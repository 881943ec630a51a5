#include "core/Engine.h"

#include "core/Publisher.h"

#include "model/Settings.h"

#include <QCoreApplication>

Engine::Engine(const Services &services, EngineOptions options, QObject *parent)
    : QObject(parent), m_services(services), m_options(options)
{
    m_samplingThread.setObjectName(QStringLiteral("sampling"));
    std::array<ChannelRecording *, kChannelCount> recordings{};
    for (qint16 i = 0; i < kChannelCount; ++i) {
        QThread *journalThread = nullptr;
        if (m_options.threads) {
            auto &thread = m_journalThreads[std::size_t(i)];
            thread = std::make_unique<QThread>();
            thread->setObjectName(QStringLiteral("journal %1").arg(i + 1));
            thread->start();
            journalThread = thread.get();
        }
        m_recordings[std::size_t(i)] =
            std::make_unique<ChannelRecording>(i, m_services, journalThread);
        recordings[std::size_t(i)] = m_recordings[std::size_t(i)].get();
    }
    m_acquisition = new Acquisition(m_services, recordings);
    if (m_options.threads) {
        m_alarmLogThread = std::make_unique<QThread>();
        m_alarmLogThread->setObjectName(QStringLiteral("alarm log"));
        m_alarmLogThread->start();
    }
    m_alarms = new AlarmMonitor(m_services, m_alarmLogThread.get());
    m_acquisition->setAlarmMonitor(m_alarms);
    if (m_options.threads) {
        m_publisherThread = std::make_unique<QThread>();
        m_publisherThread->setObjectName(QStringLiteral("publisher"));
        m_publisherThread->start();
    }
    m_publisher = new Publisher(m_services);
    m_acquisition->setPublisher(m_publisher);
    // The events come from the monitor's thread; hand() only queues them.
    connect(
        m_alarms, &AlarmMonitor::occurred, m_publisher,
        [p = m_publisher](const AlarmEvent &event) { p->hand(event); }, Qt::DirectConnection);
    connect(m_publisher, &Publisher::stateChanged, this, [this](const PublishingState &state) {
        m_publishingState = state;
        emit publishingChanged(state);
    });
    if (m_options.threads) {
        m_publisher->moveToThread(m_publisherThread.get());
        connect(m_publisherThread.get(), &QThread::finished, m_publisher, &QObject::deleteLater);
    }
    connect(m_acquisition, &Acquisition::cardLost, m_alarms, &AlarmMonitor::cardLost);
    connect(m_acquisition, &Acquisition::sampled, this, &Engine::taken);
    connect(m_acquisition, &Acquisition::cardLost, this, [this](const QString &reason) {
        m_connected = false;
        emit cardLost(reason);
    });
    if (m_options.threads) {
        m_acquisition->moveToThread(&m_samplingThread);
        connect(&m_samplingThread, &QThread::finished, m_acquisition, &QObject::deleteLater);
        m_alarms->moveToThread(&m_samplingThread);
        connect(&m_samplingThread, &QThread::finished, m_alarms, &QObject::deleteLater);
        m_samplingThread.start(QThread::TimeCriticalPriority);
    }
}

Engine::~Engine()
{
    if (m_options.threads) {
        m_samplingThread.quit();
        m_samplingThread.wait();
        // After the sampling: the last ticks' samples reach the outbox.
        m_publisherThread->quit();
        m_publisherThread->wait();
        // The monitor hands its last lines to the log as it goes.
        m_alarmLogThread->quit();
        m_alarmLogThread->wait();
    } else {
        delete m_acquisition;
        delete m_alarms;
        delete m_publisher;
    }
    for (auto &recording : m_recordings)
        recording.reset();
    for (auto &thread : m_journalThreads) {
        if (thread) {
            thread->quit();
            thread->wait();
        }
    }
}

// On the sampling thread, in the order given; at once where there is none.
template <typename F> void Engine::onSampling(F &&work, bool wait)
{
    if (!m_options.threads)
        work();
    else
        QMetaObject::invokeMethod(m_acquisition, std::forward<F>(work),
                                  wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

template <typename F> void Engine::onPublisher(F &&work)
{
    if (!m_options.threads)
        work();
    else
        QMetaObject::invokeMethod(m_publisher, std::forward<F>(work), Qt::QueuedConnection);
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
        ch = std::make_unique<channel>();
        ch->loadObject(index, *services.store, services.locale);
    }
}

void Engine::startUp()
{
    startUpModel(m_model, m_services);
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
    m_interval = milliseconds > 0 ? milliseconds : 0;
    onSampling([a = m_acquisition, ms = m_interval] { a->setInterval(ms); });
}

SamplingSetup Engine::setup() const
{
    SamplingSetup s;
    for (int index = 0; index < kChannelCount; ++index) {
        if (const channel *ch = m_model.channels[std::size_t(index)].get())
            s.channels[std::size_t(index)] = *ch;
    }
    for (qint16 index = 0; index < kChannelCount; ++index)
        s.active[std::size_t(index)] = m_model.settings.getChannelStatus(index);
    s.stableTolerance = m_model.stableTolerance;
    return s;
}

void Engine::channelsChanged()
{
    onSampling([a = m_acquisition, s = setup()] { a->setSetup(s); });
}

void Engine::connectCard()
{
    onSampling([this, a = m_acquisition, alarms = m_alarms] {
        const qint32 result = a->connectCard();
        if (result >= 0 && result <= 3)
            alarms->cardFound();
        const QString problem = result == -1 ? a->cardProblem() : QString();
        QMetaObject::invokeMethod(
            this,
            [this, result, problem] {
                if (result == -1)
                    m_connected = false;
                else if (result >= 0 && result <= 3)
                    m_connected = true;
                emit cardAnswered(result, problem);
            },
            m_options.threads ? Qt::QueuedConnection : Qt::DirectConnection);
    });
}

bool Engine::disconnectCard()
{
    if (!m_connected)
        return false;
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
    if (m_options.threads)
        QCoreApplication::sendPostedEvents(this); // its reading, into the model, if not yet
}

void Engine::startRecording(int index)
{
    channel *ch = m_model.channels[std::size_t(index)].get();
    if (!ch)
        return;
    ch->setIsRecording(true);
    recording(index).start(*ch, m_services.now());
}

void Engine::stopRecording(int index)
{
    if (channel *ch = m_model.channels[std::size_t(index)].get())
        ch->setIsRecording(false);
    recording(index).stop();
}

void Engine::setRotation(const RotationRule &rule)
{
    for (int index = 0; index < kChannelCount; ++index) {
        auto rotation = std::make_shared<LogRotation>(rule, m_services.locale);
        m_rotations[std::size_t(index)] = rotation;
        onSampling([a = m_acquisition, index, rotation] { a->setRotation(index, rotation); });
    }
}

qint64 Engine::logBytes(int channel) const
{
    const auto &rotation = m_rotations.at(std::size_t(channel));
    return rotation ? rotation->bytes() : 0;
}

void Engine::stopAndHandOver(int index)
{
    std::array<bool, kChannelCount> one{};
    one.at(std::size_t(index)) = true;
    stopAndHandOver(one, false);
}

void Engine::stopAndHandOver(const std::array<bool, kChannelCount> &channels, bool lastPublished)
{
    std::array<ChannelRecording *, kChannelCount> stopping{};
    for (int index = 0; index < kChannelCount; ++index) {
        if (!channels[std::size_t(index)])
            continue;
        if (channel *ch = m_model.channels[std::size_t(index)].get())
            ch->setIsRecording(false);
        stopping[std::size_t(index)] = &recording(index);
    }
    onSampling(
        [stopping, lastPublished, p = m_publisher, now = m_services.now] {
            if (lastPublished)
                p->setAccepting(false);
            for (ChannelRecording *r : stopping) {
                if (r)
                    r->handOver(nullptr, now());
            }
        },
        true);
}

QString Engine::setAlarmSetup(int channel, const ChannelAlarmSetup &setup)
{
    if (const QString problem = setup.problem(); !problem.isEmpty())
        return problem;
    m_alarmSetups.at(std::size_t(channel)) = setup;
    onSampling([m = m_alarms, channel, setup] { m->setSetup(channel, setup); });
    if (!writeAlarmSetup(*m_services.store, qint16(channel), setup, m_services.locale))
        return QStringLiteral("The alarm settings could not be stored; they apply until the "
                              "program ends.");
    return {};
}

void Engine::taken()
{
    const Reading reading = m_acquisition->takeLatest();
    for (int index = 0; index < kChannelCount; ++index) {
        if (channel *ch = m_model.channels[std::size_t(index)].get())
            ch->setValue(reading.values[std::size_t(index)]);
    }
    m_held = reading.held;
    emit ticked(reading);
}

void Engine::setPublishing(const PublishingSetup &setup)
{
    // From this tick on; the publisher catches up with the rest on its thread.
    m_publisher->setAccepting(setup.enabled && setup.problem().isEmpty());
    onPublisher([p = m_publisher, setup] { p->apply(setup); });
}
