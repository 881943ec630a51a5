#include "core/Engine.h"

#include "model/DateForm.h"
#include "model/Settings.h"

Engine::Engine(const Services &services, QObject *parent)
    : QObject(parent), m_services(services),
      m_acquisition(std::make_unique<Acquisition>(m_model, m_services))
{
    for (qint16 i = 0; i < kChannelCount; ++i)
        m_recordings[std::size_t(i)] = std::make_unique<ChannelRecording>(i, m_model, m_services);
    connect(m_acquisition.get(), &Acquisition::sampled, this, &Engine::take);
}

Engine::~Engine() = default;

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
    m_acquisition->programTimer();
}

void Engine::take(const Reading &reading)
{
    const double timeStamp = toOleDate(reading.time);
    for (auto &recording : m_recordings) {
        try {
            recording->take(timeStamp);
        } catch (...) {
            // A sample that cannot be computed is not taken; the next tick tries again.
        }
    }
    emit ticked(reading);
}
