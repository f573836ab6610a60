// The main of every test program: starts the process the way the runner does before any game code.
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "platform/os/CrashReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRICK_TESTS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVRICK_TESTS_UNDER_ASAN 1
#endif

namespace {

void WriteError(const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

// A crash that shows only now and then (under load, on one machine) must leave more than the signal's name in the
// run's log: the test that was running and a backtrace.
void ReportCrash(int signal, const void* address)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    WriteError("\ncrashed in ");
    WriteError(test ? test->test_suite_name() : "(between tests)");
    WriteError(".");
    WriteError(test ? test->name() : "");
    WriteError("\n");
    OS_WriteCrashReportTo(STDERR_FILENO, signal, address);
}

} // namespace

int main(int argc, char** argv)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Timing_Init();
#ifndef TOVRICK_TESTS_UNDER_ASAN
    // The sanitizers report crashes better themselves.
    OS_InstallCrashHandler(ReportCrash);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
