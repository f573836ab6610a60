// Part of a test run in a forked child, where it may change what a whole process shares (a file-size limit, mounts of
// its own) without touching the test program. The child's expectations fail there, printed as usual, and make its
// exit status; the parent waits for it with a generous bound, at once or after work of its own beside it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The status a child ends with when what it needs is not there (no rights to mount, say): the test is skipped.
constexpr int kChildCannotRun = 77;

// A child started on the body, running beside the caller until WaitForChild; -1 when fork failed.
inline pid_t StartChild(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The child ends with the test program: a test that crashed leaves nothing running on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    return child;
}

// "passed", "failed", "cannot run", "killed by signal N" or "timed out" (the child killed once the limit passed).
inline std::string WaitForChild(pid_t child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return "timed out";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    return code == 0 ? "passed" : code == kChildCannotRun ? "cannot run" : "failed";
}

// The body run in a child to its end: WaitForChild's answers, or "fork failed".
inline std::string RunInChild(const std::function<void()>& body, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const pid_t child = StartChild(body);
    return child < 0 ? "fork failed" : WaitForChild(child, limit);
}
