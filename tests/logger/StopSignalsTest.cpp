// The logger's stop signals in a process of their own (a death test): the handler counts and
// ends the process itself, and it stays when its object goes, as the logger's teardown
// comes after it.
#ifndef _WIN32
#include "logger/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

TEST(StopSignalsDeathTest, OnlyTheThirdEndsTheProcessAlsoOnceTheirObjectIsGone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                StopSignals stop(STDERR_FILENO, false, 5);
            }
            std::raise(SIGTERM);
            std::raise(SIGINT);
            std::fputs("lived through two\n", stderr);
            std::fflush(stderr);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(5),
        "^SIGINT during the stop: the stop goes on, the files are still being written; a third "
        "signal forces the exit\nlived through two\nvantrel-logger: SIGTERM, a third stop signal: "
        "exit forced \\(status 5\\); a file not yet written stays in its journal for the next "
        "start\n$");
}

} // namespace
#endif
