// The relaunch of the runner: this test program starts itself again as the new runner, running one of the
// RelaunchChild tests below (disabled in ordinary runs: they are only the child's side), and the shared block
// with its environment variable as the built runner meets them.
#include "ShellFixtures.h"

#include "core/Timing.h"
#include "platform/os/Process.h"
#include "render/SharedRunnerBlock.h"
#include "shell/Runner_Relaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A marker value: the parent writes it into the block, and a child that reads it back has the
// parent's block and not a fresh one.
constexpr int32_t kParentCanvasWidth = 1234;
constexpr const char* kChildFolder = "relaunch_here";

// --- the child's side

// Takes the block over and presents its first frame when it finds the parent's window state and its working
// folder; otherwise it ends without one.
TEST(RelaunchChild, DISABLED_PresentsWhenItSeesTheParentsWindow)
{
    // Has to come first: the checks below expect the block to be taken over and the environment
    // variable to be gone by then.
    SharedRunnerBlock_Init();
    bool sawParent = SharedRunnerBlock_StartedByParent() && g_SharedRunnerBlock.canvasWidth == kParentCanvasWidth &&
                     fs::current_path().filename() == kChildFolder &&
                     !OS_GetEnvironmentVariable(kRunnerBlockVariable);
    // Leaves at once with presentCount untouched, which the parent sees as a child that ended
    // without a frame.
    if (!sawParent)
        std::_Exit(3);
    // What the renderer does at the first presented frame.
    ++g_SharedRunnerBlock.presentCount;
}

TEST(RelaunchChild, DISABLED_EndsWithoutAFrame)
{
    // Even exit code 0 is no success for the parent: only a presented frame counts.
    std::_Exit(0);
}

