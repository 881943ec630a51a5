// The card behind vantrel-card-helper: the real helper loading the stand-in libraries, each
// made to misbehave as a driver library can, and a fake helper for garbage on the pipe.
#include "card/HelperCardDriver.h"
#include "card/LibraryCardDriver.h"
#include "support/ProcessTable.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <climits>
#include <memory>
#include <vector>

#include <unistd.h>

// Found by GoogleTest beside CardFault, in the global namespace.
static void PrintTo(CardFault fault, std::ostream *os)
{
    const char *names[] = {"None", "NotStarted", "Stopped", "NoAnswer"};
    *os << names[int(fault)];
}

namespace {

// What a call may take beyond its bound: killing and reaping the helper on a busy machine.
constexpr qint64 kMarginMs = 500;

class HelperCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(programFolder()));
    }

    QString programFolder() const { return dir.filePath(QStringLiteral("program")); }
    QString helperPath() const
    {
        return QDir(programFolder()).filePath(HelperCardDriver::helperFileName());
    }
    QString libraryPath() const
    {
        return QDir(programFolder()).filePath(LibraryCardDriver::libraryFileName());
    }

    static void place(const QString &from, const QString &target)
    {
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(from, target)) << from.toStdString();
    }
    void installHelper(const char *built = CARD_HELPER)
    {
        place(QString::fromUtf8(built), helperPath());
    }
    void installLibrary(const char *built) { place(QString::fromUtf8(built), libraryPath()); }
    void installBytes(const QByteArray &bytes)
    {
        QFile::remove(libraryPath());
        QFile f(libraryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The first 2000 bytes of the complete stand-in: a library cut short.
    void installTruncated()
    {
        QFile full(QString::fromUtf8(STANDIN_FULL));
        ASSERT_TRUE(full.open(QIODevice::ReadOnly));
        installBytes(full.read(2000));
    }

    QTemporaryDir dir;
    ScopedEnvironment env;
};

TEST_F(HelperCard, CallsReachTheLibraryAndItsAnswersComeBack)
{
    installHelper();
    installLibrary(STANDIN_FULL);
    const QString log = dir.filePath(QStringLiteral("calls.log"));
    env.set("VANTREL_STANDIN_LOG", QFile::encodeName(log));
    env.set("VANTREL_STANDIN_READINGS", "-2147483648,2147483647");
    env.set("VANTREL_STANDIN_OPEN", "2");
    {
        HelperCardDriver driver(helperPath(), programFolder());
        EXPECT_EQ(driver.ReadAnalogChannel(1), 0) << "nothing is read before a helper runs";
        EXPECT_FALSE(driver.isRunning());

        EXPECT_EQ(driver.OpenDevice(1), 2);
        EXPECT_TRUE(driver.problem().isEmpty()) << driver.problem().toStdString();
        const qint64 helper = driver.helperProcessId();
        EXPECT_GT(helper, 0);
        EXPECT_EQ(driver.ReadAnalogChannel(1), INT_MIN);
        EXPECT_EQ(driver.ReadAnalogChannel(2), INT_MAX);
        driver.CloseDevice();
        EXPECT_EQ(driver.OpenDevice(0), 2);
        EXPECT_EQ(driver.helperProcessId(), helper) << "a running helper is kept";
        EXPECT_EQ(driver.lastFault(), CardFault::None);
        EXPECT_TRUE(driver.faultReason().isEmpty());
        EXPECT_EQ(childProcesses(getpid()), std::vector<qint64>{helper});
    }
    EXPECT_TRUE(childProcesses(getpid()).empty()) << "the helper ends with the driver";
    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_EQ(calls.readAll(), "open 1\nread 1\nread 2\nclose\nopen 0\n");

    // "No card" from the library itself is an answer, not a fault.
    env.set("VANTREL_STANDIN_OPEN", "-1");
    HelperCardDriver noCard(helperPath(), programFolder());
    EXPECT_EQ(noCard.OpenDevice(0), -1);
    EXPECT_TRUE(noCard.problem().isEmpty());
    EXPECT_EQ(noCard.lastFault(), CardFault::None);
}

TEST_F(HelperCard, WhatTheLibraryPrintsCannotBreakAnAnswer)
{
    installHelper();
    installLibrary(STANDIN_FULL);
    env.set("VANTREL_STANDIN_FAULT", "print-open"); // prints an answer saying card 3
    HelperCardDriver driver(helperPath(), programFolder());
    EXPECT_EQ(driver.OpenDevice(0), 0);
    EXPECT_EQ(driver.lastFault(), CardFault::None);
    EXPECT_EQ(driver.ReadAnalogChannel(1), 0);
    EXPECT_EQ(driver.lastFault(), CardFault::None);
}

TEST_F(HelperCard, SlowReadsWithinTheirBoundAnswer)
{
    installHelper();
    installLibrary(STANDIN_FULL);
    env.set("VANTREL_STANDIN_FAULT", "slow-read:15");
    env.set("VANTREL_STANDIN_READINGS", "17,23");
    HelperCardDriver driver(helperPath(), programFolder());
    ASSERT_EQ(driver.readTimeout(), HelperCardDriver::kDefaultReadTimeoutMs);
    ASSERT_EQ(driver.OpenDevice(0), 0);
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(driver.ReadAnalogChannel(1 + i % 2), i % 2 ? 23 : 17);
        EXPECT_GE(took.elapsed(), 15);
        EXPECT_EQ(driver.lastFault(), CardFault::None);
    }
}

