#include "core/Acquisition.h"

#include "card/modCommunications.h"
#include "core/TickSink.h"
#include "core/VariationFilter.h"
#include "model/DateForm.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

Acquisition::Acquisition(const Services &services, QObject *parent)
    : QObject(parent), m_services(services), m_timer(new QTimer(this)),
      m_clock(services.steadyClock)
{
    qRegisterMetaType<Tick>();
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_timer->setObjectName(QStringLiteral("sampleTimer"));
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Acquisition::scheduled);
}

Acquisition::~Acquisition() = default;

qint64 Acquisition::steadyNow() const
{
    return m_clock();
}

qint32 Acquisition::connectCard()
{
    const qint32 result = m_services.driver->OpenDevice(0);
    if (result == -1)
        m_connected = false;
    else if (result >= 0 && result <= 3)
        m_connected = true;
    return result;
}

bool Acquisition::disconnectCard()
{
    if (!m_connected)
        return false;
    m_services.driver->CloseDevice();
    m_connected = false;
    return true;
}

QString Acquisition::cardProblem() const
{
    return m_services.driver->problem();
}

int Acquisition::readBoundFor(int intervalMs)
{
    return std::max(100, 3 * std::max(0, intervalMs));
}

void Acquisition::setSetup(const SamplingSetup &setup)
{
    m_setup = setup;
}

void Acquisition::setHealth(int channel, const LoopHealth &health)
{
    m_setup.health.at(std::size_t(channel)) = health;
}

void Acquisition::setInterval(int milliseconds)
{
    m_schedule.start(steadyNow(), milliseconds);
    m_services.driver->setReadTimeout(readBoundFor(milliseconds));
    arm();
}

void Acquisition::setSimulatedValue(int channel, qint16 value)
{
    if (auto &ch = m_setup.channels[std::size_t(channel)])
        ch->setValue(value);
}

void Acquisition::addStage(TickStage *stage)
{
    m_stages.push_back({stage});
}

void Acquisition::addSink(TickSink *sink)
{
    m_sinks.push_back({sink});
}

void Acquisition::removeSink(TickSink *sink)
{
    std::erase_if(m_sinks, [sink](const Sink &s) { return s.sink == sink; });
}

void Acquisition::arm()
{
    if (!m_schedule.isRunning()) {
        m_timer->stop();
        return;
    }
    const qint64 wait = m_schedule.nextDeadline() - steadyNow();
    m_timer->start(int(std::clamp<qint64>(wait, 0, 24 * 3600 * 1000)));
}

void Acquisition::scheduled()
{
    if (!m_schedule.isRunning())
        return;
    // Woken early (a timer's rounding, or a clock that a test holds still): not yet.
    if (steadyNow() < m_schedule.nextDeadline()) {
        arm();
        return;
    }
    const qint64 missed = m_schedule.take(steadyNow());
    tick(missed);
    arm();
}

void Acquisition::sampleTimer_Timer()
{
    tick(0);
}

// Both inputs into the channels; false when the driver failed on the way (the card is
// then lost, and nothing of this tick's reading is kept).
bool Acquisition::readCard()
{
    std::array<qint16, kChannelCount> readings{};
    for (int index = 0; index < kChannelCount; ++index) {
        if (!m_setup.channels[std::size_t(index)])
            continue;
        readings[std::size_t(index)] =
            narrowReading(m_services.driver->ReadAnalogChannel(index + 1));
        if (m_services.driver->lastFault() != CardFault::None) {
            m_connected = false;
            emit cardLost(m_services.driver->faultReason());
            return false;
        }
    }
    for (int index = 0; index < kChannelCount; ++index) {
        auto &ch = m_setup.channels[std::size_t(index)];
        if (!ch)
            continue;
        const qint16 reading = readings[std::size_t(index)];
        if (ch->isHideVariationsIsEnabled()) {
            qint16 &held = m_lastValues[std::size_t(index)];
            held = holdSmallVariation(reading, held, m_setup.stableTolerance);
            ch->setValue(held);
        } else {
            ch->setValue(reading);
        }
    }
    return true;
}

template <typename Call, typename Name>
void Acquisition::guarded(qint64 &failures, Call &&call, Name &&name)
{
    QString what;
    try {
        call();
        return;
    } catch (const std::exception &e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        what = QStringLiteral("an unknown error");
    }
    if (failures++ == 0)
        emit sinkTrouble(name(), what);
}

void Acquisition::tick(qint64 missedBefore)
{
    if (m_connected && !m_simulating && !readCard()) {
        // The tick could not be taken: the next one says so.
        m_pendingMissed += missedBefore + 1;
        return;
    }
    Tick tick;
    tick.index = m_ticks++;
    if (m_services.nowMicros) {
        tick.utcMicros = m_services.nowMicros();
        tick.time = QDateTime::fromMSecsSinceEpoch(tick.utcMicros / 1000);
    } else {
        tick.time = m_services.now();
        tick.utcMicros = tick.time.toMSecsSinceEpoch() * 1000;
    }
    tick.oleTime = toOleDate(tick.time);
    tick.steadyMs = steadyNow();
    tick.missedBefore = missedBefore + std::exchange(m_pendingMissed, 0);
    tick.held = m_lastValues;
    for (int index = 0; index < kChannelCount; ++index) {
        const auto &ch = m_setup.channels[std::size_t(index)];
        if (!ch)
            continue;
        ChannelSample &c = tick.channels[std::size_t(index)];
        c = m_samplers[std::size_t(index)].sample(*ch, m_setup.health[std::size_t(index)]);
        c.active = m_setup.active[std::size_t(index)];
    }
    for (Stage &s : m_stages)
        guarded(
            s.failures, [&] { s.stage->work(tick); }, [&] { return s.stage->stageName(); });
    for (Sink &s : m_sinks)
        guarded(
            s.failures, [&] { s.sink->take(tick); }, [&] { return s.sink->sinkName(); });
}
