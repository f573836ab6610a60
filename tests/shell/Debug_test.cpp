// Debug output, the overlay switches and debug_event, through the registered built-ins.
#include "WindowTest.h"

#include "core/Console.h"
#include "core/Struct.h"
#include "datafile/Chunk_OBJT.h"
#include "objects/CInstance.h"
#include "objects/Instance_Create.h"
#include "rooms/CRoom.h"
#include "support/ConsoleCapture.h"
#include "support/EngineHarness.h"
#include "data/Function_File.h"
#include "render/FramePacing.h"
#include "shell/Debug_Event.h"
#include "shell/Debug_Output.h"
#include "shell/Entry.h"
#include "support/TestValues.h"

#include <unistd.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every text the consoles deliver, one entry per delivery, and what reaches the debugger's queue.
std::vector<std::string> g_debugDelivered;
// The two hooks are lambdas that capture nothing, so they can reach what they collect only through
// globals like these.
std::vector<std::pair<int32_t, std::string>> g_queued;

// Calls the built-ins by name and looks at the process-wide state they change. The frame pacing,
// the overlay settings and the two overlay words are saved in SetUp and put back in TearDown, so a
// test may change them freely.
class DebugBuiltins : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        g_debugDelivered.clear();
        g_queued.clear();
        Console_SetHook([](const char* text) { g_debugDelivered.push_back(text); });
        Debug_SetMessageQueue([](int32_t kind, const char* text) { g_queued.emplace_back(kind, text); });
        m_pacing = g_FramePacing;
        m_overlay = g_DebugOverlay;
        m_flags = {g_DebugOverlayFlags, g_DebugOverlayCollapsed};
    }
    void TearDown() override
    {
        // The hooks come off first, so nothing printed during the rest of the teardown lands in
        // the collected texts.
        Console_SetHook(nullptr);
        Debug_SetMessageQueue(nullptr);
        g_FramePacing = m_pacing;
        g_DebugOverlay = m_overlay;
        g_DebugOverlayFlags = m_flags.first;
        g_DebugOverlayCollapsed = m_flags.second;
        // The debug switches are not saved like the others but go back to their initial values.
        g_DebugSwitches = DebugSwitches{};
        WindowTest::TearDown();
    }

    // The built-in with these arguments (released afterwards); its result.
    template <typename... Args>
    const RValue& Do(const char* name, Args&&... args)
    {
        // The extra undefined value keeps the array from having length zero when a built-in is
        // called without arguments. It is left out of the count passed on but freed with the rest.
        RValue list[sizeof...(Args) + 1] = {std::move(args)..., Undefined()};
        m_call.CallWith(name, list, int(sizeof...(Args)));
        for (RValue& arg : list)
            RValue_Free(&arg);
        // This refers to the value m_call holds for its latest call, so a test has to read it
        // before the next Do, or copy it.
        return m_call.LastResult();
    }

    // What show_debug_message prints for these arguments.
    template <typename... Args>
    std::string Printed(Args&&... args)
    {
        // Clearing first limits the result to the text of this one call.
        g_debugDelivered.clear();
        Do("show_debug_message", std::forward<Args>(args)...);
        return Delivered();
    }

    // A field of debug_event's struct, or null.
    const RValue* Field(const RValue& report, const char* name)
    {
        // A result that is not a struct gives null just like a missing field, so a test can expect
        // null for an event that was not recognised at all.
        return report.Kind() == VALUE_OBJECT && report.obj ? report.obj->FindVarSlotByName(name) : nullptr;
    }

    // Insists on a real boolean: a built-in that returned the number 1 would not pass.
    static bool IsTrue(const RValue& v) { return v.Kind() == VALUE_BOOL && v.val != 0; }

    std::string Delivered() const
    {
        std::string all;
        for (const std::string& text : g_debugDelivered)
            all += text;
        return all;
    }

    FramePacing m_pacing;
    DebugOverlaySettings m_overlay;
    std::pair<uint32_t, uint32_t> m_flags;
};

