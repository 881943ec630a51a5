#pragma once

#include "core/Engine.h"
#include "core/Services.h"
#include "model/Module1.h"
#include "model/SettingsStore.h"
#include "support/FakeCardDriver.h"
#include "support/ScriptedPrompter.h"

#include <QTemporaryDir>

#include <atomic>
#include <vector>

// Everything a window needs, with every seam under the test's control: a settings store in
// a temporary folder, a scripted prompter, a fake card, a settable clock, the C locale and a
// record of the files handed to the desktop; the engine on them. Windows and the engine keep
// a reference to `services`, so a change to it (a locale) applies from then on.
struct TestContext
{
    TestContext();

    // What start-up does to the shared objects: interval from the store, both channels
    // active, parameters.ini, both channels created and loaded from the store (defaults
    // when empty).
    void startUpModel();

    channel &channel0() { return *shared.channels[0]; }
    channel &channel1() { return *shared.channels[1]; }

    QTemporaryDir dir;
    SettingsStore store;
    ScriptedPrompter prompter;
    FakeCardDriver driver;
    QDateTime clock;
    std::vector<QString> opened; // files handed to the desktop
    bool openSucceeds = true;    // what handing one over answers
    // The ticks' steady clock, which stands still unless a test moves it: the sampling
    // then takes no tick of its own accord, only those a test asks for.
    std::atomic<qint64> steady = 0;
    Services services;
    // As the program runs it, its threads and all; windows refresh at every tick they are
    // told of, so that a test sees each one at once.
    Engine engine{services, {.refreshEveryTick = true}};
    Module1 &shared = engine.model();
};
