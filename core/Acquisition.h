#pragma once

#include "core/Services.h"
#include "model/Module1.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <array>

// What one sampling tick read: the wall clock at the moment of reading and each channel's
// A/D value as the channels hold it after the tick (dead band applied; the simulator's
// value while it drives the channels).
struct Reading
{
    QDateTime time;
    std::array<qint16, kChannelCount> values{};
};

// The sampling of the card: the connection, the dead band of each channel, the interval and
// the timer. Each tick reads both inputs (when connected and not simulating), sets the
// channels' values and tells its observers what it read and when (sampled). It asks the
// operator nothing; what a window shows about the card is the window's.
class Acquisition : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Acquisition)

public:
    Acquisition(Module1 &model, const Services &services, QObject *parent = nullptr);
    ~Acquisition() override;

    // OpenDevice(0). 0..3: the card answered at that address and is connected from now on;
    // -1: no card (disconnected); anything else changes nothing.
    qint32 connectCard();
    // CloseDevice; false when there was no connection to close.
    bool disconnectCard();
    bool isConnected() const { return m_connected; }
    // Why the last connect could not reach the driver at all, for the operator.
    QString cardProblem() const;

    // While simulating, the card is not read and the channels keep what the simulator set.
    void setSimulating(bool simulating) { m_simulating = simulating; }
    bool isSimulating() const { return m_simulating; }

    // Takes up the interval of the settings; 0 stops the ticks.
    void programTimer();
    const QTimer &timer() const { return m_sampleTimer; }

    // One sampling tick.
    void sampleTimer_Timer();

    // The held values of the dead band, per channel.
    const std::array<qint16, kChannelCount> &heldValues() const { return m_lastValues; }

signals:
    void sampled(const Reading &reading);

private:
    Module1 &m_model;
    const Services &m_services;
    QTimer m_sampleTimer;
    bool m_connected = false;
    bool m_simulating = false;
    std::array<qint16, kChannelCount> m_lastValues{};
};
