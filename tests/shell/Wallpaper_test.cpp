// Live-wallpaper mode: the companion link against a companion of the test's own on the loopback interface, the
// published configuration and subscriptions, and the window's monitor area and frame timer.
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Property.h"
#include "core/Runtime_Error.h"
#include "datafile/Assembler.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_VARI.h"
#include "data/Json_Value.h"
#include "platform/net/NetSocket.h"
#include "platform/os/Clock.h"
#include "platform/window/OSDisplay.h"
#include "render/FramePacing.h"
#include "shell/CommandLine.h"
#include "shell/Wallpaper.h"
#include "script/Variable_Global.h"
#include "shell/Window_Wallpaper.h"
#include "support/BuiltinCall.h"
#include "support/EngineHarness.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

namespace {

// The companion: a listening socket on a free port, the one connection it accepts, and the messages it reads.
class Companion {
public:
    // Port 0 lets the system pick a free port, so it can be read back only after the bind. Tests
    // pass that port to Wallpaper_StartLink instead of relying on a fixed one that might be taken.
    Companion()
    {
        m_listener = Net_Open(true);
        Net_SetReuseAddress(m_listener);
        Net_Bind(m_listener, 0);
        Net_Listen(m_listener, 1);
        port = Net_LocalPort(m_listener);
    }
    // Close resets m_peer to kNetInvalid, so a connection closed earlier by hand is not closed a
    // second time here.
    ~Companion()
    {
        Close();
        Net_Close(m_listener);
    }
    // The destructor closes both sockets, so a copy would close the same handles again.
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    void Close()
    {
        if (m_peer != kNetInvalid)
            Net_Close(m_peer);
        m_peer = kNetInvalid;
    }
    // The runner's link accepted, its frames served meanwhile.
    bool Accept()
    {
        // Both ends of the link run on this one thread, so the accept is retried with the runner's
        // frames served in between. False means that no connection came before the time limit, in
        // which case m_peer is still kNetInvalid.
        return Until([&] {
            NetAddress peer;
            m_peer = Net_Accept(m_listener, &peer);
            return m_peer != kNetInvalid;
        });
    }
    // One call has to take all the bytes, as there is no retry for a partial send. A failed ASSERT
    // leaves only this helper: the test is marked as failed but goes on running.
    void SendRaw(const std::string& bytes) { ASSERT_EQ(Net_Send(m_peer, bytes.data(), bytes.size()), int64_t(bytes.size())); }
    static std::string Framed(const std::string& json)
    {
        // The prefix is four bytes in the machine's own byte order and counts the JSON alone, not
        // itself: 24 bytes of JSON make a frame of 28.
        const uint32_t length = uint32_t(json.size());
        return std::string(reinterpret_cast<const char*>(&length), 4) + json;
    }
    void Send(const std::string& json) { SendRaw(Framed(json)); }
    // The next n messages the runner sends.
    std::vector<std::string> Read(size_t n)
    {
        // A receive may bring part of a message or several at once, so bytes gather in m_pending
        // and whole messages are cut from its front. The result can hold more than n messages if
        // they arrived together, or fewer if the time ran out, which is why callers check the size
        // before indexing.
        std::vector<std::string> messages;
        Until([&] {
            char chunk[4096];
            const int64_t got = Net_Receive(m_peer, chunk, sizeof chunk);
            // Zero or a negative result adds nothing and the loop tries again, so a link that
            // closes early shows up as a timeout with too few messages.
            if (got > 0)
                m_pending.append(chunk, size_t(got));
            while (m_pending.size() >= 4) {
                // Copied rather than read through a cast pointer, since the text buffer promises
                // no alignment for a uint32_t.
                uint32_t length = 0;
                std::memcpy(&length, m_pending.data(), 4);
                // An incomplete message stays in m_pending for the next receive: with a length of
                // 10 and 13 bytes held, one byte is still missing from the 14 needed.
                if (m_pending.size() < 4 + length)
                    break;
                messages.push_back(m_pending.substr(4, length));
                m_pending.erase(0, 4 + length);
            }
            return messages.size() >= n;
        });
        return messages;
    }
    // Whether the runner closed the link, its frames served meanwhile.
    bool ClosedByRunner()
    {
        // A receive of 0 is the orderly end of the stream. Bytes that arrive before it are
        // discarded and do not reach m_pending, so a later Read would miss them.
        return Until([&] {
            char chunk[256];
            return Net_Receive(m_peer, chunk, sizeof chunk) == 0;
        });
    }
    // Serves the runner's frames until the condition holds, within a generous bound.
    template <typename Condition>
    static bool Until(Condition condition)
    {
        // This is the real steady clock, not the one a test may replace through OS_SetClockSource,
        // so the limit holds even when the runner's time is faked. The condition is tested before
        // the first frame; if it already holds, no frame is served.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Wallpaper_ServeLink();
            // With no descriptors, poll is just a sleep of one millisecond, which lets loopback
            // traffic arrive without spinning the processor.
            poll(nullptr, 0, 1);
        }
        return true;
    }

