// Runs a program with memory that is both writable and executable refused by the kernel, as
// a unit's MemoryDenyWriteExecute=yes has it, inherited by what it starts. Where the kernel
// cannot refuse it (before Linux 6.3) the program runs as it is, and says so.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT]...\n", argv[0]);
        return 125;
    }
    if (::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) != 0)
        std::fprintf(stderr, "write-and-execute memory not refused here: %s\n",
                     std::strerror(errno));
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
    return 126;
}