TEST_F(DebugBuiltins, LongMessagesGoOutInPiecesOf1023BytesAndTheLastEndsTheLine)
{
    // A message of up to 1024 bytes goes out whole, and a longer one is cut every 1023. The larger
    // size holds for a whole message only: of 2047 bytes, 1024 are left after the first piece, and
    // they still go out as 1023 and 1.
    const struct {
        size_t length;
        std::vector<size_t> pieces; // bytes of text in each delivery; the last one adds the line end
    } cases[] = {
        {1024, {1024}},
        {1025, {1023, 2}},
        {2046, {1023, 1023}},
        {2047, {1023, 1023, 1}},
        {3000, {1023, 1023, 954}},
    };
    for (const auto& c : cases) {
        g_debugDelivered.clear();
        g_queued.clear();
        std::string text;
        // 1023 is 39 x 26 + 9, so the second piece starts with j rather than a. A byte lost or
        // sent twice at a cut would shift the letters and show up.
        for (size_t i = 0; i < c.length; ++i)
            text += char('a' + i % 26);
        Do("show_debug_message", String(text.c_str()));
        ASSERT_EQ(g_debugDelivered.size(), c.pieces.size()) << c.length;
        size_t at = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const bool last = i + 1 == c.pieces.size();
            EXPECT_EQ(g_debugDelivered[i], text.substr(at, c.pieces[i]) + (last ? "\n" : ""))
                << c.length << " piece " << i;
            at += c.pieces[i];
        }
        // The queue gets one entry for a message however many pieces the console needed, cut to
        // its first 510 characters.
        ASSERT_EQ(g_queued.size(), 1u);
        EXPECT_EQ(g_queued[0], std::make_pair(1, text.substr(0, 510))) << "the debugger gets a message's 510 characters";
    }
}

TEST_F(DebugBuiltins, MessagesFormatTheirPlaceholdersOnlyAfterATextFormat)
{
    // Placeholders are filled in when the first argument is a text and others follow it. A lone
    // format is printed with its braces, and with a number first the later arguments are dropped.
    // 2.5 is printed with two decimals.
    EXPECT_EQ(Printed(String("{0}-{1}"), Number(1), String("x")), "1-x\n") << "placeholders 0 and 1, a dash";
    EXPECT_EQ(Printed(String("{0}")), "{0}\n") << "a format alone";
    EXPECT_EQ(Printed(Number(2.5), String("x")), "2.50\n") << "a number first: its text alone";
    EXPECT_EQ(Printed(Undefined()), "undefined\n");

    g_debugDelivered.clear();
    ScriptArray values({7, 8});
    RValue args[2];
    RValue_InitString(&args[0], "{1}{0}");
    std::memcpy(static_cast<void*>(&args[1]), &values.v(), sizeof(RValue)); // lent, as compiled code lends it
    // Called directly and not through Do, because Do frees all its arguments and the second one
    // here is borrowed.
    m_call.CallWith("show_debug_message_ext", args, 2);
    // args[1] is a byte copy that took no reference of its own. The array still belongs to values,
    // and freeing it here as well would release it twice.
    RValue_Free(&args[0]);
    EXPECT_EQ(Delivered(), "87\n");

    // Both arguments are wrong here, and the message names argument 0, so the format is checked
    // before the array.
    Do("show_debug_message_ext", Number(1), Undefined());
    EXPECT_EQ(m_call.error, "show_debug_message_ext :: argument 0 is not a string");
    Do("show_debug_message_ext", String("{0}"), Number(1));
    EXPECT_EQ(m_call.error, "show_debug_message_ext :: argument 1 is not an array");
}

TEST_F(DebugBuiltins, TheOverlayAndLogSwitchesSetTheStateWords)
{
    // A script's view opened before (the DebugView window) stays open.
    g_DebugOverlayFlags = 0x100;
    g_DebugOverlayCollapsed = 0;
    // Opening adds 0x40000002 to the 0x100 that was already there, which gives 0x40000102.
    Do("show_debug_overlay", Number(1));
    EXPECT_TRUE(IsTrue(Do("is_debug_overlay_open")));
    EXPECT_EQ(g_DebugOverlayFlags, 0x40000102u);
    EXPECT_EQ(g_DebugOverlayCollapsed, 0x40000002u);
    EXPECT_EQ(g_DebugOverlay.scale, 1.0f) << "not given: kept";

    // Scale 10 is brought down to 4 and alpha -1 up to 0. The second argument, 0, takes the bit
    // 0x2 out of the collapsed word but leaves 0x40000000.
    Do("show_debug_overlay", Number(1), Number(0), Number(10), Number(-1), Number(0), Number(2));
    EXPECT_EQ(g_DebugOverlayCollapsed, 0x40000000u) << "the frame-time window not collapsed";
    EXPECT_EQ(g_DebugOverlay.scale, 4.0f);
    EXPECT_EQ(g_DebugOverlay.alpha, 0.0f);
    EXPECT_FALSE(g_DebugOverlay.gamepadNavigation);
    EXPECT_EQ(g_DebugOverlay.gamepadIndex, 2);
    // A scale of 0.1 is raised to 0.5, so scale stays between 0.5 and 4. Left-out gamepad
    // arguments go back to true and -1, unlike the scale, which the first call above left alone.
    Do("show_debug_overlay", Number(1), Undefined(), Number(0.1));
    EXPECT_EQ(g_DebugOverlay.scale, 0.5f);
    EXPECT_TRUE(g_DebugOverlay.gamepadNavigation) << "back to its default when not given";
    EXPECT_EQ(g_DebugOverlay.gamepadIndex, -1);

    // The log adds the bit 0x4 to the windows that are already open.
    Do("show_debug_log", Number(1));
    EXPECT_EQ(g_DebugOverlayFlags, 0x40000106u) << "the log window joins the open ones";
    Do("show_debug_log", Number(0));
    EXPECT_FALSE(IsTrue(Do("is_debug_overlay_open")));
    Do("show_debug_overlay", Number(1));
    // 0x102 remains: the overlay's 0x40000000 and the log's 0x4 are gone, while the script's 0x100
    // and the window bit 0x2 stay for the next opening.
    Do("show_debug_overlay", Number(0));
    EXPECT_EQ(g_DebugOverlayFlags, 0x102u) << "closing keeps the window bits";
}