TEST(RelaunchChild, DISABLED_NeverPresents)
{
    // Far longer than the 500 ms the parent allows and the 10 s its test accepts, so a parent that
    // waited for this child to finish by itself would be noticed.
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

// --- the parent's side

std::string ChildArguments(const char* test)
{
    // The child tests carry the DISABLED_ prefix, so the filter alone would not run them; the
    // first flag is needed too.
    return std::string("--gtest_also_run_disabled_tests --gtest_brief=1 --gtest_filter=RelaunchChild.DISABLED_") +
           test;
}

// Each test works in a temporary folder that holds the child's folder, because relaunch folders
// are given relative to the current one. The block is set up before its canvas width is written,
// and reset afterwards so no state passes to the next test.
class Relaunch : public testing::Test {
protected:
    void SetUp() override
    {
        SharedRunnerBlock_Init();
        m_saved = fs::current_path();
        fs::current_path(m_folder.Path());
        fs::create_directory(kChildFolder);
        g_SharedRunnerBlock.canvasWidth = kParentCanvasWidth;
    }
    void TearDown() override
    {
        // Members are destroyed after TearDown, so the process has left the temporary folder by
        // the time m_folder goes.
        fs::current_path(m_saved);
        SharedRunnerBlock_Reset();
    }

    struct Result {
        bool presented;
        std::string output;
        double seconds;
    };

    // Blocks until Runner_StartAndWait has decided, and keeps its result, its printed text and the
    // time taken. The steady clock keeps changes of the system time out of the measurement.
    Result Run(const char* program, const char* arguments, const char* folder, int64_t timeoutMicros)
    {
        Result r{};
        auto start = std::chrono::steady_clock::now();
        r.output = CapturedStdout([&] { r.presented = Runner_StartAndWait(program, arguments, folder, timeoutMicros); });
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    }

    TempFolder m_folder;
    fs::path m_saved;
};

TEST_F(Relaunch, TheNewRunnerTakesTheWindowOverAndItsFirstFrameIsTheSignal)
{
    int32_t before = g_SharedRunnerBlock.presentCount;
    Result r = Run("", ChildArguments("PresentsWhenItSeesTheParentsWindow").c_str(), kChildFolder,
                   kRelaunchTimeoutMicros);
    EXPECT_TRUE(r.presented) << r.output;
    // The child raised the count in its own process; seeing exactly one more here shows that both
    // use the same memory.
    EXPECT_EQ(g_SharedRunnerBlock.presentCount, before + 1);
    EXPECT_NE(r.output.find("Setting workingdir to " + (fs::current_path() / kChildFolder).string() + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(OS_GetEnvironmentVariable(kRunnerBlockVariable)) << "the handle is only set while the child starts";
}

// A child that ends, or shows nothing in the time allowed, leaves this game running; the latter is stopped.
TEST_F(Relaunch, AChildWithoutAFrameLeavesThisGameRunning)
{
    Result ended = Run(nullptr, ChildArguments("EndsWithoutAFrame").c_str(), nullptr, kRelaunchTimeoutMicros);
    EXPECT_FALSE(ended.presented);
    EXPECT_NE(ended.output.find("The new runner ended before its first frame: this game goes on\n"),
              std::string::npos)
        << ended.output;
    EXPECT_LT(ended.seconds, 10.0);

    // 500000 microseconds are the 500 ms named in the message.
    Result silent = Run(nullptr, ChildArguments("NeverPresents").c_str(), nullptr, 500000);
    EXPECT_FALSE(silent.presented);
    EXPECT_NE(silent.output.find("The new runner showed no frame within 500 ms: it is stopped and this game goes "
                                 "on\n"),
              std::string::npos)
        << silent.output;
    EXPECT_LT(silent.seconds, 10.0) << "the stopped child was not waited for";
}

TEST_F(Relaunch, ARelaunchThatCannotStartOrLeavesItsBoundsIsRefusedAndTheGameGoesOn)
{
    struct Case {
        const char* program;
        const char* folder;
        std::string expected;
    };
    const Case cases[] = {
        {"", "missing_folder", "CreateProcess() failed with error code: 0x2\n"},
        {"", "../elsewhere", "A relaunch's working folder stays inside the current folder, not ../elsewhere\n"},
        {"", "/tmp", "A relaunch's working folder stays inside the current folder, not /tmp\n"},
        {"/bin/sh", "", "A relaunch starts this runner only, not /bin/sh\n"},
    };
    for (const Case& c : cases) {
        // The child named here would present if it ran in the right folder, but each case is
        // expected to be turned down or to fail at the start.
        Result r = Run(c.program, ChildArguments("PresentsWhenItSeesTheParentsWindow").c_str(), c.folder,
                       kRelaunchTimeoutMicros);
        EXPECT_FALSE(r.presented) << c.folder;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.folder << "\n" << r.output;
        EXPECT_FALSE(OS_GetEnvironmentVariable(kRunnerBlockVariable));
    }
}

// --- the built runner and the environment variable

struct RunnerRun {
    int exitCode;
    std::string output;
};

RunnerRun RunRunnerWith(const std::string& folder, const std::string& environment)
{
    // The assignment stands right before the program, so the shell sets the variable for that one
    // command and this test's own environment stays as it was.
    std::string command = "cd '" + folder + "' && " + environment + " '" + TOVRICK_RUNNER +
                          "' -normalprocesspriority -headless -game fixture.win 2>&1";
    RunnerRun r{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    size_t n;
    // Reads until the runner closes its output, so a long log cannot fill the pipe and stall it
    // before pclose waits for its end.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    int status = pclose(pipe);
    // A run ended by a signal gets 128 plus the signal number, as shells report it: signal 11
    // gives 139, which cannot be taken for the expected 0 or 1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST(RunnerBlockHandle, AStaleHandleIsLoggedAndAnUnmappableBlockEndsTheRunner)
{
    TempFolder folder;
    datafile::Gen8 header;
    header.projectName = "BlockHandleTest";
    SaveBytes(folder.File("fixture.win"), HeaderFile(header));

    // The handle is a descriptor number in hex, so 7D means 125, one the runner is not expected to
    // have open.
    RunnerRun stale = RunRunnerWith(folder.Path(), "TOVRICK_RUNNER_BLOCK_HANDLE=7D");
    EXPECT_EQ(stale.exitCode, 0) << stale.output;
    EXPECT_NE(stale.output.find("TOVRICK_RUNNER_BLOCK_HANDLE=7D names no shared runner block: this runner makes its "
                                "own\n"),
              std::string::npos)
        << stale.output;

    // A memory file too small for the block, inherited by the runner.
    int fd = memfd_create("TooSmall", MFD_ALLOW_SEALING);
    // The memory file starts with 0 bytes and is never grown. It is created without the
    // close-on-exec flag, so the descriptor stays open through the shell into the runner.
    ASSERT_GE(fd, 0);
    char handle[16];
    // Written in hex to match how the handle is read: descriptor 10 becomes "A".
    std::snprintf(handle, sizeof handle, "%X", fd);
    RunnerRun small = RunRunnerWith(folder.Path(), std::string("TOVRICK_RUNNER_BLOCK_HANDLE=") + handle);
    // Closed only after the run, since the runner inherits the descriptor when it is started.
    close(fd);
    EXPECT_EQ(small.exitCode, 1) << small.output;
    EXPECT_NE(small.output.find("Unable to map inherited SharedRunnerBlock (error 22)!\n"), std::string::npos)
        << small.output;
}

} // namespace