    uint16_t port = 0;

private:
    NetHandle m_listener = kNetInvalid;
    NetHandle m_peer = kNetInvalid;
    // Bytes received that do not yet form a whole message, kept from one Read to the next.
    std::string m_pending;
};

class WallpaperTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Earlier games of this program may have made the link and emptied the names (errors no longer thrown).
        Wallpaper_StopLink();
        // Saved before it is overwritten on the next line, so that TearDown can give the program
        // its earlier value back.
        m_namesLoaded = Error_VariableNamesLoaded();
        Error_SetVariableNamesLoaded(true);
        // The subscriptions act on the mouse hook only while this option is set, so it has to be
        // on before a test publishes any.
        g_RunOptions.wallpaper = true;
        Wallpaper_RegisterBuiltins();
        // The log lies in m_folder, which as a member lives until the fixture is destroyed, after
        // TearDown has called Console_Reset.
        Console_SetDebugOutputLog(m_folder.File("debug.txt").c_str());
    }
    // The link goes first, while the options and console it was used with are still in place. The
    // hook is turned off here because a test may end with "desktop_mouse" subscribed.
    void TearDown() override
    {
        Wallpaper_StopLink();
        Window_SetMouseHook(false);
        g_RunOptions.wallpaper = false;
        Console_Reset();
        Error_SetVariableNamesLoaded(m_namesLoaded);
        BuiltinTest::TearDown();
    }
    // A deque keeps references to its elements valid when more are added at the end, so values
    // handed out earlier survive later calls. A vector could move them.
    RValueLocal& Keep()
    {
        m_kept.emplace_back();
        return m_kept.back();
    }
    // The pointer stays good until the fixture is destroyed. A parse failure is only recorded,
    // since a fatal assertion cannot be used in a function that returns a value, and the pointer
    // is returned all the same.
    const RValue* Json(const char* text)
    {
        RValueLocal& v = Keep();
        EXPECT_TRUE(Json_Parse(text, &v.v)) << text;
        return &v.v;
    }
    // A member of a struct value, by a path of names, as text ("" when absent).
    static std::string Field(const RValue& value, std::initializer_list<const char*> path)
    {
        // Each name steps one struct deeper, so {"colours", "sky"} finds colours in the value and
        // then sky in colours. A step into something that is not a struct counts as absent.
        // Numbers lose their fraction, so 5.0 reads as "5", and kinds other than text and number
        // give "?".
        const RValue* at = &value;
        for (const char* name : path) {
            at = at->Kind() == VALUE_OBJECT && at->obj ? at->obj->FindVarSlotByName(name) : nullptr;
            if (!at)
                return "";
        }
        if (at->Kind() == VALUE_STRING)
            return Text(*at);
        return at->Kind() == VALUE_NUMBER ? std::to_string(int(at->val)) : "?";
    }
    std::string FieldOfMessage(const std::string& json, std::initializer_list<const char*> path)
    {
        return Field(*Json(json.c_str()), path);
    }
    // "none" means that no configuration is held at all, while "" means that there is one but the
    // path is not in it. Tests rely on the difference.
    std::string Config(std::initializer_list<const char*> path)
    {
        RValueLocal& config = Keep();
        return Wallpaper_GetConfig(&config.v) ? Field(config.v, path) : "none";
    }
    // Gives a test a plain value, a section whose child is reached under the section's name, and
    // an entry with nothing to store. The configuration is published before the subscriptions, and
    // the error text is checked after each call because a refused argument is reported there.
    void Publish()
    {
        Call("wallpaper_set_config", {Json(R"([{"name": "volume", "value": 5},
            {"type": "section", "name": "colours", "children": [{"name": "sky", "value": "blue"}]},
            {"label": "no name or value: skipped"}])")});
        ASSERT_EQ(error, "");
        Call("wallpaper_set_subscriptions", {Json(R"(["time", "weather"])")});
        ASSERT_EQ(error, "");
    }

    TempFolder m_folder;
    std::deque<RValueLocal> m_kept;
    bool m_namesLoaded = true;
};