TEST_F(DebugBuiltins, EventNamesMatchOnTheirFirstCharacters)
{
    // The second argument, 1, asks for quiet: the struct is still filled in, but nothing is
    // printed.
    const RValue& memory = Do("debug_event", String("DumpMe"), Number(1));
    EXPECT_NE(Field(memory, "peakUsage"), nullptr) << "DumpMe is DumpMemory";
    EXPECT_EQ(Field(memory, "peakUsage")->Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(Delivered(), "") << "quiet";

    // Characters after the name do no harm, so "ResourceCountsX" works, and so do "VMTraceOnNow"
    // and "VMTraceOff" further down.
    EXPECT_NE(Field(Do("debug_event", String("ResourceCountsX"), Number(1)), "listCount"), nullptr);
    EXPECT_EQ(Field(Do("debug_event", String("Dump")), "peakUsage"), nullptr) << "too short for DumpMemory";
    const RValue* used = Field(Do("debug_event", String("GetUsedMem")), "usedMem");
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->Kind(), uint32_t(VALUE_INT64));
    EXPECT_GT(used->v64, 0);

    // Starts from false so that the first event has something to change. The second event leaves
    // it false again.
    g_RunOptions.vmTrace = false;
    Do("debug_event", String("VMTraceOnNow"));
    EXPECT_TRUE(g_RunOptions.vmTrace);
    Do("debug_event", String("VMTraceOff"));
    EXPECT_FALSE(g_RunOptions.vmTrace);
    Do("debug_event", String("VMBadRefsIgnore"));
    EXPECT_TRUE(g_DebugSwitches.badRefsIgnored);
    Do("debug_event", String("VMBadRefsCrash"));
    EXPECT_FALSE(g_DebugSwitches.badRefsIgnored);

    // Cleared before each event, so that a true value afterwards can only come from that event.
    // The first one changes the tearing setting, while the second finds it already off.
    g_Display.forceRecreate = false;
    Do("debug_event", String("WinAllowTearingOff"));
    EXPECT_FALSE(g_FramePacing.tearing);
    EXPECT_TRUE(g_Display.forceRecreate) << "the swap chain is made again";
    g_Display.forceRecreate = false;
    Do("debug_event", String("WinAllowTearingOff"));
    EXPECT_FALSE(g_Display.forceRecreate) << "no change, no re-creation";
    Do("debug_event", String("WinPresentDoNotWaitOff"));
    EXPECT_FALSE(g_FramePacing.presentDoNotWait);
    EXPECT_TRUE(g_FramePacing.presentRestart);

    std::vector<std::string> texts;
    for (const auto& [kind, text] : g_queued) {
        EXPECT_EQ(kind, 1);
        texts.push_back(text);
    }
    EXPECT_EQ(texts.front(), "DumpMe") << "every event text goes to the debugger";
    // Eleven events were sent, and the queue has all of them, including the quiet ones, the too
    // short "Dump" and the repeated one.
    EXPECT_EQ(texts.size(), 11u);
}

TEST_F(DebugBuiltins, ResourceCountsPrintTriplesAtOnceAndSinglesTogether)
{
    // Destroying list 0 leaves one list, but the highest index remains 1, which tells the count
    // and the maximum index apart. A kind with nothing in it reports a maximum index of -1.
    Do("ds_list_create");
    Do("ds_list_create");
    Do("ds_list_destroy", Number(0));
    g_debugDelivered.clear();
    const RValue& report = Do("debug_event", String("ResourceCounts"));
    EXPECT_EQ(Field(report, "listCount")->val, 1);
    EXPECT_EQ(Field(report, "listMaxIndex")->val, 1);
    EXPECT_EQ(Field(report, "partTypeArrayAllocatedSize")->val, 0) << "no particle type yet";
    EXPECT_EQ(Field(report, "instanceCount"), nullptr) << "no current room";
    const std::string printed = Delivered();
    const char* const order[] = {"Resource Counts\n",  "DS Lists: 1 (Max Index 1 Allocated Size",
                                 "DS Maps: 0 (Max Index -1", "VertexBuffers : ",
                                 "Audio Emitters : ",   "Particle Types : 0 (Max Index -1 Allocated Size 0)\n",
                                 "Surfaces: ",          "Particle Emitters: 0\n", "Time Sources: 0\n",
                                 "Sprites: ",           "Paths: 0\n", "Fonts: ", "Rooms: ", "Timelines: 0\n"};
    size_t at = 0;
    for (const char* line : order) {
        // Searching from the previous hit checks the order as well as the presence of the lines.
        // On a miss the offset stays put, so one absent line does not make the ones after it fail.
        size_t found = printed.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after offset " << at << "\n" << printed;
        if (found != std::string::npos)
            at = found;
    }

    g_debugDelivered.clear();
    Do("debug_event", String("ResourceCounts"), Number(1));
    EXPECT_EQ(Delivered(), "") << "quiet";
}

