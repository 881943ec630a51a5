#pragma once

#include "core/Engine.h"
#include "core/Services.h"
#include "model/Module1.h"
#include "model/SettingsStore.h"
#include "support/FakeCardDriver.h"
#include "support/ScriptedPrompter.h"

#include <QTemporaryDir>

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
    Services services;
    Engine engine{services};
    Module1 &shared = engine.model();
};
