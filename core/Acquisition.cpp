#include "core/Acquisition.h"

#include "card/modCommunications.h"
#include "core/AlarmMonitor.h"
#include "core/ChannelRecording.h"
#include "core/LogRotation.h"
#include "core/Publisher.h"
#include "core/VariationFilter.h"
#include "model/DateForm.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

Acquisition::Acquisition(const Services &services,
                         std::array<ChannelRecording *, kChannelCount> recordings, QObject *parent)
    : QObject(parent), m_services(services), m_recordings(recordings), m_timer(new QTimer(this)),
      m_clock(services.steadyClock)
{
    qRegisterMetaType<Reading>();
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

void Acquisition::setRotation(int channel, std::shared_ptr<LogRotation> rotation)
{
    m_rotations.at(std::size_t(channel)) = std::move(rotation);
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

void Acquisition::tick(qint64 missedBefore)
{
    if (m_connected && !m_simulating && !readCard()) {
        // The tick could not be taken: the next one says so.
        m_pendingMissed += missedBefore + 1;
        return;
    }
    missedBefore += std::exchange(m_pendingMissed, 0);
    Reading reading;
    reading.time = m_services.now();
    reading.missedBefore = missedBefore;
    reading.held = m_lastValues;
    const double timeStamp = toOleDate(reading.time);
    for (int index = 0; index < kChannelCount; ++index) {
        const auto &ch = m_setup.channels[std::size_t(index)];
        if (!ch)
            continue;
        reading.values[std::size_t(index)] = ch->getValue();
        ChannelRecording *recording = m_recordings[std::size_t(index)];
        if (!recording || !recording->isRecording())
            continue;
        try {
            const Sample sample = ChannelRecording::sampleOf(*ch, timeStamp);
            const auto &rotation = m_rotations[std::size_t(index)];
            if (rotation && rotation->due(*recording, sample, reading.time))
                recording->handOver(&*ch, reading.time);
            recording->append(sample, missedBefore);
        } catch (...) {
            // A sample that cannot be computed is not taken; the next tick tries again, and
            // the other recording goes on.
        }
    }
    if (m_alarms)
        m_alarms->take(reading.time, m_setup.channels);
    if (m_publisher && m_publisher->isAccepting())
        publish(reading.time);
    bool tell = false;
    {
        QMutexLocker lock(&m_latestMutex);
        m_latest = reading;
        tell = !std::exchange(m_told, true);
    }
    if (tell)
        emit sampled();
}

void Acquisition::publish(const QDateTime &time)
{
    for (int index = 0; index < kChannelCount; ++index) {
        const auto &ch = m_setup.channels[std::size_t(index)];
        if (!ch || !m_setup.active[std::size_t(index)])
            continue;
        PublishedSample sample;
        try {
            const Sample s = ChannelRecording::sampleOf(*ch, 0);
            sample.ad = s.value;
            sample.current = s.current;
            sample.value = s.realValue;
            sample.unit = s.unit;
        } catch (...) {
            continue; // as for the recordings: a sample that cannot be computed is not taken
        }
        sample.channel = index;
        sample.time = time;
        if (m_alarms) {
            sample.loopClass = m_alarms->loopClass(index);
            sample.alarm = m_alarms->channelAlarm(index);
        }
        m_publisher->hand(sample);
    }
}

Reading Acquisition::takeLatest()
{
    QMutexLocker lock(&m_latestMutex);
    m_told = false;
    return m_latest;
}
