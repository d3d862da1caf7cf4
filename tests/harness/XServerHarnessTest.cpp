// The test harness itself: a test that starts an X server of its own and then dies leaves
// nothing behind that keeps ctest waiting.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Milliseconds from the start of the program until its output pipe closes, or -1 when it
// stays open for timeoutMs: what ctest waits for before it takes a test as ended.
long long MillisecondsUntilOutputCloses(const char* program, int timeoutMs, int& status) {
    int fds[2];
    if (pipe(fds) != 0)
        return -2;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    const auto start = std::chrono::steady_clock::now();
    long long closedMs = -1;
    char buffer[4096];
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        if (elapsed >= timeoutMs)
            break;
        pollfd poller{fds[0], POLLIN, 0};
        if (poll(&poller, 1, static_cast<int>(timeoutMs - elapsed)) <= 0)
            continue;
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got == 0) {
            closedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
            break;
        }
        if (got < 0 && errno != EINTR)
            break;
    }
    close(fds[0]);
    waitpid(pid, &status, 0);
    return closedMs;
}

TEST(XServerHarnessTest, ATestThatDiesTakesItsXServerAndItsOutputAlong) {
    int status = 0;
    const long long closedMs = MillisecondsUntilOutputCloses(KAVRIEN_DYING_PROBE, 30000, status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "the probe did not die";
    ASSERT_GE(closedMs, 0) << "something the dead test started still holds its output";
    EXPECT_LT(closedMs, 20000);
}

} // namespace