TEST_F(HelperCard, ALibraryThatCannotBeLoadedIsNoCardInTheLoadersOwnWords)
{
    installHelper();
    const QString notALibrary = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(notALibrary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no library\n");
    }
    const struct
    {
        const char *name;
        QString file; // empty: no file
    } cases[] = {
        {"missing", {}},
        {"without OpenDevice", QString::fromUtf8(STANDIN_NO_OPEN)},
        {"without CloseDevice", QString::fromUtf8(STANDIN_NO_CLOSE)},
        {"without ReadAnalogChannel", QString::fromUtf8(STANDIN_NO_READ)},
        {"not a library", notALibrary},
    };
    HelperCardDriver driver(helperPath(), programFolder());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(libraryPath());
        if (!c.file.isEmpty())
            place(c.file, libraryPath());
        LibraryCardDriver inProcess(programFolder());
        ASSERT_EQ(inProcess.OpenDevice(0), -1);

        EXPECT_EQ(driver.OpenDevice(0), -1);
        EXPECT_FALSE(driver.problem().isEmpty());
        EXPECT_EQ(driver.problem(), inProcess.problem());
        EXPECT_EQ(driver.lastFault(), CardFault::None);
        EXPECT_TRUE(driver.isRunning()) << "the helper stays and tries again";
    }
    const qint64 helper = driver.helperProcessId();
    installLibrary(STANDIN_FULL);
    EXPECT_EQ(driver.OpenDevice(0), 0);
    EXPECT_TRUE(driver.problem().isEmpty());
    EXPECT_EQ(driver.helperProcessId(), helper);
}