// The command line as Run_PreInit hands it to the file group: entry 0 is the program, the count is one past the last.
TEST_F(DebugBuiltins, ParameterStringOfTheCountIsEmpty)
{
    testing::internal::CaptureStdout();
    CommandLine_Parse("/opt/game/tovrick -noaudio -inawindow");
    testing::internal::GetCapturedStdout();
    // Connects the file built-ins to the parsed command line, as the game's start does.
    File_SetParameterSource(CommandLine_ArgumentCount, CommandLine_Argument);
    const double count = m_call.Call("parameter_count", {});
    EXPECT_EQ(count, 3);
    m_call.Call("parameter_string", {0});
    EXPECT_EQ(ResultText(), "/opt/game/tovrick");
    // With three entries the last is at count - 1 = 2. Asking for index 3 is not an error but
    // gives an empty text.
    m_call.Call("parameter_string", {count - 1});
    EXPECT_EQ(ResultText(), "-inawindow");
    m_call.Call("parameter_string", {count});
    EXPECT_EQ(ResultText(), "");
    // The source is process-wide, so it is taken off again before the test ends.
    File_SetParameterSource(nullptr, nullptr);
    testing::internal::CaptureStdout();
    CommandLine_Parse(nullptr);
    testing::internal::GetCapturedStdout();
}

// The current room's active instances: listed by object name, and counted last among the resource counts.
TEST(DebugEventRoom, InstancesAreListedAndCountedFromTheCurrentRoom)
{
    // The smallest file the test needs: a header, one object, which gets index 0, and the strings.
    // The room is made by hand below rather than read from the file.
    datafile::Writer w;
    datafile::Gen8 header;
    datafile::WriteGEN8(w, header);
    datafile::ObjectRecord lamp;
    lamp.name = "obj_lamp";
    datafile::WriteOBJT(w, header.version, {lamp});
    datafile::WriteSTRG(w);
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(w.Finish())) << engine.Log();
    CRoom room("rm_debug");
    Room_SetCurrent(&room);
    CInstance* first = Instance_CreateDepth(0, 0, 0, 0, nullptr, nullptr);
    CInstance* second = Instance_CreateDepth(0, 0, 0, 0, nullptr, nullptr);
    ConsoleCapture console;
    Debug_Event("DumpInstances", false, nullptr);
    EXPECT_EQ(console.Text(), "Instance 0 of type obj_lamp\nInstance 1 of type obj_lamp\n");
    // Debug_ResourceCounts fills in a struct handed to it, so the test has to allocate and
    // initialise one, as there is no built-in call here to do it.
    ZZObjectBase* report = ZZObjectBase_Alloc(8);
    Struct_InitObject(report);
    Debug_ResourceCounts(false, report);
    ASSERT_NE(report->FindVarSlotByName("instanceCount"), nullptr);
    EXPECT_EQ(report->FindVarSlotByName("instanceCount")->val, 2);
    EXPECT_NE(console.Text().find("Timelines: 0\nInstances: 2\n"), std::string::npos) << console.Text();
    // The instances go before the room that holds them, and the current room is unset before room,
    // a local, is destroyed. Otherwise the engine, which is shut down after it, would be left with
    // a pointer to a dead room.
    room.DeleteInstance(first, true);
    room.DeleteInstance(second, true);
    Room_SetCurrent(nullptr);
}

TEST(DebugEventDeathTest, CrashNowEndsTheProcessThroughTheCrashHandler)
{
    CrashReportFolder reports;
    // The block runs in a child process, and the expected text is matched against the child's
    // stderr alone. Pointing stdout at stderr lets the match see what the crash handler prints to
    // either. The report is a file on disk, so this process can check for it afterwards.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Entry_InstallCrashHandler();
            Debug_Event("CrashNow", false, nullptr);
        },
        testing::ExitedWithCode(1), "Exception detected during headless!\n");
    EXPECT_FALSE(std::filesystem::is_empty(reports.Folder().Path())) << "the report was written";
}

} // namespace