TEST_F(WallpaperTest, AConnectedCompanionGetsTheDefinitionConfigurationAndSubscriptions)
{
    // Published before the link is started, so that everything is ready to be sent once the
    // companion says "connected".
    Publish();
    Companion companion;
    Wallpaper_StartLink("127.0.0.1", companion.port);
    ASSERT_TRUE(companion.Accept());
    companion.Send(R"({"type": "connected"})");
    // The order matters to the checks below: definition, configuration, subscriptions.
    const std::vector<std::string> got = companion.Read(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(FieldOfMessage(got[0], {"type"}), "config_definition");
    EXPECT_EQ(FieldOfMessage(got[1], {"type"}), "config");
    EXPECT_EQ(FieldOfMessage(got[1], {"value", "volume"}), "5");
    EXPECT_EQ(FieldOfMessage(got[1], {"value", "colours", "sky"}), "blue");
    // Compared as whole text, which also fixes the order of the members and the absence of spaces.
    EXPECT_EQ(got[2], R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":["time","weather"]}})");
    EXPECT_EQ(Config({"colours", "sky"}), "blue");
    RValueLocal data;
    ASSERT_TRUE(Wallpaper_GetSubscriptionData(&data.v));
    EXPECT_EQ(data.v.Kind(), VALUE_OBJECT) << "an empty struct until data arrives";
}

TEST_F(WallpaperTest, UpdatesTakeOnlyObjectsAndWaitUntilWhole)
{
    Publish();
    Companion companion;
    Wallpaper_StartLink("127.0.0.1", companion.port);
    ASSERT_TRUE(companion.Accept());
    {
        // The inner block ends this capture, so the one made after it starts empty and its count
        // of handled messages covers the valid update alone.
        ConsoleCapture console;
        companion.Send(R"({"type": "config_update", "value": "loud"})");
        ASSERT_TRUE(Companion::Until([&] { return console.Text().find("Expected object") != std::string::npos; }));
        EXPECT_NE(console.Text().find("Error in LiveWallpaper config update. Expected object as argument.\n"),
                  std::string::npos);
        EXPECT_EQ(Config({"volume"}), "5") << "nothing changed";
    }
    ConsoleCapture console;
    const std::string update = Companion::Framed(R"({"type": "config_update", "value": {"volume": 9}})");
    // Eleven bytes are the four of the length and the seven characters {"type" of the JSON, so the
    // runner knows the full length but lacks most of the text.
    companion.SendRaw(update.substr(0, 11));
    // Several frames are served so that the runner has the chance to read the first part and to
    // act on it wrongly.
    for (int frame = 0; frame < 20; ++frame)
        Wallpaper_ServeLink();
    EXPECT_EQ(Config({"volume"}), "5") << "half a message waits";
    companion.SendRaw(update.substr(11));
    // The rest of the message completes the first part, and the value changes from 5 to 9 only
    // now.
    ASSERT_TRUE(Companion::Until([&] { return Config({"volume"}) == "9"; }));
    const std::string& text = console.Text();
    const size_t first = text.find("processing message of");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("processing message of", first + 1), std::string::npos) << "handled once";

    companion.Send(R"({"type": "subscription_data", "value": {"time": "noon"}})");
    RValueLocal data;
    ASSERT_TRUE(Companion::Until([&] { return Wallpaper_GetSubscriptionData(&data.v) && Field(data.v, {"time"}) == "noon"; }));

    // The reset returns to the published values, so volume goes from 9 back to 5, and the runner
    // also sends the result to the companion. This test sent no "connected", so that answer is
    // expected to be the only message waiting.
    companion.Send(R"({"type": "config_reset"})");
    const std::vector<std::string> reset = companion.Read(1);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(FieldOfMessage(reset[0], {"value", "volume"}), "5");
    EXPECT_EQ(Config({"volume"}), "5");
}

TEST_F(WallpaperTest, BadMessagesAreReportedAndTheGameGoesOn)
{
    Publish();
    Companion companion;
    Wallpaper_StartLink("127.0.0.1", companion.port);
    ASSERT_TRUE(companion.Accept());
    ConsoleCapture console;
    // The two messages fail at different stages: the first is not JSON, the second parses but is
    // an array where a struct is needed. They are handled in order, so once the second report
    // appears the first must be there too.
    companion.Send("{not json");
    companion.Send("[1, 2]");
    ASSERT_TRUE(Companion::Until([&] { return console.Text().find("Unsupported structure") != std::string::npos; }));
    EXPECT_NE(console.Text().find("JSON parse error of packet.\n"), std::string::npos);
    // A message announced past 1 MiB closes the link rather than growing the buffer.
    const uint32_t huge = kWallpaperMaxMessage + 1;
    // Only one byte follows the length, so the link has to close on the announced size alone,
    // without waiting for the body.
    companion.SendRaw(std::string(reinterpret_cast<const char*>(&huge), 4) + "{");
    EXPECT_TRUE(companion.ClosedByRunner());
    EXPECT_EQ(Config({"volume"}), "5");
}

