#pragma once

#include "app/frmMainScreen.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"
#include "ui/RecorderSlot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// A recorder window as the main window sees it: counts its showings, and throws on request.
class FakeRecorder : public RecorderSlot
{
public:
    void startShowing(qint16 channel) override
    {
        shownAs.push_back(channel);
        if (throwOnShow)
            throw std::runtime_error("cannot show");
    }

    std::vector<qint16> shownAs;
    bool throwOnShow = false;
};

// The fake card and scripted prompter, each with a hook that sees the main window at the
// moment it is called.
struct ProbeDriver : FakeCardDriver
{
    qint32 OpenDevice(qint32 cardAddress) override
    {
        if (onOpen)
            onOpen();
        return FakeCardDriver::OpenDevice(cardAddress);
    }
    std::function<void()> onOpen;
};

struct ProbePrompter : ScriptedPrompter
{
    MessageAnswer show(QWidget *parent, const Message &message) override
    {
        if (onShow)
            onShow(message);
        return ScriptedPrompter::show(parent, message);
    }
    std::function<void(const Message &)> onShow;
};

class MainScreenTest : public ::testing::Test
{
protected:
    MainScreenTest()
    {
        tc.services.driver = &driver;
        tc.services.prompter = &prompter;
    }

    // A main window whose recorder factory makes FakeRecorders; Exit's end is counted.
    frmMainScreen &make(frmMainScreen::RecorderFactory factory)
    {
        window = std::make_unique<frmMainScreen>(tc.engine, tc.services, std::move(factory));
        window->setEndProgram([this] { ++ended; });
        return *window;
    }
    frmMainScreen &make()
    {
        return make([this](QMdiArea *) -> RecorderSlot * {
            made.push_back(std::make_unique<FakeRecorder>());
            return made.back().get();
        });
    }

    // The program started, the card's answer to it taken.
    frmMainScreen &start(qint32 openResult)
    {
        driver.openResult = openResult;
        make();
        window->Form_Load();
        tc.engine.settle();
        return *window;
    }

    QAction *action(const char *name) const
    {
        auto *a = window->findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    void trigger(const char *name) const
    {
        if (QAction *a = action(name))
            a->trigger();
    }

    channel &channel0() { return tc.channel0(); }
    channel &channel1() { return tc.channel1(); }

    // Before the engine: its threads may still be at the card when a test ends.
    ProbeDriver driver;
    ProbePrompter prompter;
    TestContext tc;
    std::vector<std::unique_ptr<FakeRecorder>> made;
    int ended = 0;
    std::unique_ptr<frmMainScreen> window; // last: goes before what it points to
};
