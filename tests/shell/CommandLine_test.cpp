/*
 * Runs command lines through CommandLine_Parse and checks what they leave behind: the fields of
 * g_RunOptions, the list of arguments, the two overlay words and the log files. Parse in the
 * fixture feeds one line in and captures what the parser prints, then the tests read the globals
 * directly and the arguments through Argument. All of that state belongs to the process, so the
 * fixture resets the options before and after a test, and a test that parses several independent
 * lines calls ResetOptions between them. The argument list is not part of that reset and stays
 * until a later line replaces it.
 */
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "shell/CommandLine.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// CommandLine_Argument hands over a text that the caller must free, so it is copied into a
// std::string first. A null result turns into "<null>", which keeps an index outside the list
// apart from an argument that is there but empty.
std::string Argument(int n)
{
    char* copy = CommandLine_Argument(n);
    std::string text = copy ? copy : "<null>";
    MemoryManager::Free(copy);
    return text;
}

std::vector<std::string> Arguments()
{
    std::vector<std::string> all;
    for (int i = 0; i < CommandLine_ArgumentCount(); ++i)
        all.push_back(Argument(i));
    return all;
}

// Uses the same "<null>" mark for option texts. An option that was not given and one given without
// a value then compare differently: "-game" at the end of a line is expected to leave an empty
// text, not a null pointer.
std::string Text(const char* text)
{
    return text ? text : "<null>";
}

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override { ResetOptions(); }
    void TearDown() override
    {
        // The log switches change the consoles, which lie outside g_RunOptions, so they need a
        // reset of their own after the options.
        ResetOptions();
        Console_Reset();
    }

    // The options outlive a parse by design; each test starts from the process's first state.
    static void ResetOptions()
    {
        RunOptions& o = g_RunOptions;
        // The option texts are owned through raw pointers. They have to be freed before the
        // assignment below overwrites the pointers, or each reset would leak them.
        for (char* text : {o.gameFileName, o.inputFileName, o.minidumpDir, o.exitGame, o.dir, o.zzdebugPath,
                           o.profileDumpFile})
            MemoryManager::Free(text);
        o = RunOptions{};
        // These three starting values are set after the blank RunOptions because cases depend on
        // them: "-monitor span" expects monitorNumber to be still -1, and "-normalprocesspriority"
        // proves something only if priorityBoost began as true.
        o.sleepMargin = 10;
        o.monitorNumber = -1;
        o.priorityBoost = true;
        // The overlay words are separate globals, so clearing RunOptions does not touch them. The
        // cases compare the whole word, and a bit left by an earlier line would make them fail.
        g_DebugOverlayFlags = 0;
        g_DebugOverlayCollapsed = 0;
    }

    static void Parse(const std::string& line)
    {
        // The parser prints a banner to stdout. Capturing it keeps the test log readable and lets
        // a test search the text in s_stdout, which holds the output of the latest parse.
        testing::internal::CaptureStdout();
        CommandLine_Parse(line.c_str());
        s_stdout = testing::internal::GetCapturedStdout();
    }

    static inline std::string s_stdout;
};

// The condition is a function rather than a value because the table is built before any line is
// parsed. It must look at the options afterwards, when the loop calls it.
struct SwitchCase {
    const char* line;
    std::function<bool()> holds;
};