TEST_F(WallpaperTest, WithoutACompanionTheLinkIsTriedEveryTenSeconds)
{
    // Static, so that the lambda can read it without a capture and it stays valid for as long as
    // the source is set. It starts from the real time, and the test then moves it forward by hand.
    static std::atomic<int64_t> now{OS_ClockMicros()};
    OS_SetClockSource([] { return now.load(); });
    uint16_t closedPort = 0;
    {
        // The companion closes its listener at the end of the block, which leaves a port number
        // that was free a moment ago and on which nothing of this test listens.
        Companion gone;
        closedPort = gone.port;
    }
    ConsoleCapture console;
    // Counts the connection attempts by their console lines, searching on from one character past
    // each match.
    auto attempts = [&] {
        size_t count = 0;
        for (size_t at = console.Text().find("Connecting to"); at != std::string::npos;
             at = console.Text().find("Connecting to", at + 1))
            ++count;
        return count;
    };
    Wallpaper_StartLink("127.0.0.1", closedPort);
    // Fifty frames of 100,000 microseconds make five seconds, so a second attempt is not yet due.
    for (int frame = 0; frame < 50; ++frame) {
        now += 100000;
        Wallpaper_ServeLink();
    }
    EXPECT_EQ(attempts(), 1u) << console.Text();
    // Together with the five seconds above this makes ten since the link was started, which brings
    // the second attempt.
    now += 5000000;
    Wallpaper_ServeLink();
    EXPECT_EQ(attempts(), 2u) << console.Text();
    // One microsecond short of ten seconds after the second attempt, so the count has to stay at
    // two.
    now += 9999999;
    Wallpaper_ServeLink();
    EXPECT_EQ(attempts(), 2u);
}

TEST_F(WallpaperTest, DefinitionErrorsChangeNothing)
{
    struct Case {
        const char* definition;
        const char* error;
    };
    // Each definition breaks one rule: the whole is not an array, a member is not an object, a
    // section's children are not an array, and a value is of a kind that is not supported.
    const Case cases[] = {
        {R"({"name": "volume"})", "Error in LiveWallpaper config definition. Expected array."},
        {R"([1])", "Error in LiveWallpaper config definition. Array members should be objects."},
        {R"([{"type": "section", "name": "s", "children": 3}])",
         "Error in LiveWallpaper config definition. Expected array in children property in section."},
        {R"([{"name": "list", "value": [1]}])",
         "Error in LiveWallpaper config definition. Unsupported value of property 'list' of kind '2'."},
    };
    for (const Case& c : cases) {
        Call("wallpaper_set_config", {Json(c.definition)});
        EXPECT_EQ(error, c.error) << c.definition;
        // This test publishes nothing valid, so "none" shows that a refused definition leaves no
        // partial configuration behind.
        EXPECT_EQ(Config({"volume"}), "none") << c.definition;
    }
    // One member of the wrong kind is enough to refuse the list, even though the first is a valid
    // string.
    Call("wallpaper_set_subscriptions", {Json(R"(["time", 4])")});
    EXPECT_EQ(error, "Error in LiveWallpaper subscriptions definition. Array members should be strings.");
}

TEST_F(WallpaperTest, DesktopMouseSwitchesFramesToTheFrameTimer)
{
    // Subscribing to "desktop_mouse" turns the hook on and the timing wait off; the next list,
    // without it, reverses both.
    Call("wallpaper_set_subscriptions", {Json(R"(["time", "desktop_mouse"])")});
    EXPECT_TRUE(Window_MouseHookActive());
    EXPECT_FALSE(g_FramePacing.timingWaitEnabled);
    Call("wallpaper_set_subscriptions", {Json(R"(["time"])")});
    EXPECT_FALSE(Window_MouseHookActive());
    EXPECT_TRUE(g_FramePacing.timingWaitEnabled);
    // The hook is already off at this point, so the last check shows that the same subscription
    // leaves it off outside the mode.
    g_RunOptions.wallpaper = false;
    Call("wallpaper_set_subscriptions", {Json(R"(["desktop_mouse"])")});
    EXPECT_FALSE(Window_MouseHookActive()) << "only in live-wallpaper mode";
}

