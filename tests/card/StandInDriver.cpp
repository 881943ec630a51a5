// A stand-in for the card's driver library, for driving the real loader in tests. Built in
// variants that each leave out one of the three card functions. The standin_* functions
// exist only here: they set what the card answers and count the calls.
//
// Loaded by vantrel-card-helper, out of the test's reach, it takes what it answers and how
// it misbehaves from the environment the helper inherits, read once when it is loaded:
//   VANTREL_STANDIN_OPEN      what OpenDevice answers (0 when unset)
//   VANTREL_STANDIN_READINGS  "R1,R2": what inputs 1 and 2 read; "count": every read the
//                             next number (mod 256) of one count from 0, over both inputs
//   VANTREL_STANDIN_FAULT     crash-load (SIGSEGV while loading), crash-open, hang-open,
//                             print-open (OpenDevice prints an answer of its own to stdout),
//                             crash-read, exit-read (prints a line, exits with status 3),
//                             hang-read, hang-read-every:N (every N-th read), slow-read:MS,
//                             hold-read-after:N (after N reads, each waits while the file
//                             VANTREL_STANDIN_HOLD exists; the log gets "held" as it begins)
//   VANTREL_STANDIN_LOG       a file that gets a line for each call: "open 0", "read 1", "close"
// A hang is a sleep of a minute, far beyond any bound of the program.
#include "card/k8055Call.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
int g_openResult = 0;
int g_readings[3] = {0, 0, 0};
int g_openCalls = 0;
int g_lastOpenAddress = -99;
int g_closeCalls = 0;
int g_readCalls[3] = {0, 0, 0};
bool g_counting = false;

enum class Fault
{
    None,
    CrashOpen,
    HangOpen,
    PrintOpen,
    CrashRead,
    ExitRead,
    HangRead,
    SlowRead,
    HoldRead
};
Fault g_fault = Fault::None;
int g_faultArgument =
    0; // N of hang-read-every (0: every read) and hold-read-after, MS of slow-read

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void logCall(const char *what, int argument)
{
    const std::string log = environment("VANTREL_STANDIN_LOG");
    if (log.empty())
        return;
    if (std::FILE *f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, argument < 0 ? "%s\n" : "%s %d\n", what, argument);
        std::fclose(f);
    }
}

void hang(int ms = 60000)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// What the environment says, at load time.
struct FromEnvironment
{
    FromEnvironment()
    {
        const std::string open = environment("VANTREL_STANDIN_OPEN");
        if (!open.empty())
            g_openResult = std::atoi(open.c_str());
        const std::string readings = environment("VANTREL_STANDIN_READINGS");
        g_counting = readings == "count";
        if (const auto comma = readings.find(','); comma != std::string::npos) {
            g_readings[1] = std::atoi(readings.substr(0, comma).c_str());
            g_readings[2] = std::atoi(readings.substr(comma + 1).c_str());
        }
        const std::string fault = environment("VANTREL_STANDIN_FAULT");
        const auto colon = fault.find(':');
        const std::string name = fault.substr(0, colon);
        if (colon != std::string::npos)
            g_faultArgument = std::atoi(fault.substr(colon + 1).c_str());
        if (name == "crash-load")
            std::raise(SIGSEGV);
        const struct
        {
            const char *name;
            Fault fault;
        } names[] = {
            {"crash-open", Fault::CrashOpen},     {"hang-open", Fault::HangOpen},
            {"print-open", Fault::PrintOpen},     {"crash-read", Fault::CrashRead},
            {"exit-read", Fault::ExitRead},       {"hang-read", Fault::HangRead},
            {"hang-read-every", Fault::HangRead}, {"slow-read", Fault::SlowRead},
            {"hold-read-after", Fault::HoldRead},
        };
        for (const auto &n : names) {
            if (name == n.name)
                g_fault = n.fault;
        }
    }
} g_fromEnvironment;

} // namespace

#ifndef STANDIN_NO_OPEN
STANDIN_EXPORT int K8055_CALL OpenDevice(int cardAddress)
{
    ++g_openCalls;
    g_lastOpenAddress = cardAddress;
    logCall("open", cardAddress);
    if (g_fault == Fault::CrashOpen)
        std::raise(SIGSEGV);
    if (g_fault == Fault::HangOpen)
        hang();
    if (g_fault == Fault::PrintOpen) {
        // An answer to OpenDevice as the helper would give it, saying card 3.
        const char answer[] = {1, 3, 0, 0, 0, 0, 0, 0, 0};
        std::fwrite(answer, 1, sizeof answer, stdout);
        std::fflush(stdout);
    }
    return g_openResult;
}
#endif

#ifndef STANDIN_NO_CLOSE
STANDIN_EXPORT void K8055_CALL CloseDevice()
{
    ++g_closeCalls;
    logCall("close", -1);
}
#endif

#ifndef STANDIN_NO_READ
STANDIN_EXPORT int K8055_CALL ReadAnalogChannel(int channel)
{
    if (channel < 1 || channel > 2)
        return 0;
    ++g_readCalls[channel];
    logCall("read", channel);
    const int reads = g_readCalls[1] + g_readCalls[2];
    switch (g_fault) {
    case Fault::CrashRead:
        std::raise(SIGSEGV);
        break;
    case Fault::ExitRead:
        std::puts("stand-in leaves");
        std::fflush(stdout);
        std::_Exit(3);
    case Fault::HangRead:
        if (g_faultArgument <= 0 || reads % g_faultArgument == 0)
            hang();
        break;
    case Fault::SlowRead:
        hang(g_faultArgument);
        break;
    case Fault::HoldRead:
        if (reads > g_faultArgument) {
            const std::string hold = environment("VANTREL_STANDIN_HOLD");
            logCall("held", -1);
            while (!hold.empty() && std::filesystem::exists(hold))
                hang(5);
        }
        break;
    default:
        break;
    }
    return g_counting ? (reads - 1) % 256 : g_readings[channel];
}
#endif

STANDIN_EXPORT void standin_setOpenResult(int result)
{
    g_openResult = result;
}

STANDIN_EXPORT void standin_setReading(int input, int value)
{
    if (input >= 1 && input <= 2)
        g_readings[input] = value;
}

STANDIN_EXPORT int standin_openCalls()
{
    return g_openCalls;
}

STANDIN_EXPORT int standin_lastOpenAddress()
{
    return g_lastOpenAddress;
}

STANDIN_EXPORT int standin_closeCalls()
{
    return g_closeCalls;
}

STANDIN_EXPORT int standin_readCalls(int input)
{
    return input >= 1 && input <= 2 ? g_readCalls[input] : 0;
}