// Single switches and sequences of them: a later switch may undo part of an earlier one.
TEST_F(CommandLineTest, EachSwitchSequenceSetsItsRunOptions)
{
    // ResetOptions assigns into the same global object, so this reference, and the lambdas that
    // use it, keep seeing the current values through the whole loop.
    const RunOptions& o = g_RunOptions;
    // The number rows show how values are read: leading digits count and the rest is ignored, so
    // "7ms" gives 7 and "1e3" gives 1. A sign or no digits gives 0, and 99999999999 stops at
    // 2147483647, the largest 32-bit int. The overlay rows show that the later switch replaces the
    // open windows: "-debug -audiodebug" ends at 0x40000010, the reverse order at 0x40000002.
    const SwitchCase cases[] = {
        {"-trace", [&] { return o.trace; }},
        {"-vmtrace", [&] { return o.vmTrace; }},
        {"-ext", [&] { return o.extensionCallsOff; }},
        {"-noerrors", [&] { return o.noErrors; }},
        {"-oldexec", [&] { return o.codeExecutionOff; }},
        {"-noaudio", [&] { return o.audioOff; }},
        {"-inawindow", [&] { return o.inAWindow; }},
        {"-minidump", [&] { return o.crashHandling && !o.fullDumps; }},
        {"-fullminidump", [&] { return o.crashHandling && o.fullDumps; }},
        {"-minidumpdir /tmp/dumps", [&] { return Text(o.minidumpDir) == "/tmp/dumps"; }},
        {"-game a.win", [&] { return Text(o.gameFileName) == "a.win"; }},
        {"-exit b.win", [&] { return Text(o.exitGame) == "b.win"; }},
        {"-dir d", [&] { return Text(o.dir) == "d"; }},
        {"-zzdebugpath p", [&] { return Text(o.zzdebugPath) == "p"; }},
        {"-record in.rec", [&] { return o.recordInput && !o.playbackInput && Text(o.inputFileName) == "in.rec"; }},
        {"-steam", [&] { return o.noExternalCalls; }},
        {"-software", [&] { return o.software; }},
        {"-intel", [&] { return o.intel[0] && o.intel[1]; }},
        {"-audiodebug", [&] { return g_DebugOverlayFlags == 0x40000010u; }},
        {"-networkdebug", [&] { return o.networkDebug; }},
        {"-vanillaGFX", [&] { return o.vanillaGFX; }},
        {"-playback out.rec", [&] { return o.playbackInput && Text(o.inputFileName) == "out.rec"; }},
        {"-headless", [&] { return o.headless && o.crashHandling && !o.fullDumps; }},
        {"-fullminidump -minidump", [&] { return o.crashHandling && !o.fullDumps; }},
        {"-fullminidump -headless", [&] { return o.headless && o.crashHandling && !o.fullDumps; }},
        {"-minidump -fullminidump", [&] { return o.crashHandling && o.fullDumps; }},
        {"-debug -audiodebug",
         [&] { return g_DebugOverlayFlags == 0x40000010u && g_DebugOverlayCollapsed == 0x40000002u; }},
        {"-audiodebug -debug", [&] { return g_DebugOverlayFlags == 0x40000002u; }},
        {"-profiledump prof.txt 30", [&] { return Text(o.profileDumpFile) == "prof.txt" && o.profileDumpSeconds == 30; }},
        {"-sleepmargin 5", [&] { return o.sleepMargin == 5 && o.sleepMarginGiven; }},
        {"-sleepmargin 7ms", [&] { return o.sleepMargin == 7; }},
        {"-sleepmargin", [&] { return o.sleepMargin == 0 && o.sleepMarginGiven; }},
        {"-sleepmargin -5", [&] { return o.sleepMargin == 0; }},
        {"-sleepmargin +5", [&] { return o.sleepMargin == 0; }},
        {"-sleepmargin 99999999999", [&] { return o.sleepMargin == 2147483647; }},
        {"-profiledump p.txt 1e3", [&] { return o.profileDumpSeconds == 1; }},
        {"-multivb", [&] { return o.vertexBufferMethod == 1 && o.vertexBufferMethodGiven; }},
        {"-novb", [&] { return o.vertexBufferMethod == 2 && o.vertexBufferMethodGiven; }},
        {"-compresstextures", [&] { return o.compressTextures; }},
        {"-manualvsync", [&] { return o.manualVSync; }},
        {"-nodirectinput", [&] { return o.noDirectInput; }},
        {"-runTest", [&] { return o.runTest; }},
        {"-nosteamrestart", [&] { return o.noSteamRestart; }},
        {"-wallpaper", [&] { return o.wallpaper; }},
        {"-monitor 2", [&] { return o.monitorMode == kMonitorNumber && o.monitorNumber == 2; }},
        {"-monitor span", [&] { return o.monitorMode == kMonitorSpan && o.monitorNumber == -1; }},
        {"-monitor main", [&] { return o.monitorMode == kMonitorMain; }},
        {"-monitor x", [&] { return o.monitorMode == kMonitorNumber && o.monitorNumber == 0; }},
        {"-monitor -2", [&] { return o.monitorMode == kMonitorNumber && o.monitorNumber == 0; }},
        {"-monitor span -monitor 3", [&] { return o.monitorMode == kMonitorNumber && o.monitorNumber == 3; }},
        {"-normalprocesspriority", [&] { return !o.priorityBoost; }},
        {"-game", [&] { return Text(o.gameFileName).empty(); }},
    };
    for (const SwitchCase& c : cases) {
        // Most options outlive a parse, so without this a row could pass on what an earlier row
        // had set.
        ResetOptions();
        Parse(std::string("tovrick ") + c.line);
        EXPECT_TRUE(c.holds()) << c.line;
    }
}