TEST_F(HelperCard, AWorkerThreadWithoutAnEventLoopDrivesItAndTheOwnerDestroysIt)
{
    installHelper();
    installLibrary(STANDIN_FULL);
    env.set("VANTREL_STANDIN_READINGS", "17,23");
    env.set("VANTREL_STANDIN_FAULT", "hang-read-every:3");
    auto driver = std::make_unique<HelperCardDriver>(helperPath(), programFolder());
    std::vector<qint32> results;
    std::vector<CardFault> faults;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const auto note = [&](qint32 result) {
            results.push_back(result);
            faults.push_back(driver->lastFault());
        };
        note(driver->OpenDevice(0));
        for (int i = 0; i < 3; ++i)
            note(driver->ReadAnalogChannel(1 + i % 2));
        // The next helper is made in this thread as well.
        note(driver->OpenDevice(0));
        note(driver->ReadAnalogChannel(2));
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    worker.reset();

    EXPECT_EQ(results, (std::vector<qint32>{0, 17, 23, 0, 0, 23}));
    EXPECT_EQ(faults,
              (std::vector<CardFault>{CardFault::None, CardFault::None, CardFault::None,
                                      CardFault::NoAnswer, CardFault::None, CardFault::None}));
    EXPECT_EQ(childProcesses(getpid()).size(), 1u);
    driver.reset();
    EXPECT_TRUE(childProcesses(getpid()).empty());
}

enum class Helper
{
    Real,
    Fake,
    Missing
};

struct FaultCase
{
    const char *name;
    Helper helper;
    bool truncated;    // the library cut short in place of the complete stand-in
    const char *fault; // VANTREL_STANDIN_FAULT; for the fake helper, VANTREL_FAKE_HELPER
    int readTimeoutMs;
    int goodReads; // reads answered before the one that fails; -1: OpenDevice fails
    CardFault expected;
    const char *reason; // %HELPER% stands for the helper's path
    bool prefix;        // the reason starts so
    bool crash;         // the reason names a signal (a sanitizer reports it instead)
    int boundMs;        // of the call that fails
};

constexpr int kOpen = HelperCardDriver::kOpenTimeoutMs;
const char *const kSegv = "The card's driver stopped (signal 11: Segmentation fault)";
const char *const kGarbage = "The card's driver gave no proper answer and was stopped";

