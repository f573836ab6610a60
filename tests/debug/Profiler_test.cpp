// The profiler on a clock the test moves: the call tree and its dump text, the block the debugger receives, the
// profiler's own time left out of every scope, and "-profiledump" in a running game.
#include "core/Profiler_Scope.h"
#include "core/Timing.h"
#include "data/LoadSave.h"
#include "DebugTestGame.h"
#include "debug/Debug_Packets.h"
#include "debug/Profiler.h"
#include "platform/os/Clock.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "shell/Runner_Builtins.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The test clock in microseconds. At() sets it, and every reading then moves it on by g_clockStep.
// With the step at 0 time stands still between two At() calls, so a scope lasts exactly as long as
// the test says.
int64_t g_clock = 0;
int64_t g_clockStep = 0;

int64_t TestClock()
{
    // The value from before the advance is returned, so the first reading after At(1000) is 1000
    // whatever the step.
    int64_t now = g_clock;
    g_clock += g_clockStep;
    return now;
}

// Drives the profiler directly, without a running game. SetUp puts the test clock in place before
// Timing_Init, and TearDown puts the platform clock back and runs Timing_Init again, so that later
// tests don't inherit the stopped clock.
class ProfilerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Runner_RegisterBuiltins();
        g_clock = 0;
        g_clockStep = 0;
        OS_SetClockSource(TestClock);
        Timing_Init();
        // Needs the built-ins registered above. The row number doubles as the scope id of "abs"
        // and as its key in the debugger block.
        m_abs = uint32_t(Function_FindBuiltinRow("abs"));
        // The numbers 0 and 1 are the ids the tests pass with PROFILE_CODE, and the names are what
        // the dump prints for them. The fixture owns both objects and deletes them only after
        // Profiler_Shutdown.
        m_codeA = new CCode(0);
        m_codeA->m_pName = "gml_Object_a_Step_0";
        m_codeB = new CCode(1);
        m_codeB->m_pName = "gml_Object_b_Step_0";
        Profiler_Start("game.win", nullptr, 0);
        Profiler_SetEnabled(true);
    }
    void TearDown() override
    {
        Profiler_Shutdown();
        delete m_codeA;
        delete m_codeB;
        Function_Free();
        OS_SetClockSource(nullptr);
        Timing_Init();
    }

    static void At(int64_t time) { g_clock = time; }
    static void Scope(uint32_t category, uint32_t id, int64_t from, int64_t to)
    {
        At(from);
        Profiler_Enter(category, id);
        At(to);
        Profiler_Leave();
    }

    // One frame from 1000 to 2500 whose step (1000 to 2000) runs two code blocks that both call abs, the step
    // section and a code block of no name.
    void ProfiledFrame()
    {
        At(1000);
        Profiler_BeginFrame();
        Profiler_BeginStep();
        // Entered with the clock still at 1000 and left at 1500, so this block totals 500
        // microseconds, 300 of them inside abs.
        Profiler_Enter(PROFILE_CODE, 0);
        Scope(PROFILE_BUILTIN, m_abs, 1100, 1400);
        At(1500);
        Profiler_Leave();
        // Runs from 1500 to 1700: 200 microseconds in total, 100 of them in abs.
        Profiler_Enter(PROFILE_CODE, 1);
        Scope(PROFILE_BUILTIN, m_abs, 1500, 1600);
        At(1700);
        Profiler_Leave();
        Scope(PROFILE_SECTION, RS_HandleStep, 1700, 1800);
        // No code object has the number 99, which is how the dump comes to show "<?>" for it.
        Scope(PROFILE_CODE, 99, 1800, 1850);
        At(2000);
        Profiler_EndStep();
        // The frame outlasts its step by 500 microseconds, so that frame time (1500) and step time
        // (1000) can't be mistaken for each other.
        At(2500);
        Profiler_EndFrame();
    }

    uint32_t m_abs = 0;
    CCode* m_codeA = nullptr;
    CCode* m_codeB = nullptr;
};

std::string Padded(const char* text, size_t width)
{
    std::string padded = text;
    // The max keeps a text longer than the column whole; a plain resize to the width would cut it.
    padded.resize(std::max(width, padded.size()), ' ');
    return padded;
}

std::string Row(const char* name, const char* perFrame, const char* perCall, const char* callsPerFrame)
{
    return Padded(name, 50) + " " + Padded(perFrame, 12) + " " + Padded(perCall, 12) + " " + callsPerFrame + "\r\n";
}

