// The main window on the card behind its helper, as the program builds it: a driver library
// that crashes the moment it is called leaves the program standing and says why.
#include "app/frmMainScreen.h"
#include "card/HelperCardDriver.h"
#include "card/LibraryCardDriver.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironment.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>

#include <memory>

namespace {

TEST(CardHelperWindow, ALibraryThatCrashesAtStartUpIsNoCardAndConnectRecovers)
{
    // Called on the sampling thread, which made its helper: it goes once that thread ended.
    std::unique_ptr<HelperCardDriver> driver;
    TestContext tc;
    const QDir folder(tc.services.programFolder);
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QString helper = folder.filePath(HelperCardDriver::helperFileName());
    ASSERT_TRUE(QFile::copy(QStringLiteral(CARD_HELPER), helper));
    ASSERT_TRUE(QFile::copy(QStringLiteral(STANDIN_FULL),
                            folder.filePath(LibraryCardDriver::libraryFileName())));
    ScopedEnvironment env;
    env.set("VANTREL_STANDIN_FAULT", "crash-open");
    env.set("VANTREL_STANDIN_READINGS", "17,23");
    driver = std::make_unique<HelperCardDriver>(helper, folder.path());
    tc.services.driver = driver.get();

    frmMainScreen window(tc.engine, tc.services, {});
    window.Form_Load();
    tc.engine.settle(); // the card's answer, shown

    EXPECT_FALSE(window.hasConnection());
    EXPECT_EQ(window.panelText(1), "Card not found");
    ASSERT_EQ(tc.prompter.shown.size(), 1u);
    EXPECT_EQ(tc.prompter.shown[0].text, "The interface card could not be found!");
#ifdef VANTREL_SANITIZED
    EXPECT_TRUE(tc.prompter.shown[0].detail.startsWith("The card's driver stopped ("));
#else
    EXPECT_EQ(tc.prompter.shown[0].detail,
              "The card's driver stopped (signal 11: Segmentation fault)");
#endif

    env.unset("VANTREL_STANDIN_FAULT");
    auto *connect = window.findChild<QAction *>(QStringLiteral("mnuConnect"));
    ASSERT_NE(connect, nullptr);
    connect->trigger();
    tc.engine.settle();
    EXPECT_TRUE(window.hasConnection());
    EXPECT_EQ(window.panelText(1), "Card 0 connected");
    window.sampleTimer_Timer();
    EXPECT_EQ(window.panelText(2), "CH1=17");
    EXPECT_EQ(window.panelText(3), "CH2=23");
}

} // namespace
