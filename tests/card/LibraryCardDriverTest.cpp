// The real loader against stand-in driver libraries, end to end through the main window.
#include "card/LibraryCardDriver.h"
#include "app/frmMainScreen.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>

#include <climits>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The stand-in's own control functions, reached through the copy the driver loads. It holds
// a reference of its own at the system loader, because QLibrary::unload unloads a library
// even while another QLibrary still has it loaded: the counters must outlive the driver's
// letting go of a broken library.
class StandIn
{
public:
    explicit StandIn(const QString &path)
    {
#ifdef _WIN32
        m_handle = LoadLibraryW(reinterpret_cast<const wchar_t *>(path.utf16()));
#else
        m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW);
#endif
    }
    ~StandIn()
    {
        if (!m_handle)
            return;
#ifdef _WIN32
        FreeLibrary(static_cast<HMODULE>(m_handle));
#else
        dlclose(m_handle);
#endif
    }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    bool loaded() const
    {
        return m_handle != nullptr;
    }
    void setOpenResult(int result)
    {
        call<void (*)(int)>("standin_setOpenResult")(result);
    }
    void setReading(int input, int value)
    {
        call<void (*)(int, int)>("standin_setReading")(input, value);
    }
    int openCalls()
    {
        return call<int (*)()>("standin_openCalls")();
    }
    int lastOpenAddress()
    {
        return call<int (*)()>("standin_lastOpenAddress")();
    }
    int closeCalls()
    {
        return call<int (*)()>("standin_closeCalls")();
    }
    int readCalls(int input)
    {
        return call<int (*)(int)>("standin_readCalls")(input);
    }

private:
    template <typename F> F call(const char *name)
    {
#ifdef _WIN32
        auto f = reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
#else
        auto f = reinterpret_cast<F>(m_handle ? dlsym(m_handle, name) : nullptr);
#endif
        if (!f)
            throw std::runtime_error(std::string("stand-in has no ") + name);
        return f;
    }
    void *m_handle = nullptr;
};

class CardLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        tc.services.driver = &driver;
    }

    QString folder() const { return tc.services.programFolder; }
    QString installedPath() const
    {
        return QDir(folder()).filePath(LibraryCardDriver::libraryFileName());
    }

    // A copy of one stand-in in the program folder, under the driver library's name.
    std::unique_ptr<StandIn> install(const char *builtFile, const QString &into = {})
    {
        const QString target = into.isEmpty()
                                   ? installedPath()
                                   : QDir(into).filePath(LibraryCardDriver::libraryFileName());
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(builtFile), target)) << builtFile;
        auto standIn = std::make_unique<StandIn>(target);
        EXPECT_TRUE(standIn->loaded());
        return standIn;
    }

    frmMainScreen &start()
    {
        window = std::make_unique<frmMainScreen>(tc.engine, tc.services,
                                                 frmMainScreen::RecorderFactory{});
        window->Form_Load();
        tc.engine.settle(); // the card's answer, shown
        return *window;
    }

    // The command carried out on the engine's threads and its answer shown.
    void trigger(const char *name)
    {
        auto *action = window->findChild<QAction *>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        tc.engine.settle();
    }

    TestContext tc;
    LibraryCardDriver driver{tc.services.programFolder};
    std::unique_ptr<frmMainScreen> window;
};

struct OpenCase
{
    int result;
    const char *panel;
    bool connected;
    bool message;
};

TEST_F(CardLibrary, StartUpActsOnWhatOpenDeviceAnswers)
{
    const OpenCase cases[] = {
        {0, "Card 0 connected", true, false},        {3, "Card 3 connected", true, false},
        {-1, "Card not found", false, true},         {4, "Interface Status", false, false},
        {-2, "Interface Status", false, false},      {INT_MAX, "Interface Status", false, false},
        {INT_MIN, "Interface Status", false, false},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.result);
        // Each case loads a fresh copy from a folder of its own.
        QTemporaryDir own;
        LibraryCardDriver caseDriver(own.path());
        Services caseServices = tc.services;
        caseServices.driver = &caseDriver;
        caseServices.programFolder = own.path();
        Engine caseEngine(caseServices);
        auto standIn = install(STANDIN_FULL, own.path());
        standIn->setOpenResult(c.result);
        tc.prompter.shown.clear();

        frmMainScreen w(caseEngine, caseServices, {});
        w.Form_Load();
        caseEngine.settle();

        EXPECT_EQ(standIn->openCalls(), 1);
        EXPECT_EQ(standIn->lastOpenAddress(), 0);
        EXPECT_EQ(w.panelText(1), QString::fromLatin1(c.panel));
        EXPECT_EQ(w.hasConnection(), c.connected);
        ASSERT_EQ(tc.prompter.shown.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(tc.prompter.shown[0].text, "The interface card could not be found!");
            EXPECT_EQ(tc.prompter.shown[0].title, "Card Not Found");
            EXPECT_TRUE(tc.prompter.shown[0].detail.isEmpty()) << "the driver itself answered";
        }
    }
}

