#pragma once

#include "app/AppContext.h"
#include "model/Module1.h"
#include "model/SettingsStore.h"
#include "support/FakeCardDriver.h"
#include "support/ScriptedPrompter.h"

#include <QTemporaryDir>

#include <vector>

// Everything a window needs, with every seam under the test's control: a settings store in
// a temporary folder, a scripted prompter, a fake card, a settable clock, the C locale and a
// record of the files handed to the desktop.
struct TestContext
{
    TestContext();

    // What start-up does to the shared objects: interval from the store, both channels
    // active, both channels created and loaded from the store (defaults when empty).
    void startUpModel();

    channel &channel0() { return *shared.channels[0]; }
    channel &channel1() { return *shared.channels[1]; }

    QTemporaryDir dir;
    Module1 shared;
    SettingsStore store;
    ScriptedPrompter prompter;
    FakeCardDriver driver;
    QDateTime clock;
    std::vector<QString> opened; // files handed to the desktop
    AppContext ctx;
};
