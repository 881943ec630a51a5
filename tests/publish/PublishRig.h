#pragma once

#include "support/Broker.h"
#include "support/ChannelStream.h"

#include "core/Engine.h"
#include "core/PublishingSetup.h"
#include "model/SettingsStore.h"
#include "support/FakeCardDriver.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

// An engine on a simulated card whose every tick the test takes by hand, on a clock that
// moves 10 ms a tick, with a journal folder in a temporary folder; and a broker beside it.
struct PublishRig
{
    PublishRig();

    // A new engine (the old one stops first) on the same folders, its threads and all; with
    // `systemClock`, on the system's clock, for a test that lets it tick by itself once
    // programTimer is called.
    void startEngine(bool systemClock = false);
    PublishingSetup setupFor(int port) const;
    // The rig's clock moves on, for the next tick by hand.
    void step(qint64 ms = 10) { elapsedMs += ms; }
    // `count` ticks, each channel at a value of its own that changes every tick.
    void ticks(int count);
    // Runs the event loop until `done` or `ms` have passed.
    static bool waitUntil(const std::function<bool()> &done, int ms);
    bool waitForState(PublishingState::Connection connection, int ms = 10000);

    QTemporaryDir dir;
    SettingsStore store;
    FakeCardDriver driver;
    const QDateTime start;
    std::atomic<qint64> elapsedMs = 0; // read on the sampling thread
    Services services;
    std::unique_ptr<Engine> engine;
    int ticksTaken = 0;
};
