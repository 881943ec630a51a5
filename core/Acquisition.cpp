#include "core/Acquisition.h"

#include "card/modCommunications.h"
#include "core/TimerControl.h"
#include "core/VariationFilter.h"

Acquisition::Acquisition(Module1 &model, const Services &services, QObject *parent)
    : QObject(parent), m_model(model), m_services(services)
{
    m_sampleTimer.setObjectName(QStringLiteral("sampleTimer"));
    m_sampleTimer.setInterval(1000);
    connect(&m_sampleTimer, &QTimer::timeout, this, &Acquisition::sampleTimer_Timer);
}

Acquisition::~Acquisition() = default;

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

void Acquisition::programTimer()
{
    ::programTimer(m_sampleTimer, m_model.settings.getInterval());
}

void Acquisition::sampleTimer_Timer()
{
    if (m_connected && !m_simulating) {
        for (int index = 0; index < kChannelCount; ++index) {
            channel *ch = m_model.channels[std::size_t(index)].get();
            if (!ch)
                continue;
            const qint16 reading = narrowReading(m_services.driver->ReadAnalogChannel(index + 1));
            if (ch->isHideVariationsIsEnabled()) {
                qint16 &held = m_lastValues[std::size_t(index)];
                held = holdSmallVariation(reading, held, m_model.stableTolerance);
                ch->setValue(held);
            } else {
                ch->setValue(reading);
            }
        }
    }
    Reading reading;
    reading.time = m_services.now();
    for (int index = 0; index < kChannelCount; ++index) {
        if (const channel *ch = m_model.channels[std::size_t(index)].get())
            reading.values[std::size_t(index)] = ch->getValue();
    }
    emit sampled(reading);
}