TEST(WallpaperWindow, TheMonitorOptionChoosesTheArea)
{
    // Rectangles are left, top, right and bottom. The second monitor lies to the left of the main
    // one and 100 lower, 1280 wide and 1024 high.
    const OSRect monitors[] = {{0, 0, 1920, 1080}, {-1280, 100, 0, 1124}};
    struct Case {
        MonitorMode mode;
        int32_t number;
        WallpaperArea area;
    };
    // Expected areas are x, y, width and height. The number counts from zero, so 1 is the second
    // monitor, and 7, which does not exist, falls back to the main one. The span is the box around
    // both: from -1280 to 1920 is 3200 wide, and from 0 to 1124 is 1124 high.
    const Case cases[] = {
        {kMonitorMain, -1, {0, 0, 1920, 1080}},
        {kMonitorNumber, 1, {-1280, 100, 1280, 1024}},
        {kMonitorNumber, 7, {0, 0, 1920, 1080}},
        {kMonitorSpan, -1, {-1280, 0, 3200, 1124}},
    };
    for (const Case& c : cases) {
        const WallpaperArea area = Window_ChooseWallpaperArea(monitors, 2, 0, c.mode, c.number);
        EXPECT_EQ(area.x, c.area.x) << int(c.mode) << " " << c.number;
        EXPECT_EQ(area.y, c.area.y) << int(c.mode) << " " << c.number;
        EXPECT_EQ(area.width, c.area.width) << int(c.mode) << " " << c.number;
        EXPECT_EQ(area.height, c.area.height) << int(c.mode) << " " << c.number;
    }
}

// A room with one instance whose Other 79 event (the configuration changed) sets the global "changed" to 1.
std::vector<uint8_t> WatchingGame()
{
    // Mask for the top four bits of the store's variable operand; the lower 28 are cleared when
    // the operand is patched below.
    constexpr uint32_t kVariableChainKept = 0xF0000000u;
    datafile::Writer w;
    datafile::Gen8 header;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    std::vector<uint32_t> code = datafile::Assemble("push.d 1\nconv.d.v\npop.v.v global.#0\nexit");
    // The push takes three words, its opcode and an eight-byte double, and the conversion one, so
    // the store begins 16 bytes into the entry. Its operand is the next word, code[5], at store +
    // 4. A change to the assembly above has to change both numbers.
    const uint32_t store = datafile::WriteCODE(w, {{"tsl_Object_obj_watch_Other_79", code}})[0] + 16;
    w.PatchU32(store + 4, code[5] & kVariableChainKept);
    datafile::Variables variables;
    variables.globalCount = 1;
    // The row carries the file position of the store, which ties the name "changed" to that
    // instruction.
    variables.rows = {{"changed", -5, 0, 1, store}};
    datafile::WriteVARI(w, variables);
    datafile::ObjectRecord watch;
    watch.name = "obj_watch";
    watch.events = {datafile::ObjectEvent{7, 79, 0}};
    datafile::WriteOBJT(w, header.version, {watch});
    datafile::RoomRecord room;
    room.name = "rm_start";
    room.instances = {datafile::RoomInstance{}};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

TEST(WallpaperGame, APublishedConfigurationRaisesItsEventOnTheInstances)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(WatchingGame())) << engine.Log();
    // The event needs an instance to run on, so the game is stepped once before anything is
    // published.
    engine.StepFrames(1);
    RValue definition, result, changed;
    RValue_InitUnset(&definition);
    RValue_InitUnset(&result);
    RValue_InitUnset(&changed);
    // An empty array is a valid definition, and publishing it is enough to raise the event.
    ASSERT_TRUE(Json_Parse("[]", &definition));
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("wallpaper_set_config", &id));
    RValue* args[] = {&definition};
    Function_CallByIndex(nullptr, nullptr, &result, 1, id, args);
    // No frame is stepped between the call and this read, so the event must have run inside
    // wallpaper_set_config itself.
    ASSERT_TRUE(Variable_Global_Get(Variable_FindSlot("changed"), INDEX_WHOLE_VALUE, &changed, false)) << engine.Log();
    EXPECT_EQ(changed.val, 1.0);
    RValue_Free(&definition);
    // Done by hand, as this test does not use the WallpaperTest fixture whose TearDown stops the
    // link.
    Wallpaper_StopLink();
}

} // namespace