TEST_F(CardLibrary, MissingLibraryIsNoCardAndConnectRetriesOnceItIsThere)
{
    start();
    EXPECT_EQ(window->panelText(1), "Card not found");
    ASSERT_EQ(tc.prompter.shown.size(), 1u);
    const Message &m = tc.prompter.shown[0];
    EXPECT_EQ(m.text, "The interface card could not be found!");
    EXPECT_TRUE(m.detail.contains(QDir::toNativeSeparators(installedPath())))
        << m.detail.toStdString();
    EXPECT_TRUE(m.detail.contains("the file itself")) << m.detail.toStdString();

    auto standIn = install(STANDIN_FULL);
    standIn->setOpenResult(0);
    trigger("mnuConnect");

    EXPECT_TRUE(window->hasConnection());
    EXPECT_EQ(window->panelText(1), "Card 0 connected");
    ASSERT_EQ(tc.prompter.shown.size(), 2u);
    EXPECT_EQ(tc.prompter.shown[1].text, "The connection has been established");
    EXPECT_TRUE(driver.problem().isEmpty());
}

TEST_F(CardLibrary, ALibraryWithoutOneFunctionIsNoCardAndNamesIt)
{
    const struct
    {
        const char *file;
        const char *missing;
        bool hasOpen;
    } variants[] = {
        {STANDIN_NO_OPEN, "OpenDevice", false},
        {STANDIN_NO_CLOSE, "CloseDevice", true},
        {STANDIN_NO_READ, "ReadAnalogChannel", true},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.missing);
        QTemporaryDir own;
        LibraryCardDriver caseDriver(own.path());
        Services caseServices = tc.services;
        caseServices.driver = &caseDriver;
        caseServices.programFolder = own.path();
        Engine caseEngine(caseServices);
        auto standIn = install(v.file, own.path());
        if (v.hasOpen)
            standIn->setOpenResult(0);
        tc.prompter.shown.clear();

        frmMainScreen w(caseEngine, caseServices, {});
        w.Form_Load();
        caseEngine.settle();

        EXPECT_FALSE(w.hasConnection());
        EXPECT_EQ(w.panelText(1), "Card not found");
        EXPECT_FALSE(caseDriver.isLoaded());
        if (v.hasOpen) {
            EXPECT_EQ(standIn->openCalls(), 0) << "a half library must not be used";
        }
        ASSERT_EQ(tc.prompter.shown.size(), 1u);
        const QString detail = tc.prompter.shown[0].detail;
        EXPECT_TRUE(detail.contains(QDir::toNativeSeparators(caseDriver.libraryPath())))
            << detail.toStdString();
        EXPECT_TRUE(detail.contains(QLatin1String("Missing function: ") + v.missing))
            << detail.toStdString();
    }
}

TEST_F(CardLibrary, ABrokenLibraryReplacedByAGoodOneConnects)
{
    {
        auto broken = install(STANDIN_NO_READ);
        start();
        EXPECT_EQ(window->panelText(1), "Card not found");
    }
    auto good = install(STANDIN_FULL);
    good->setOpenResult(2);
    trigger("mnuConnect");

    EXPECT_EQ(window->panelText(1), "Card 2 connected");
    EXPECT_EQ(good->openCalls(), 1);
}

TEST_F(CardLibrary, DisconnectClosesTheCardOnce)
{
    auto standIn = install(STANDIN_FULL);
    standIn->setOpenResult(0);
    start();

    trigger("mnuDisconnect");
    trigger("mnuDisconnect");

    EXPECT_EQ(standIn->closeCalls(), 1);
    EXPECT_EQ(window->panelText(1), "Card disconnected");
    EXPECT_EQ(tc.prompter.texts(), (std::vector<QString>{"Interface card disconnected",
                                                         "The connection was already closed"}));
}

TEST_F(CardLibrary, ReadingsReachTheChannelsClampedTo16Bits)
{
    auto standIn = install(STANDIN_FULL);
    standIn->setOpenResult(0);
    start();

    standIn->setReading(1, 300);
    standIn->setReading(2, 70000);
    window->sampleTimer_Timer();
    EXPECT_EQ(window->panelText(2), "CH1=300");
    EXPECT_EQ(window->panelText(3), "CH2=32767");

    standIn->setReading(1, -70000);
    standIn->setReading(2, 255);
    window->sampleTimer_Timer();
    EXPECT_EQ(window->panelText(2), "CH1=-32768");
    EXPECT_EQ(window->panelText(3), "CH2=255");

    standIn->setReading(1, INT_MAX);
    standIn->setReading(2, INT_MIN);
    window->sampleTimer_Timer();
    EXPECT_EQ(window->panelText(2), "CH1=32767");
    EXPECT_EQ(window->panelText(3), "CH2=-32768");
    EXPECT_EQ(standIn->readCalls(1), 3);
    EXPECT_EQ(standIn->readCalls(2), 3);
}

TEST_F(CardLibrary, ALibraryInTheCurrentFolderIsNotLoaded)
{
    QTemporaryDir elsewhere;
    auto planted = install(STANDIN_FULL, elsewhere.path());
    planted->setOpenResult(0);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));

    const qint32 result = driver.OpenDevice(0);
    QDir::setCurrent(before);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(planted->openCalls(), 0);
    EXPECT_FALSE(driver.isLoaded());
}

} // namespace
