// A driver library that tells where it was loaded from: OpenDevice writes the library's own
// path, the card address and the executable of the process that loaded it to the file named
// by VANTREL_PROBE_MARK and answers "card 0 open", so the program runs on without a message
// box.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int OpenDevice(int cardAddress)
{
    const char *mark = std::getenv("VANTREL_PROBE_MARK");
    Dl_info info{};
    if (mark && dladdr(reinterpret_cast<void *>(&OpenDevice), &info) && info.dli_fname) {
        char exe[PATH_MAX] = {};
        if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0)
            exe[0] = '?';
        if (std::FILE *f = std::fopen(mark, "w")) {
            std::fprintf(f, "%s %d %s\n", info.dli_fname, cardAddress, exe);
            std::fclose(f);
        }
    }
    return 0;
}

PROBE_EXPORT void CloseDevice() {}

PROBE_EXPORT int ReadAnalogChannel(int channel)
{
    return channel == 1 ? 128 : 23;
}
