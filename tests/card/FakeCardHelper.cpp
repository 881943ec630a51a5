// Stands in for vantrel-card-helper where the real one could not be made to misbehave: it
// answers the first request as VANTREL_FAKE_HELPER says, then stays until it is killed.
//   babble       text instead of an answer
//   huge-length  an OpenDevice answer whose problem text would be 4 GiB long
//   extra        a proper OpenDevice answer (card 0) with a byte more
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main()
{
    char request[5];
    if (std::fread(request, 1, sizeof request, stdin) != sizeof request)
        return 1;
    const char *mode = std::getenv("VANTREL_FAKE_HELPER");
    if (mode && std::strcmp(mode, "huge-length") == 0) {
        const unsigned char answer[] = {1, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
        std::fwrite(answer, 1, sizeof answer, stdout);
    } else if (mode && std::strcmp(mode, "extra") == 0) {
        const unsigned char answer[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 'x'};
        std::fwrite(answer, 1, sizeof answer, stdout);
    } else {
        std::fputs("hello, this is the card\n", stdout);
    }
    std::fflush(stdout);
    // Not even the end of stdin ends it: only a kill does.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(60));
}