TEST_F(ProfilerTest, DumpMergesAScopeReachedThroughTwoParentsIntoOneLine)
{
    ProfiledFrame();
    std::string expected = "game.win (Win32)\r\n\r\n";
    expected += Padded("Frame Count:", 30) + " 1\r\n";
    // The total is in whole milliseconds, so 1500 microseconds print as 1, while the average below
    // keeps its two decimals.
    expected += Padded("Frame total ms:", 30) + " 1\r\n";
    expected += Padded("Average frame time(ms):", 30) + " 1.50\r\n";
    expected += Padded("Average step time(ms):", 30) + " 1.00\r\n";
    expected += "\r\n";
    expected += Row("CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    // Rows come in falling order of time per frame, not in the order of the calls.
    expected += Row("[DoAStep]", "1.000", "1.000", "1.000");
    expected += Row("gml_Object_a_Step_0", "0.500", "0.500", "1.000");
    // Both abs scopes added up: 300 + 100 microseconds give 0.400 ms per frame, and over two calls
    // 0.200 ms each. That puts the row between the two code blocks.
    expected += Row("abs", "0.400", "0.200", "2.000");
    expected += Row("gml_Object_b_Step_0", "0.200", "0.200", "1.000");
    expected += Row("[HandleStep]", "0.100", "0.100", "1.000");
    expected += Row("<?>", "0.050", "0.050", "1.000");
    EXPECT_EQ(Profiler_DumpText(), expected);
}

// The block's words, read back.
struct Words {
    // Held by reference, so the writer must outlive the reader.
    const DebugWriter& reply;
    size_t at = 0;
    template <typename T>
    T Next()
    {
        T value{};
        if (at + sizeof value <= reply.Size())
            std::memcpy(&value, reply.Bytes().data() + at, sizeof value);
        // Advances even when the read was past the end and gave a zero value. A block that is too
        // short therefore leaves `at` beyond reply.Size(), which the closing comparison catches.
        at += sizeof value;
        return value;
    }
};

struct WireNode {
    // The key joins category and id: a code block is 100000 plus its number, a built-in its bare
    // row number. The total is in microseconds.
    uint32_t key, calls, total;
    // Indices into the block's own node list, with -1 for none.
    int32_t firstChild, nextSibling;
    bool operator==(const WireNode&) const = default;
};

TEST_F(ProfilerTest, DebuggerBlockCarriesEveryNodeAndStartsAfresh)
{
    ProfiledFrame();
    At(3000);
    Profiler_BeginFrame();
    // Called straight from the frame, outside any step, so it gets a node of its own under the
    // root.
    Scope(PROFILE_BUILTIN, m_abs, 3000, 3010);
    DebugWriter during;
    Profiler_WriteToBuffer(during);
    EXPECT_EQ(during.Size(), 4u) << "a frame is running: a single 0";
    At(3100);
    Profiler_EndFrame();

    DebugWriter reply;
    Profiler_WriteToBuffer(reply);
    Words words{reply};
    EXPECT_EQ(words.Next<int32_t>(), 2);
    EXPECT_EQ(words.Next<float>(), 1.6f) << "1500 + 100 microseconds";
    EXPECT_EQ(words.Next<float>(), 1.0f);
    EXPECT_EQ(words.Next<float>(), 2.0f) << "from one frame's begin to the next";
    ASSERT_EQ(words.Next<int32_t>(), 9);
    // Unlike the dump, the block keeps one node per call path, so abs appears three times. From
    // the root, node 1 is the step; its children are 2, 4, 6 and 7, chained by nextSibling; 3 and
    // 5 are the abs calls under the two code blocks. Node 8, from the second frame, is the step's
    // sibling.
    const WireNode expected[] = {
        {0, 0, 0, 1, -1},
        {600021, 1, 1000, 2, 8},
        {100000, 1, 500, 3, 4},
        {m_abs, 1, 300, -1, -1},
        {100001, 1, 200, 5, 6},
        {m_abs, 1, 100, -1, -1},
        {600004, 1, 100, -1, 7},
        {100099, 1, 50, -1, -1},
        {m_abs, 1, 10, -1, -1},
    };
    for (const WireNode& node : expected) {
        // The braces matter: a braced list is evaluated from left to right, so the words are read
        // in field order. Function arguments would have no such guarantee.
        WireNode read{words.Next<uint32_t>(), words.Next<uint32_t>(), words.Next<uint32_t>(), words.Next<int32_t>(),
                      words.Next<int32_t>()};
        // By now `at` is past the node: the header takes 20 bytes and a node 20, so a mismatch in
        // the root is reported at byte 40.
        EXPECT_EQ(read, node) << "node at byte " << words.at;
    }
    EXPECT_EQ(words.Next<uint32_t>(), 0u) << "no samples";
    EXPECT_EQ(words.at, reply.Size());

    DebugWriter again;
    Profiler_WriteToBuffer(again);
    EXPECT_EQ(again.Size(), 4u) << "nothing profiled since the last block";
    At(5000);
    Profiler_BeginFrame();
    Scope(PROFILE_CODE, 1, 5000, 5040);
    At(5100);
    Profiler_EndFrame();
    DebugWriter next;
    Profiler_WriteToBuffer(next);
    Words fresh{next};
    EXPECT_EQ(fresh.Next<int32_t>(), 1);
    // Skips the three floats of the header.
    fresh.at += 12;
    ASSERT_EQ(fresh.Next<int32_t>(), 2) << "the root and the one scope of the new frame";
    // Skips the root node, so the next word is the key of node 1.
    fresh.at += 20;
    EXPECT_EQ(fresh.Next<uint32_t>(), 100001u);
}

TEST_F(ProfilerTest, ScopesLeaveOutTheProfilersOwnTime)
{
    // Every reading moves the clock by 10: each enter costs the 10 between its two readings.
    g_clock = 1000;
    g_clockStep = 10;
    Profiler_BeginFrame();
    Profiler_Enter(PROFILE_CODE, 0);
    Profiler_Enter(PROFILE_BUILTIN, m_abs);
    Profiler_Leave();
    Profiler_Leave();
    // One leave more than there were enters; it must not touch the finished scopes.
    Profiler_Leave();
    // Nodes are numbered in order of first entry after the root: 1 is the code block, 2 is abs.
    EXPECT_EQ(Profiler_Node(2)->total, 10u) << "the inner scope, its clock readings left out";
    // If the outer scope starts at T, the inner enter reads T+10 and T+20, the inner leave T+30
    // and the outer leave T+40. The inner scope gets 10; the outer gets 40 less the 10 the inner
    // enter cost.
    EXPECT_EQ(Profiler_Node(1)->total, 30u) << "the outer scope, without the inner enter's cost";
    EXPECT_EQ(Profiler_Node(1)->calls, 1u) << "the extra leave did nothing";
}

TEST_F(ProfilerTest, PausedOrDisabledFramesAreNotProfiled)
{
    // Each round has just one reason not to profile: first paused but enabled, then running but
    // disabled.
    for (bool paused : {true, false}) {
        Profiler_SetPaused(paused);
        Profiler_SetEnabled(paused);
        At(1000);
        Profiler_BeginFrame();
        EXPECT_FALSE(g_ProfilerActive);
        Profiler_EndFrame();
        EXPECT_EQ(Profiler_FrameCount(), 0);
    }
    Profiler_SetPaused(false);
    Profiler_SetEnabled(true);
    Profiler_BeginFrame();
    EXPECT_TRUE(g_ProfilerActive);
    // Comes in the middle of a frame, with no EndFrame before the check.
    Profiler_SetPaused(true);
    EXPECT_FALSE(g_ProfilerActive) << "a pause stops profiling at once";
}

// --- "-profiledump" in a running game

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Searching on from at + 1 also counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string WholeFile(const std::string& path)
{
    // Binary mode keeps the "\r\n" line ends as written. A file that can't be opened gives an
    // empty text, which the quiet case relies on.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ProfileDump, IsWrittenEveryIntervalAndAtGameEnd)
{
    struct Case {
        const char* what;
        int32_t interval;
        bool quiet;
        size_t periodic; // dumps within the first 1.5 s of frames
    } cases[] = {
        {"interval 1", 1, false, 1},
        {"interval 0: the final dump only", 0, false, 0},
        {"a quiet data file", 1, true, 0},
    };
    for (const Case& c : cases) {
        EngineHarness engine;
        const std::string dump = engine.File("profile.txt");
        ASSERT_TRUE(engine.Start(DebugTestGame("ProfilerTest", c.quiet), "-profiledump " + dump + " " + std::to_string(c.interval)))
            << engine.Log();
        const int64_t start = EngineHarness::Now();
        // 1.5 seconds in microseconds: long enough for the dump due after one second, too short
        // for a second one. The loop also ends if a frame doesn't run.
        while (EngineHarness::Now() < start + 1500000 && EngineHarness::StepFrames(1) == 1) {
        }
        const std::string line = "Dumping profile data to " + dump + "\n";
        EXPECT_EQ(Occurrences(engine.Log(), line), c.periodic) << c.what;
        engine.Shutdown();
        // The log still holds the periodic lines, so shutdown must add exactly one, or none for a
        // quiet data file.
        EXPECT_EQ(Occurrences(engine.Log(), line), c.quiet ? 0 : c.periodic + 1) << c.what;
        const std::string text = WholeFile(dump);
        if (c.quiet) {
            EXPECT_TRUE(text.empty()) << c.what;
            continue;
        }
        // rfind with position 0 can only match at the very start, which makes this a "begins with"
        // check.
        EXPECT_EQ(text.rfind(engine.File("game.win") + " (Win32)\r\n\r\n", 0), 0u) << text;
        for (const char* part : {"Frame Count:", "[HandleStep]", "[RoomSpeedSync]", "[DoAStep]", "[End_Frame]"})
            EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << part << "\n" << text;
    }
}

// The sections of the step and the drawing that have work in this game: its physics world, the particle update of
// every step, the room's drawing and its plain and scaled sprites.
TEST(ProfileDump, ShowsThePhysicsParticleAndDrawingSections)
{
    EngineHarness engine;
    const std::string dump = engine.File("profile.txt");
    // With interval 0 the file comes from the dump at shutdown alone, so it covers all five
    // frames.
    ASSERT_TRUE(engine.Start(DebugPhysicsGame("ProfilerTest"), "-profiledump " + dump + " 0")) << engine.Log();
    EngineHarness::StepFrames(5);
    engine.Shutdown();
    const std::string text = WholeFile(dump);
    // The line break before and the blank after tie each name to the start of a row, not to any
    // place in the text.
    for (const char* section : {"[PhysicsWorldUpdate]", "[ParticleSystem_UpdateAll]", "[DrawTheRoom]", "[SpriteDraw]",
                                "[SpriteDrawSimple]"})
        EXPECT_NE(text.find(std::string("\r\n") + section + " "), std::string::npos) << section << "\n" << text;
}

// The working folder moved for a while, and put back however the test ends.
class WorkingFolder {
public:
    // The old folder is saved in the initializer, before the body changes it.
    explicit WorkingFolder(const std::filesystem::path& folder) : m_saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_saved); }
    // A copy would put the folder back a second time, at a moment of its own.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_saved;
};