const FaultCase kFaultCases[] = {
    {"LoadCrashes", Helper::Real, false, "crash-load", 100, -1, CardFault::Stopped, kSegv, false,
     true, kOpen},
    {"LibraryCutShort", Helper::Real, true, nullptr, 100, -1, CardFault::Stopped,
     "The card's driver stopped (signal 7: Bus error)", false, true, kOpen},
    {"OpenCrashes", Helper::Real, false, "crash-open", 100, -1, CardFault::Stopped, kSegv, false,
     true, kOpen},
    {"OpenHangs", Helper::Real, false, "hang-open", 100, -1, CardFault::NoAnswer,
     "The card's driver did not answer within 5000 ms", false, false, kOpen},
    {"ReadCrashes", Helper::Real, false, "crash-read", 100, 0, CardFault::Stopped, kSegv, false,
     true, 100},
    {"ReadExits", Helper::Real, false, "exit-read", 100, 0, CardFault::Stopped,
     "The card's driver stopped (exit code 3)\nLast line it wrote: stand-in leaves", false, false,
     100},
    {"ReadHangs", Helper::Real, false, "hang-read", 100, 0, CardFault::NoAnswer,
     "The card's driver did not answer within 100 ms", false, false, 100},
    {"EveryThirdReadHangs", Helper::Real, false, "hang-read-every:3", 250, 2, CardFault::NoAnswer,
     "The card's driver did not answer within 250 ms", false, false, 250},
    {"SlowReadsPastTheirBound", Helper::Real, false, "slow-read:15", 10, 0, CardFault::NoAnswer,
     "The card's driver did not answer within 10 ms", false, false, 10},
    {"HelperBabbles", Helper::Fake, false, "babble", 100, -1, CardFault::Stopped, kGarbage, false,
     false, kOpen},
    {"HelperClaimsAHugeText", Helper::Fake, false, "huge-length", 100, -1, CardFault::Stopped,
     kGarbage, false, false, kOpen},
    {"HelperSaysMoreThanAsked", Helper::Fake, false, "extra", 100, 0, CardFault::Stopped, kGarbage,
     false, false, 100},
    {"HelperMissing", Helper::Missing, false, nullptr, 100, -1, CardFault::NotStarted,
     "The card's driver could not be started: %HELPER%\n", true, false, kOpen},
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class HelperFault : public HelperCard, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(HelperFault, EndsOnlyTheHelperWithinTheBoundAndConnectRecovers)
{
    const FaultCase &c = GetParam();
    switch (c.helper) {
    case Helper::Real:
        installHelper();
        break;
    case Helper::Fake:
        installHelper(FAKE_CARD_HELPER);
        env.set("VANTREL_FAKE_HELPER", c.fault);
        break;
    case Helper::Missing:
        break;
    }
    if (c.truncated)
        installTruncated();
    else
        installLibrary(STANDIN_FULL);
    env.set("VANTREL_STANDIN_READINGS", "17,23");
    if (c.fault && c.helper == Helper::Real)
        env.set("VANTREL_STANDIN_FAULT", c.fault);
    QString reason = QString::fromUtf8(c.reason).replace(QStringLiteral("%HELPER%"),
                                                         QDir::toNativeSeparators(helperPath()));
    bool prefix = c.prefix;
    int readTimeoutMs = c.readTimeoutMs;
    int boundMs = c.boundMs;
#ifdef VANTREL_SANITIZED
    // The sanitizer's report of a crash takes longer than a read's bound.
    if (c.crash) {
        reason = QStringLiteral("The card's driver stopped (");
        prefix = true;
        readTimeoutMs = boundMs = kOpen;
    }
#endif

    HelperCardDriver driver(helperPath(), programFolder());
    driver.setReadTimeout(readTimeoutMs);
    QElapsedTimer took;
    if (c.goodReads < 0) {
        took.start();
        EXPECT_EQ(driver.OpenDevice(0), -1);
    } else {
        ASSERT_EQ(driver.OpenDevice(0), 0) << driver.problem().toStdString();
        for (int i = 0; i < c.goodReads; ++i)
            EXPECT_EQ(driver.ReadAnalogChannel(1 + i % 2), i % 2 ? 23 : 17);
        took.start();
        EXPECT_EQ(driver.ReadAnalogChannel(1 + c.goodReads % 2), 0);
    }
    const qint64 elapsed = took.elapsed();

    EXPECT_EQ(driver.lastFault(), c.expected);
    if (prefix) {
        EXPECT_TRUE(driver.faultReason().startsWith(reason)) << driver.faultReason().toStdString();
    } else {
        EXPECT_EQ(driver.faultReason(), reason);
    }
    if (c.goodReads < 0) {
        EXPECT_EQ(driver.problem(), driver.faultReason());
    }
    EXPECT_LT(elapsed, boundMs + kMarginMs);
    if (c.expected == CardFault::NoAnswer) {
        EXPECT_GE(elapsed, boundMs);
    }
    EXPECT_FALSE(driver.isRunning());
    EXPECT_TRUE(childProcesses(getpid()).empty()) << "the helper was left running";

    // Until the next OpenDevice every call fails at once with the same fault.
    const QString first = driver.faultReason();
    took.restart();
    EXPECT_EQ(driver.ReadAnalogChannel(2), 0);
    driver.CloseDevice();
    EXPECT_LT(took.elapsed(), kMarginMs);
    EXPECT_EQ(driver.lastFault(), c.expected);
    EXPECT_EQ(driver.faultReason(), first);

    // Connect with everything in order again.
    env.unset("VANTREL_STANDIN_FAULT");
    installHelper();
    installLibrary(STANDIN_FULL);
    EXPECT_EQ(driver.OpenDevice(0), 0) << driver.problem().toStdString();
    EXPECT_EQ(driver.lastFault(), CardFault::None);
    EXPECT_TRUE(driver.problem().isEmpty());
    EXPECT_EQ(driver.ReadAnalogChannel(2), 23);
}

INSTANTIATE_TEST_SUITE_P(Library, HelperFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
