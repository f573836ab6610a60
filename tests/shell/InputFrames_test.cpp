// The input through whole frames of a headless runner: SDL events pushed into the runner's own queue become the
// frame's keys, text and buttons, the step's keyboard and mouse passes raise their events, and "-record" writes
// every frame that "-playback" then plays back in place of live input.
#include "FrameGame.h"

#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"
#include "input/IO_Main.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using framegame::Object;
using framegame::Placed;
using framegame::Row;
using Log = std::vector<std::string>;

constexpr int32_t kWatcher = 100001;

void Push(SDL_Event event)
{
    event.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushKey(SDL_Scancode scancode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    Push(event);
}

void PushText(const char* text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    Push(event);
}

void PushButton(bool down, int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    Push(event);
}

void PushMove(int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    Push(event);
}

class InputFrames : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    // A watcher that logs the keyboard and mouse events a test asks about.
    bool StartWatching(const std::string& arguments = "")
    {
        std::vector<datafile::ObjectEvent> events;
        for (auto [type, subtype, tag] : std::vector<std::tuple<int32_t, int32_t, const char*>>{
                 {5, 0, "key-none"},   {9, 0, "press-none"}, {10, 0, "release-none"}, {5, 1, "key-any"},
                 {5, 'A', "key-A"},    {9, 'A', "press-A"},  {10, 'A', "release-A"},  {6, 4, "mouse-pressed"},
                 {6, 53, "global-pressed"}, {6, 7, "mouse-released"}, {6, 56, "global-released"},
                 {6, 10, "enter"},     {6, 11, "leave"}})
            events.push_back({type, subtype, Row(tag)});
        framegame::Game game;
        game.objects = {Object("obj_watch", events)};
        game.rooms = {framegame::Room("rm_watch", {Placed(0, kWatcher)})};
        if (!m_engine.Start(framegame::Build(game), arguments))
            return false;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        return true;
    }

    // One turn of the main loop: the queued messages handled, the slots copied, one frame.
    static Log Frame()
    {
        Window_ProcessMessages();
        IO_CopyPointerSlots();
        framegame::g_log.clear();
        EngineHarness::StepFrames(1);
        return framegame::g_log;
    }

    static Log Only(const Log& log, const std::string& prefix)
    {
        Log kept;
        for (const std::string& entry : log) {
            if (entry.rfind(prefix, 0) == 0)
                kept.push_back(entry.substr(0, entry.find('@')));
        }
        return kept;
    }

    EngineHarness m_engine{framegame::Link};
};

TEST_F(InputFrames, AStepWithoutKeysRaisesTheNoKeyForms)
{
    ASSERT_TRUE(StartWatching()) << m_engine.Log();
    const Log log = Frame();
    EXPECT_EQ(Only(log, "key"), Log({"key-none"}));
    EXPECT_EQ(Only(log, "press"), Log({"press-none"}));
    EXPECT_EQ(Only(log, "release"), Log({"release-none"}));
}

TEST_F(InputFrames, PushedKeysAndTextReachTheFrameAndItsEvents)
{
    ASSERT_TRUE(StartWatching()) << m_engine.Log();
    Frame();
    PushKey(SDL_SCANCODE_A, true);
    PushText("Привет");
    Log log = Frame();
    EXPECT_EQ(Only(log, "key"), Log({"key-A", "key-any"}));
    EXPECT_EQ(Only(log, "press"), Log({"press-A"}));
    EXPECT_STREQ(IO_GetKeyboardString(), "Привет");
    EXPECT_EQ(IO_GetLastChar(), int32_t(U'т')) << "the whole code point";
    log = Frame();
    EXPECT_EQ(Only(log, "key"), Log({"key-A", "key-any"})) << "held: Keyboard every step";
    EXPECT_EQ(Only(log, "press"), Log({"press-none"})) << "Key Press once";
    PushKey(SDL_SCANCODE_A, false);
    log = Frame();
    EXPECT_EQ(Only(log, "release"), Log({"release-A"}));
}

TEST_F(InputFrames, AClickRaisesOnlyTheReleasedEventsAndTheMouseEntersAndLeavesOnce)
{
    ASSERT_TRUE(StartWatching()) << m_engine.Log();
    IO_Hooks hooks = IO_GetHooks();
    hooks.instanceContainsPoint = [](CInstance*, float x, float) { return x < 100; };
    IO_SetHooks(hooks);
    PushMove(300, 10);
    Frame();
    PushMove(50, 10);
    PushButton(true, 50, 10);
    PushButton(false, 50, 10);
    Log log = Frame();
    EXPECT_EQ(Only(log, "mouse"), Log({"mouse-released"}));
    EXPECT_EQ(Only(log, "global"), Log({"global-released"}));
    EXPECT_EQ(Only(log, "enter"), Log({"enter"}));
    log = Frame();
    EXPECT_TRUE(Only(log, "enter").empty()) << "once";
    PushMove(200, 10);
    log = Frame();
    EXPECT_EQ(Only(log, "leave"), Log({"leave"}));
    EXPECT_TRUE(Only(Frame(), "leave").empty());
}

// The frame side a recorded frame holds.
std::vector<uint8_t> Block()
{
    std::vector<uint8_t> block(kIO_FrameBlockSize);
    IO_Frame_WriteBlock(block.data());
    return block;
}

TEST_F(InputFrames, PlaybackReplaysARecordedRunFrameByFrame)
{
    constexpr int32_t kFrames = 6;
    TempFolder folder;
    const std::string file = folder.File("input.rec");
    std::vector<std::vector<uint8_t>> recorded;
    {
        ASSERT_TRUE(StartWatching("-record " + file)) << m_engine.Log();
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            PushKey(frame % 2 ? SDL_SCANCODE_A : SDL_SCANCODE_B, frame < 3);
            PushMove(frame * 11, frame * 3);
            if (frame == 2)
                PushText("ok");
            Frame();
            recorded.push_back(Block());
        }
        m_engine.Shutdown();
    }
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 0, SEEK_END);
    EXPECT_EQ(std::ftell(stream), long(kIO_FrameBlockSize) * kFrames);
    std::fclose(stream);

    framegame::Reset();
    ASSERT_TRUE(StartWatching("-playback " + file)) << m_engine.Log();
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        PushKey(SDL_SCANCODE_Z, true);
        PushMove(999, 999);
        Frame();
        EXPECT_EQ(Block(), recorded[size_t(frame)]) << "frame " << frame;
    }
}

} // namespace
