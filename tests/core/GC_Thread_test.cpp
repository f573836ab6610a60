// The collector's thread at the end of the process: whichever way the process ends, the thread is stopped and
// joined before the process destroys the statics it reads.
#include "core/GC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A thread of the process named as the collector's.
bool CollectorThreadRuns()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "GC Thread")
            return true;
    }
    return false;
}

// Registered before the collector starts, so it runs after whatever the collector registers for the process's end,
// and just before the statics go: the code tells whether the thread was still there.
void ReportCollectorAtExit()
{
    // A joined thread may stay listed for a moment while the kernel lets it go; one left running stays listed.
    for (int i = 0; i < 1000 && CollectorThreadRuns(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (CollectorThreadRuns())
        std::_Exit(3);
}

TEST(GCThreadDeathTest, StdExitStopsAndJoinsTheCollectorBeforeTheStaticsGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(ReportCollectorAtExit);
            GC_StartThread();
            // The thread names itself once it runs.
            for (int i = 0; i < 10000 && !CollectorThreadRuns(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!CollectorThreadRuns())
                std::_Exit(2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
