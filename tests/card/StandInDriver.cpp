// A stand-in for the card's driver library, for driving the real loader in tests. Built in
// variants that each leave out one of the three card functions. The standin_* functions
// exist only here: they set what the card answers and count the calls.
#include "card/k8055Call.h"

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
} // namespace

#ifndef STANDIN_NO_OPEN
STANDIN_EXPORT int K8055_CALL OpenDevice(int cardAddress)
{
    ++g_openCalls;
    g_lastOpenAddress = cardAddress;
    return g_openResult;
}
#endif

#ifndef STANDIN_NO_CLOSE
STANDIN_EXPORT void K8055_CALL CloseDevice()
{
    ++g_closeCalls;
}
#endif

#ifndef STANDIN_NO_READ
STANDIN_EXPORT int K8055_CALL ReadAnalogChannel(int channel)
{
    if (channel < 1 || channel > 2)
        return 0;
    ++g_readCalls[channel];
    return g_readings[channel];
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
