#include "platform/WatchedProgram.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <string>

namespace {

// Waits (at most 10 s) until the watched program has ended; its exit code.
int ExitCodeOf(CWatchedProgram& program) {
    pollfd watch{program.Fd(), POLLIN, 0};
    if (::poll(&watch, 1, 10000) != 1)
        return -2;
    return program.TakeExitCode();
}

TEST(WatchedProgram, TellsHowTheProgramEnded) {
    const struct {
        const char* script;
        int code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -KILL $$", -1},
        // Its standard streams lead nowhere: reading ends at once, writing goes unread.
        {"read line; echo written; echo also >&2; test -z \"$line\"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        CWatchedProgram program;
        ASSERT_EQ(program.Start("sh", {"-c", c.script}), 0);
        ASSERT_GE(program.Fd(), 0);
        EXPECT_EQ(ExitCodeOf(program), c.code);
        EXPECT_EQ(program.Fd(), -1);  // the watch has ended
        EXPECT_EQ(program.TakeExitCode(), -1);
    }
}

TEST(WatchedProgram, AMissingProgramIsNotStarted) {
    CWatchedProgram program;
    EXPECT_EQ(program.Start("brisklyn-no-such-program", {}), ENOENT);
    EXPECT_EQ(program.Fd(), -1);
}

// Signals this process blocks (a signalfd takes SIGTERM, for instance) reach the program as a
// fresh program gets them.
TEST(WatchedProgram, StartsWithTheSignalsUnblocked) {
    sigset_t term;
    sigset_t before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    CWatchedProgram program;
    const int rc = program.Start("sh", {"-c", "kill -TERM $$; exit 0"});
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ExitCodeOf(program), -1);
}

}  // namespace
