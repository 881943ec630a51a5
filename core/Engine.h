#pragma once

#include "core/Acquisition.h"
#include "core/ChannelRecording.h"
#include "core/Services.h"
#include "model/Module1.h"

#include <QObject>

#include <array>
#include <memory>

// The recording engine that no window owns: the shared model, the sampling and one
// recording per channel. Each tick goes card -> acquisition -> every recording (log,
// summary, journal), then to whoever watches (ticked); windows watch and draw at their own
// pace. A recording's failure neither stops the other recording nor the sampling.
class Engine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Engine)

public:
    // `services` outlives the engine.
    explicit Engine(const Services &services, QObject *parent = nullptr);
    ~Engine() override;

    Module1 &model() { return m_model; }
    const Module1 &model() const { return m_model; }
    const Services &services() const { return m_services; }
    Acquisition &acquisition() { return *m_acquisition; }
    ChannelRecording &recording(int channel) { return *m_recordings.at(std::size_t(channel)); }
    const ChannelRecording &recording(int channel) const
    {
        return *m_recordings.at(std::size_t(channel));
    }

    // The shared objects as the program starts: the settings' interval from the store, both
    // channels active, parameters.ini, both channels loaded from the store (defaults where
    // nothing is stored); then the sampling timer takes up the interval.
    void startUp();

signals:
    // Every recording has taken the tick.
    void ticked(const Reading &reading);

private:
    void take(const Reading &reading);

    const Services &m_services;
    Module1 m_model;
    std::unique_ptr<Acquisition> m_acquisition;
    std::array<std::unique_ptr<ChannelRecording>, kChannelCount> m_recordings;
};

// What start-up does to the shared objects (Engine::startUp without the timer).
void startUpModel(Module1 &model, const Services &services);