TEST_F(CommandLineTest, SwitchesMatchTheWholeTokenWithItsCase)
{
    // Four near misses: another case, a longer word, no dash and one letter too many. None acts as
    // a switch, yet all are kept as arguments, which with the program name makes 5.
    Parse("tovrick -Trace -traced trace -noaudiox");
    EXPECT_FALSE(g_RunOptions.trace);
    EXPECT_FALSE(g_RunOptions.audioOff);
    EXPECT_EQ(CommandLine_ArgumentCount(), 5);
}

TEST_F(CommandLineTest, QuotesGroupSpacesAndAreDropped)
{
    Parse("\"/opt/my games/tovrick\" -game \"/home/a b/data.win\"");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"/opt/my games/tovrick", "-game", "/home/a b/data.win"}));
    EXPECT_EQ(Text(g_RunOptions.gameFileName), "/home/a b/data.win");
    EXPECT_NE(s_stdout.find(" *     Tovrick v1.0.0.0    *\n"), std::string::npos);
}

TEST_F(CommandLineTest, TrailingSpacesAndControlCharactersEndTokens)
{
    // The tab and the control character separate tokens just as spaces do, and runs of separators
    // add no empty entries. The escape ends after 01 because x is not a hex digit, so the last
    // token is a plain "x".
    Parse("  tovrick\t-trace \x01x   ");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"tovrick", "-trace", "x"}));
    EXPECT_TRUE(g_RunOptions.trace);
}

TEST_F(CommandLineTest, DebugOpensTheOverlayOnlyBeforeAGameFileIsSet)
{
    Parse("tovrick -game x.win -debug");
    EXPECT_EQ(g_DebugOverlayFlags, 0u);
    // The name x.win would otherwise outlive the first parse, and -debug would again find a game
    // file already set.
    ResetOptions();
    Parse("tovrick -debug -game x.win");
    EXPECT_EQ(g_DebugOverlayFlags, 0x40000002u);
    EXPECT_EQ(g_DebugOverlayCollapsed, 0x40000002u);
}

TEST_F(CommandLineTest, PlaybackWinsInEitherOrderAndTheLastFileNameIsUsed)
{
    struct Case {
        const char* line;
        const char* file;
    };
    // The second row is the telling one: a later -record leaves playback on but still replaces the
    // file name.
    const Case cases[] = {
        {"tovrick -record first.rec -playback second.rec", "second.rec"},
        {"tovrick -playback first.rec -record second.rec", "second.rec"},
    };
    for (const Case& c : cases) {
        ResetOptions();
        Parse(c.line);
        EXPECT_TRUE(g_RunOptions.playbackInput) << c.line;
        EXPECT_EQ(Text(g_RunOptions.inputFileName), c.file) << c.line;
    }
}

TEST_F(CommandLineTest, AValueSwitchTakesTheNextTokenWhateverItIs)
{
    // -game takes "-trace" as its value, so the token is used up and is not looked at again as a
    // switch.
    Parse("tovrick -game -trace");
    EXPECT_EQ(Text(g_RunOptions.gameFileName), "-trace");
    EXPECT_FALSE(g_RunOptions.trace);
}