TEST(ProfileDump, ANameWithoutAFolderLiesInTheSaveAreaOrWithoutOneInTheWorkingFolder)
{
    // An empty project name is the case without a save area.
    for (const char* project : {"ProfilerTest", ""}) {
        EngineHarness engine;
        // The game's own folder stands for the working folder here.
        const std::filesystem::path folder = std::filesystem::path(engine.File("game.win")).parent_path();
        // Declared after the engine and so destroyed before it: the old working folder is back by
        // the time the harness is torn down.
        WorkingFolder working(folder);
        ASSERT_TRUE(engine.Start(DebugTestGame(project, false), "-profiledump profile_without_folder.txt 0"))
            << engine.Log();
        EngineHarness::StepFrames(2);
        const bool saveArea = *project != '\0';
        const std::string expected = saveArea ? std::string(GetSavePrePend()) + "profile_without_folder.txt"
                                              : "profile_without_folder.txt";
        // Without a save area the profiler keeps the bare name, so the test adds the folder itself
        // to find the file.
        const std::string written = saveArea ? expected : (folder / expected).string();
        // Must end the test on null, since the next line compares the result with a std::string.
        ASSERT_NE(Profiler_DumpFile(), nullptr);
        EXPECT_EQ(Profiler_DumpFile(), expected);
        engine.Shutdown();
        EXPECT_NE(WholeFile(written).find("Frame Count:"), std::string::npos) << "project \"" << project << "\"";
        // A file left behind could satisfy the check above in a later run that wrote nothing.
        std::remove(written.c_str());
    }
}

} // namespace
