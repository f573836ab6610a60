/*
 * Tests for the console objects, which send formatted text to standard output, to a hook and to
 * log files. The fixture resets the console state before and after each test and installs a hook
 * that gathers text in a static string. Most tests capture standard output around a few calls,
 * then compare it with the hook's text or with a log read back from a temporary folder.
 * TErrStreamConsole is tested apart, without the fixture, as it collects its text in memory.
 */
#include "core/Console.h"
#include "core/MainThread.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The log file as the lines waiting in its buffer leave it there.
std::string ReadFile(const std::string& path)
{
    // Without the flush, lines still in the buffer would be missing from the result. A file that
    // cannot be opened reads as an empty string.
    Console_Flush();
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        Console_Reset();
        // A fatal failure here makes gtest skip the test body, so no test writes to a path without
        // a folder.
        ASSERT_FALSE(m_dir.Path().empty());
        s_hooked.clear();
        Console_SetHook([](const char* text) { s_hooked += text; });
    }
    void TearDown() override { Console_Reset(); }
    std::string Path(const char* name) const { return m_dir.File(name); }

    // Static so that the hook, a lambda without captures, can reach it. It outlives each test,
    // hence the clear in SetUp.
    static inline std::string s_hooked;
    TempFolder m_dir;
};

TEST_F(ConsoleTest, LongLinesAreCutAtTheBufferSize)
{
    // 4095 characters and the terminating null make 4096 bytes; the last 905 of the 5000 are
    // dropped for both receivers.
    std::string line(5000, 'x');
    testing::internal::CaptureStdout();
    g_ReleaseConsole.Output("%s", line.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.size(), 4095u);
    EXPECT_EQ(s_hooked.size(), 4095u);
}

TEST_F(ConsoleTest, StandardOutputFoldsLineBreakPairsButTheLogKeepsThem)
{
    Console_SetOutputLog(Path("out.log").c_str());
    testing::internal::CaptureStdout();
    // Either order, \r\n or \n\r, folds to one \n: 17 characters go to the log and 14 to standard
    // output.
    g_ReleaseConsole.Output("one\r\ntwo\n\rthree\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\nthree\n");
    EXPECT_EQ(ReadFile(Path("out.log")), "one\r\ntwo\n\rthree\r\n");
}

TEST_F(ConsoleTest, NullFormatDeliversNothing)
{
    testing::internal::CaptureStdout();
    g_ReleaseConsole.Output(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(s_hooked, "");
}

TEST_F(ConsoleTest, DebugConsoleIsSilentUntilDebugOutput)
{
    testing::internal::CaptureStdout();
    g_DebugConsole.Output("Create Error Form\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Naming a debug log also turns on standard output. The earlier text is not replayed: the log
    // holds just the second line.
    Console_SetDebugOutputLog(Path("debug.log").c_str());
    testing::internal::CaptureStdout();
    g_DebugConsole.Output("Get Resolution\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Get Resolution\n");
    EXPECT_EQ(ReadFile(Path("debug.log")), "Get Resolution\n");
}

TEST_F(ConsoleTest, EachConsoleWritesItsOwnLog)
{
    Console_SetOutputLog(Path("out.log").c_str());
    Console_SetDebugOutputLog(Path("debug.log").c_str());
    testing::internal::CaptureStdout();
    g_ReleaseConsole.Output("release %d\n", 1);
    // The diagnostics console shares the debug log.
    g_DiagnosticsConsole.Output("Failed to load the game\n");
    g_ReleaseConsole.Output("release %d\n", 2);
    // The text is dropped, but the capture must end before another can start.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(Path("out.log")), "release 1\nrelease 2\n");
    EXPECT_EQ(ReadFile(Path("debug.log")), "Failed to load the game\n");
}

TEST_F(ConsoleTest, WorkerThreadLinesAreDeliveredAndFlagged)
{
    Console_SetOutputLog(Path("out.log").c_str());
    testing::internal::CaptureStdout();
    std::thread worker([] {
        g_ReleaseConsole.Output("from the worker\n");
        Thread_CheckMainThread("gc_collect");
    });
    // Joining first fixes the order of the output and keeps the worker's lines inside the capture.
    worker.join();
    Thread_CheckMainThread("on the main thread nothing is said");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "from the worker\n"
                   "THREAD SAFETY ERROR, this code can only be executed on the main thread:\ngc_collect\n");
    EXPECT_EQ(ReadFile(Path("out.log")), "from the worker\n");
}

// A log file is opened once and kept open (not opened and closed per line): lines written after it was renamed
// away still reach it, and its buffer reaches it whole, however many lines there are.
TEST_F(ConsoleTest, ALogFileStaysOpenWhereThePartOpensItPerLine)
{
    Console_SetOutputLog(Path("out.log").c_str());
    testing::internal::CaptureStdout();
    g_ReleaseConsole.Output("first\n");
    // Puts the first line in the file before the rename.
    Console_Flush();
    std::rename(Path("out.log").c_str(), Path("moved.log").c_str());
    std::string expected = "first\n";
    for (int i = 0; i < 20000; ++i) {
        g_ReleaseConsole.Output("line %d\n", i);
        expected += "line " + std::to_string(i) + "\n";
    }
    testing::internal::GetCapturedStdout();
    Console_Flush();
    EXPECT_EQ(ReadFile(Path("moved.log")), expected);
    EXPECT_FALSE(std::ifstream(Path("out.log")).good()) << "no file opened again by its name";
}

TEST(TErrStreamConsole, CollectsAndGrows)
{
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400u);
    EXPECT_STREQ(console.GetText(), "");
    console.Output("%s %d\n", "line", 1);
    EXPECT_STREQ(console.GetText(), "line 1\n");

    // Each appended text is cut to 16383 characters; the buffer grows by its length plus 1024 when it would fill.
    std::string part(20000, 'e');
    // Six parts bring the text to 7 + 98298 = 98305 characters, which still fits. The seventh
    // makes 114688, so the buffer grows once, to 119807.
    for (int i = 0; i < 7; ++i)
        console.Output("%s", part.c_str());
    EXPECT_EQ(std::string(console.GetText()).size(), 7u + 7 * 16383);
    EXPECT_EQ(console.Capacity(), 102400u + 16383 + 1024);
}

} // namespace