TEST_F(CommandLineTest, ANewParseResetsOnlyItsOwnOptions)
{
    // The line sets options of both kinds. The second parse clears the audio, code execution,
    // extension, window and record flags, while trace, the sleep margin and the game file name
    // stay as they were.
    Parse("tovrick -noaudio -oldexec -ext -inawindow -record r.rec -game g.win -trace -sleepmargin 3");
    Parse("tovrick -nodirectinput");
    const RunOptions& o = g_RunOptions;
    EXPECT_FALSE(o.audioOff);
    EXPECT_FALSE(o.codeExecutionOff);
    EXPECT_FALSE(o.extensionCallsOff);
    EXPECT_FALSE(o.inAWindow);
    EXPECT_FALSE(o.recordInput);
    EXPECT_TRUE(o.trace);
    EXPECT_EQ(o.sleepMargin, 3);
    EXPECT_EQ(Text(o.gameFileName), "g.win");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"tovrick", "-nodirectinput"}));
}

TEST_F(CommandLineTest, AnEmptyLineKeepsTheArgumentsAndStillResets)
{
    Parse("tovrick -noaudio");
    // An empty line clears the per-parse options but leaves the two old arguments in place. Index
    // 2, one past the last, and index -1 both give null.
    Parse("");
    EXPECT_FALSE(g_RunOptions.audioOff);
    EXPECT_EQ(CommandLine_ArgumentCount(), 2);
    EXPECT_EQ(Argument(2), "<null>");
    EXPECT_EQ(Argument(-1), "<null>");
}

TEST_F(CommandLineTest, ArgumentsPastTheHundredthAreDroppedButStillRead)
{
    // The line has 152 tokens: the program, 150 arguments and -trace. The first 100 are stored, so
    // index 99 holds arg98, since the program takes index 0. The switch at index 151 is not stored
    // but still takes effect.
    std::string line = "tovrick";
    for (int i = 0; i < 150; ++i)
        line += " arg" + std::to_string(i);
    Parse(line + " -trace");
    EXPECT_EQ(CommandLine_ArgumentCount(), kCommandLineMaxArguments);
    EXPECT_EQ(Argument(99), "arg98");
    EXPECT_TRUE(g_RunOptions.trace);
}

TEST_F(CommandLineTest, ATokenKeepsAtMost4095Bytes)
{
    // The 5000 bytes are cut to 4095, which leaves room for the terminator in a buffer of 4096.
    // The rest is skipped rather than read as a new token, so -trace is still recognised.
    Parse("tovrick -game " + std::string(5000, 'g') + " -trace");
    EXPECT_EQ(std::strlen(g_RunOptions.gameFileName), size_t(kCommandLineTokenBytes - 1));
    EXPECT_TRUE(g_RunOptions.trace);
}

TEST_F(CommandLineTest, ArgumentsBecomeALineThatReadsBackTheSame)
{
    // The empty argument and the one with a tab are the hard ones, because an unquoted line would
    // lose the first and split the second.
    const char* argv[] = {"/opt/my games/tovrick", "-game", "", "x\ty", "plain"};
    char* line = CommandLine_FromArguments(5, const_cast<char**>(argv));
    Parse(line);
    // The line is owned by the caller and freed before the arguments are read, so the parser's
    // list must hold its own copies.
    MemoryManager::Free(line);
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"/opt/my games/tovrick", "-game", "", "x\ty", "plain"}));
}

TEST_F(CommandLineTest, OutputSwitchesOpenTheLogs)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string out = folder.File("out.log");
    std::string debug = folder.File("debug.log");
    // The paths go in without quotes, so this works as long as the temporary folder's path has no
    // space in it.
    Parse("tovrick -output " + out + " -debugoutput " + debug);
    testing::internal::CaptureStdout();
    g_ReleaseConsole.Output("release line\n");
    g_DebugConsole.Output("debug line\n");
    testing::internal::GetCapturedStdout();
    // The logs are read back through separate streams, so the consoles have to be flushed before
    // the files are opened.
    Console_Flush();
    std::stringstream outText, debugText;
    outText << std::ifstream(out).rdbuf();
    debugText << std::ifstream(debug).rdbuf();
    EXPECT_EQ(outText.str(), "release line\n");
    EXPECT_EQ(debugText.str(), "debug line\n");
}

} // namespace
