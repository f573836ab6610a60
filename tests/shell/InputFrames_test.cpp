// The input through whole frames of a headless runner: SDL events pushed into the runner's own queue become the
// frame's keys, text and buttons, the step's keyboard and mouse passes raise their events, and "-record" writes
// every frame that "-playback" then plays back in place of live input.
#include "FrameGame.h"

#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_State.h"
#include "input/Gesture.h"
#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"
#include "input/IO_Main.h"
#include "input/IO_VirtualKeys.h"
#include "shell/Window_Main.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/RenderFrame.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using framegame::Object;
using framegame::Placed;
using framegame::Row;
using Log = std::vector<std::string>;

// The instance id given to the one object placed in a test's room.
constexpr int32_t kWatcher = 100001;

// SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it. The ASSERT
// leaves this helper alone, so the calling test goes on but is marked as failed.
void Push(SDL_Event event)
{
    event.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushKey(SDL_Scancode scancode, bool down)
{
    // The rest of the event stays zero, so the scancode alone tells the runner which key it is.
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
    // Copies at most one byte less than the array holds. The event was zeroed, so the text keeps
    // its terminator even when a long string is cut.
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

// Each test starts a small game, pushes SDL events and calls Frame(), which returns what that one
// step logged. Only() then picks out one family of events. An event pushed before a Frame() call
// belongs to that frame, and one pushed before StartWatching() is flushed away.
class InputFrames : public testing::Test {
protected:
    // The pointer slots live for the process: no finger of an earlier test is still down (a touch moves the mouse),
    // and none of these tests' stays down for a later test of another kind.
    void SetUp() override
    {
        framegame::Reset();
        Gesture_FreeAll();
        LiftEveryFinger();
    }
    void TearDown() override { LiftEveryFinger(); }
    static void LiftEveryFinger()
    {
        std::memset(g_PointerSlots, 0, sizeof g_PointerSlots);
        std::memset(g_IOEvents.deviceFlags, 0, sizeof g_IOEvents.deviceFlags);
    }

    // A watcher that logs the keyboard and mouse events a test asks about.
    bool StartWatching(const std::string& arguments = "")
    {
        // Each row is an event type, its subtype and the tag its handler logs. For the key types
        // 5, 9 and 10, subtype 0 is the no-key form and 1 the any-key form, while other subtypes
        // are key codes.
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
        // A failed start is returned and not asserted here, so the test can print the engine's log
        // with its own assertion.
        if (!m_engine.Start(framegame::Build(game), arguments))
            return false;
        // Starting the window queues events of its own; left there, they would mix with the first
        // input a test pushes.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        return true;
    }

    // One turn of the main loop: the queued messages handled, the slots copied, one frame.
    static Log Frame()
    {
        // The order matters: handling the messages fills the live input, the copy hands it to the
        // frame, and only then does the step run. The log is cleared just before the step, so the
        // result holds this frame's entries and no earlier ones.
        Window_ProcessMessages();
        IO_CopyPointerSlots();
        framegame::g_log.clear();
        EngineHarness::StepFrames(1);
        return framegame::g_log;
    }

    // Keeps the entries that start with the prefix, in the order they were raised, and cuts each
    // at its "@". The match is at the start only, so "press" finds "press-A" but not
    // "mouse-pressed".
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
    // A frame without input first, so that the key goes down in a running game and not in its
    // first step.
    Frame();
    PushKey(SDL_SCANCODE_A, true);
    PushText("Привет");
    Log log = Frame();
    // The event of the key itself comes before the any-key form, and the no-key form is not raised
    // at all.
    EXPECT_EQ(Only(log, "key"), Log({"key-A", "key-any"}));
    EXPECT_EQ(Only(log, "press"), Log({"press-A"}));
    EXPECT_STREQ(IO_GetKeyboardString(), "Привет");
    // The Cyrillic letter is U+0442, two bytes in UTF-8, so a last character kept as a byte would
    // not match.
    EXPECT_EQ(IO_GetLastChar(), int32_t(U'т')) << "the whole code point";
    log = Frame();
    EXPECT_EQ(Only(log, "key"), Log({"key-A", "key-any"})) << "held: Keyboard every step";
    EXPECT_EQ(Only(log, "press"), Log({"press-none"})) << "Key Press once";
    PushKey(SDL_SCANCODE_A, false);
    log = Frame();
    EXPECT_EQ(Only(log, "release"), Log({"release-A"}));
}

TEST_F(InputFrames, KeysAndClicksTheShownOverlayTakesRaiseNoEvents)
{
    ASSERT_TRUE(StartWatching()) << m_engine.Log();
    // The log window's command line takes the keyboard as it appears; the pointer over it takes the mouse.
    g_DebugOverlayFlags = kDebugOverlayOpenBit | kDebugWindowLog;
    // The overlay can only take the mouse if the pointer is over its window, so the pointer goes
    // there before the frames that let the window appear and take the focus.
    PushMove(120, 120);
    for (int i = 0; i < 3; ++i)
        Frame();
    // Asserted, because the empty logs below would prove nothing if the overlay were not taking
    // the input.
    ASSERT_TRUE(DebugOverlay_WantsKeyboard());
    ASSERT_TRUE(DebugOverlay_WantsMouse());
    PushKey(SDL_SCANCODE_A, true);
    PushButton(true, 120, 120);
    PushButton(false, 120, 120);
    Log log = Frame();
    EXPECT_TRUE(Only(log, "key").empty()) << "the keyboard pass raises nothing, not even the no-key form";
    EXPECT_TRUE(Only(log, "press").empty());
    EXPECT_TRUE(Only(log, "global").empty());

    // Clears only the open bit; the log window's own bit stays set, so being hidden alone must be
    // enough to let input through.
    g_DebugOverlayFlags &= ~kDebugOverlayOpenBit;
    PushKey(SDL_SCANCODE_A, false);
    PushButton(true, 120, 120);
    PushButton(false, 120, 120);
    log = Frame();
    EXPECT_EQ(Only(log, "release"), Log({"release-A"})) << "hidden, the overlay takes nothing";
    EXPECT_EQ(Only(log, "global"), Log({"global-pressed", "global-released"}));
    // The flags are global, so they are cleared for the tests that follow.
    g_DebugOverlayFlags = 0;
}

// A click inside one frame raises the pressed events as well as the released ones, as a key's press and release do.
TEST_F(InputFrames, DepartureAClickInOneFrameRaisesBothEdgesEventsAndTheMouseEntersAndLeavesOnce)
{
    ASSERT_TRUE(StartWatching()) << m_engine.Log();
    // Starts from the hooks in use, so only the hit test is replaced and the others keep working.
    IO_Hooks hooks = IO_GetHooks();
    // Makes everything left of x = 100 the instance, whatever its sprite or mask. That puts 50
    // inside, and 200 and 300 outside.
    hooks.instanceContainsPoint = [](CInstance*, float x, float) { return x < 100; };
    IO_SetHooks(hooks);
    // The pointer must first be seen outside, or the move to 50 would not be an entry.
    PushMove(300, 10);
    Frame();
    PushMove(50, 10);
    PushButton(true, 50, 10);
    PushButton(false, 50, 10);
    Log log = Frame();
    EXPECT_EQ(Only(log, "mouse"), Log({"mouse-pressed", "mouse-released"}));
    EXPECT_EQ(Only(log, "global"), Log({"global-pressed", "global-released"}));
    EXPECT_EQ(Only(log, "enter"), Log({"enter"}));
    log = Frame();
    EXPECT_TRUE(Only(log, "enter").empty()) << "once";
    PushMove(200, 10);
    log = Frame();
    EXPECT_EQ(Only(log, "leave"), Log({"leave"}));
    // The pointer has not moved since, so staying outside must not raise the event again.
    EXPECT_TRUE(Only(Frame(), "leave").empty());
}

TEST_F(InputFrames, TheMouseEntersAPreciseSpriteOnlyOverItsSetPixels)
{
    // 16 x 16 with its left half set, drawn 10 times as large in a room the window's size.
    const std::vector<std::string> halfSet(16, "########........");
    framegame::Game game;
    game.sprites = {framegame::MaskedSprite("spr_half", 1, {halfSet})};
    datafile::ObjectRecord over = Object("obj_over", {{6, 10, Row("enter")}});
    over.sprite = 0;
    game.objects = {over};
    datafile::RoomInstance placed = Placed(0, kWatcher);
    // The 16-pixel sprite becomes 160 wide, each of its columns covering 10 room pixels. The
    // pointer at 140 falls on column 14, which is clear, and at 40 on column 4, which is set.
    placed.xscale = placed.yscale = 10;
    game.rooms = {framegame::Room("rm_over", {placed})};
    // With room and window the same size, a pushed window position is also the room position.
    game.rooms[0]->width = 800;
    game.rooms[0]->height = 480;
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    PushMove(140, 40);
    EXPECT_TRUE(Only(Frame(), "enter").empty()) << "inside the box, over a clear pixel";
    PushMove(40, 40);
    EXPECT_EQ(Only(Frame(), "enter"), Log({"enter"}));
}

void PushFinger(uint32_t type, int64_t finger, int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = finger;
    // SDL gives touch positions as fractions of the window from 0 to 1, so x = 200 is sent as
    // 0.25.
    event.tfinger.x = float(x) / 800; // the fixture's window is 800 x 480
    event.tfinger.y = float(y) / 480;
    Push(event);
}

// A number of the event-data map of the gesture event being raised.
double Data(const char* key)
{
    // The map is looked up by the current event's id, so this must be called from inside a
    // handler. Both a missing map and a missing key give -1, which lets a test show that an event
    // does not carry a number.
    CDS_Map* map = DsMap_Get(Gesture_EventData());
    if (!map)
        return -1;
    RValue name;
    RValue_InitString(&name, key);
    CDS_Map::Node* node = map->Find(&name);
    // Frees the key made for the search; the node found belongs to the map and is still read
    // below.
    RValue_Free(&name);
    return node ? RValue_ToReal(&node->value) : -1;
}

class Gestures : public InputFrames {
protected:
    // A watcher of every gesture kind's instance form; each entry logs the kind and the number the test asks of
    // the event's map.
    bool StartWatchingGestures(const char* key = nullptr)
    {
        // The order is the numbering of the gesture kinds: the index, plus 64 for the instance
        // form, is the event's subtype.
        static const char* const kNames[] = {"tap", "double-tap", "drag-start", "dragging", "drag-end", "flick",
                                             "pinch-start", "pinch-in", "pinch-out", "pinch-end", "rotate-start",
                                             "rotating", "rotate-end"};
        std::vector<datafile::ObjectEvent> events;
        for (int32_t kind = 0; kind < 13; ++kind) {
            const std::string name = kNames[kind];
            events.push_back({13, kind + 64, Row(name, [this, name, key](ZZObjectBase*) {
                                  // The number is read while the event is raised, since its map
                                  // serves that event. std::to_string writes six decimals, hence
                                  // entries such as "tap 1.000000".
                                  m_gestures.push_back(key ? name + " " + std::to_string(Data(key)) : name);
                              })});
        }
        framegame::Game game;
        game.objects = {Object("obj_gestures", events)};
        game.rooms = {framegame::Room("rm_gestures", {Placed(0, kWatcher)})};
        if (!m_engine.Start(framegame::Build(game)))
            return false;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Frames(2); // the clock past the game's first frames, whose pacing may jump it
        return true;
    }

    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            Frame();
    }

    // Down and up go in separate frames, so a tap takes two frames and the finger is seen down for
    // one of them.
    void Tap(int64_t finger, int32_t x, int32_t y)
    {
        PushFinger(SDL_FINGERDOWN, finger, x, y);
        Frame();
        PushFinger(SDL_FINGERUP, finger, x, y);
        Frame();
    }

    std::vector<std::string> m_gestures;
};

TEST_F(Gestures, QuickTapsCountUpAndEndInADoubleTap)
{
    ASSERT_TRUE(StartWatchingGestures("tapcount")) << m_engine.Log();
    Tap(1, 100, 100);
    // Long enough for the wait for a second tap to run out. The next tap then counts from 1 again
    // instead of completing a double tap.
    Frames(10);
    EXPECT_EQ(m_gestures, Log({"tap 1.000000"}));
    m_gestures.clear();
    Tap(1, 100, 100);
    // One pixel beside the first tap, which still counts as the same place.
    Tap(1, 101, 100);
    Frames(10);
    // The double tap logs -1 because its map has no "tapcount".
    EXPECT_EQ(m_gestures, Log({"tap 1.000000", "tap 2.000000", "double-tap -1.000000"}));
    EXPECT_EQ(Gesture_LiveCount(), 0);
}

TEST_F(Gestures, WithoutTapCountingTwoTapsGiveOnlyTheDoubleTap)
{
    ASSERT_TRUE(StartWatchingGestures()) << m_engine.Log();
    // Changed after the start and before the first touch, so both taps run under the new setting.
    Gesture_Settings().tapCount = false;
    Tap(1, 100, 100);
    Tap(1, 100, 100);
    Frames(10);
    EXPECT_EQ(m_gestures, Log({"double-tap"}));
}

TEST_F(Gestures, AFingerHeldStillPastTheDragTimeStartsADrag)
{
    ASSERT_TRUE(StartWatchingGestures()) << m_engine.Log();
    PushFinger(SDL_FINGERDOWN, 1, 200, 200);
    Frame();
    const int64_t down = EngineHarness::Now();
    int64_t started = 0;
    // Runs until the first gesture appears, and gives up after 30 frames so that a drag that never
    // starts fails the test instead of hanging it. The time is read after each frame, so it ends
    // as that of the frame that raised the gesture.
    for (int32_t frame = 0; frame < 30 && m_gestures.empty(); ++frame) {
        Frame();
        started = EngineHarness::Now();
    }
    EXPECT_EQ(m_gestures, Log({"drag-start"})) << "without movement";
    EXPECT_GT(started - down, Gesture_Settings().dragTime) << "only once the drag time is over";
    PushFinger(SDL_FINGERUP, 1, 200, 200);
    Frame();
}

TEST_F(Gestures, AFastReleaseIsAFlickAndASlowOneIsNot)
{
    struct Case {
        int32_t step;
        Log expected;
    };
    const Case cases[] = {
        {40, {"drag-end 1.000000", "flick -1.000000"}},
        {1, {"drag-end 0.000000"}},
    };
    ASSERT_TRUE(StartWatchingGestures("isflick")) << m_engine.Log();
    for (const Case& c : cases) {
        m_gestures.clear();
        PushFinger(SDL_FINGERDOWN, 1, 100, 100);
        Frame();
        // This jump of 60 pixels starts the drag in both cases. Only the following motion differs,
        // 40 pixels against 1, so the speed just before the release decides whether it is a flick.
        PushFinger(SDL_FINGERMOTION, 1, 160, 100);
        Frame();
        PushFinger(SDL_FINGERMOTION, 1, 160 + c.step, 100);
        Frame();
        PushFinger(SDL_FINGERUP, 1, 160 + c.step, 100);
        Frame();
        Log ends;
        for (const std::string& entry : m_gestures) {
            // The "dragging" entries are left out, as their number does not matter here.
            if (entry.rfind("drag-end", 0) == 0 || entry.rfind("flick", 0) == 0)
                ends.push_back(entry);
        }
        EXPECT_EQ(ends, c.expected) << "step " << c.step;
        // The start of a drag has no "isflick" in its map, hence the -1.
        EXPECT_EQ(m_gestures.front(), "drag-start -1.000000");
        // Lets the gestures of this case finish before the next finger goes down.
        Frames(10);
    }
}

TEST_F(Gestures, TwoFingersMovingApartPinchOutUntilOneLifts)
{
    ASSERT_TRUE(StartWatchingGestures("relativescale")) << m_engine.Log();
    // The fingers start 200 pixels apart and each step adds 30, so after the fourth they are 320
    // apart.
    PushFinger(SDL_FINGERDOWN, 1, 300, 240);
    PushFinger(SDL_FINGERDOWN, 2, 500, 240);
    Frame();
    for (int32_t step = 1; step <= 4; ++step) {
        PushFinger(SDL_FINGERMOTION, 1, 300 - 15 * step, 240);
        PushFinger(SDL_FINGERMOTION, 2, 500 + 15 * step, 240);
        Frame();
    }
    PushFinger(SDL_FINGERUP, 2, 560, 240);
    Frames(2);
    Log pinches;
    for (const std::string& entry : m_gestures) {
        // Cuts at the space, which drops the number and leaves the name of the gesture.
        if (entry.rfind("pinch", 0) == 0)
            pinches.push_back(entry.substr(0, entry.find(' ')));
    }
    // One start, at least one movement and one end. It is asserted because front() and back() on
    // an empty log would be undefined.
    ASSERT_GE(pinches.size(), 3u) << ::testing::PrintToString(m_gestures);
    EXPECT_EQ(pinches.front(), "pinch-start");
    EXPECT_EQ(pinches.back(), "pinch-end");
    // Covers everything between the first and the last entry, so a single "pinch-in" on the way
    // would fail.
    for (size_t i = 1; i + 1 < pinches.size(); ++i)
        EXPECT_EQ(pinches[i], "pinch-out");
    bool dragging = false;
    for (const std::string& entry : m_gestures)
        dragging = dragging || entry.rfind("dragging", 0) == 0;
    EXPECT_TRUE(dragging) << "the single-finger drags keep coming";
}

TEST_F(Gestures, TwoFingersTurningAroundTheirMidpointRotate)
{
    ASSERT_TRUE(StartWatchingGestures("absoluteangle")) << m_engine.Log();
    PushFinger(SDL_FINGERDOWN, 1, 300, 240);
    PushFinger(SDL_FINGERDOWN, 2, 500, 240);
    Frame();
    for (int32_t step = 1; step <= 14; ++step) {
        // Fourteen steps of 0.03 radians add up to 0.42, about 24 degrees. The fingers stay on
        // opposite ends of a circle of radius 100 round (400, 240), so apart from rounding their
        // distance does not change.
        const float a = 0.03f * float(step);
        PushFinger(SDL_FINGERMOTION, 1, int32_t(400 - 100 * std::cos(a)), int32_t(240 - 100 * std::sin(a)));
        PushFinger(SDL_FINGERMOTION, 2, int32_t(400 + 100 * std::cos(a)), int32_t(240 + 100 * std::sin(a)));
        Frame();
    }
    PushFinger(SDL_FINGERUP, 2, 400, 340);
    Frames(2);
    Log rotations;
    for (const std::string& entry : m_gestures) {
        // The shortened prefix matches both "rotate-start" and "rotating".
        if (entry.rfind("rotat", 0) == 0)
            rotations.push_back(entry.substr(0, entry.find(' ')));
    }
    ASSERT_GE(rotations.size(), 2u) << ::testing::PrintToString(m_gestures);
    EXPECT_EQ(rotations.front(), "rotate-start");
    EXPECT_EQ(rotations.back(), "rotate-end");
}

TEST_F(InputFrames, WithoutGestureEventsNoGestureIsEverMade)
{
    // Gestures are process-wide state, so the zero counts below need a clean start.
    Gesture_FreeAll();
    ASSERT_TRUE(StartWatching()) << m_engine.Log();
    PushFinger(SDL_FINGERDOWN, 1, 100, 100);
    Frame();
    Frame();
    // The watcher has key and mouse events only. With no gesture event in the game, a finger held
    // over two frames must create neither a gesture nor a tracker.
    EXPECT_EQ(Gesture_LiveCount(), 0);
    EXPECT_EQ(Gesture_TrackerCount(), 0);
    PushFinger(SDL_FINGERUP, 1, 100, 100);
    Frame();
}

TEST_F(InputFrames, AShownVirtualKeyDrawsWhiteOnItsWindowPixels)
{
    framegame::Game game;
    game.rooms = {framegame::Room("rm_keys", {})};
    game.windowWidth = 320;
    game.windowHeight = 240;
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    // The key covers x from 10 to 109 and y from 20 to 69: the far edges are 10 + 100 and 20 + 50,
    // not included.
    IO_VirtualKey_SetShown(IO_VirtualKey_Add(10, 20, 100, 50, 'V'), true);
    Frame();
    const std::vector<uint32_t> pixels = ReadFrame(0, 0, 320, 240);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    // The pixels come row by row, so (60, 45) is at 45 * 320 + 60 = 14460.
    auto at = [&pixels](int32_t x, int32_t y) { return pixels[size_t(y) * 320 + size_t(x)]; };
    // The four corner pixels and one in the middle must be white; the loop after this takes one
    // pixel just outside each side, so a key too large or shifted by one fails.
    for (auto [x, y] : {std::pair{10, 20}, std::pair{109, 20}, std::pair{10, 69}, std::pair{109, 69}, std::pair{60, 45}})
        EXPECT_EQ(at(x, y), 0xFFFFFFFFu) << x << ", " << y;
    for (auto [x, y] : {std::pair{9, 20}, std::pair{110, 45}, std::pair{60, 19}, std::pair{60, 70}})
        EXPECT_NE(at(x, y), 0xFFFFFFFFu) << x << ", " << y;
}

// The frame side a recorded frame holds.
std::vector<uint8_t> Block()
{
    // Writes the current g_IOFrame in the layout of the recording. Tests use it both to note what
    // a frame held and, after setting g_IOFrame by hand, to build files.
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
    auto contents = [&file] {
        std::ifstream stream(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    };
    // Puts something under the name first, to show that the recording leaves it alone while the
    // run lasts.
    std::ofstream(file) << "an earlier recording";
    {
        ASSERT_TRUE(StartWatching("-record " + file)) << m_engine.Log();
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            // Presses B, A and B in frames 0 to 2 and releases A, B and A in frames 3 to 5, so the
            // frames differ in held keys and in edges as well as in the mouse position.
            PushKey(frame % 2 ? SDL_SCANCODE_A : SDL_SCANCODE_B, frame < 3);
            PushMove(frame * 11, frame * 3);
            if (frame == 2)
                PushText("ok");
            Frame();
            recorded.push_back(Block());
        }
        EXPECT_EQ(contents(), "an earlier recording") << "a recording takes the name whole, when it ends";
        // Ending the run is what puts the recording in place, so the file is measured only after
        // this.
        m_engine.Shutdown();
    }
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 0, SEEK_END);
    // The file is just the frame blocks one after another, with no header: 6 * 5138 = 30828 bytes.
    EXPECT_EQ(std::ftell(stream), long(kIO_FrameBlockSize) * kFrames);
    std::fclose(stream);

    framegame::Reset();
    ASSERT_TRUE(StartWatching("-playback " + file)) << m_engine.Log();
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        // Live input that the recording does not contain. If playback let it through, the Z key or
        // the position 999 would show in the compared block.
        PushKey(SDL_SCANCODE_Z, true);
        PushMove(999, 999);
        Frame();
        EXPECT_EQ(Block(), recorded[size_t(frame)]) << "frame " << frame;
    }
}

// Files that are no recording of this runner: a wrong size, or a first frame holding what no frame holds. Each is
// refused at the start with its reason, and the game reads live input (no key, the mouse where it was pushed).
TEST_F(InputFrames, PlaybackRefusesAFileThatIsNoRecordingAtTheStart)
{
    std::vector<uint8_t> random(3 * size_t(kIO_FrameBlockSize));
    // A fixed seed and a simple generator give the same bytes on every run, so a failure can be
    // repeated.
    uint32_t seed = 12345;
    for (uint8_t& byte : random) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    g_IOFrame = IO_FrameState{};
    // The valid blocks below hold A down. If a refused file were played after all, the key check
    // at the end of the loop would see it.
    g_IOFrame.keyDown['A'] = 1;
    std::vector<uint8_t> cut = Block();
    // 5138 + 100 = 5238 bytes, a whole frame and part of another.
    cut.resize(cut.size() + 100);
    std::vector<uint8_t> endless = Block();
    // Fills 1025 four-byte characters from byte 4 on, leaving no zero to end the string. That
    // stops at byte 4103, before the key states at 4112, so the string alone is at fault.
    std::fill_n(endless.begin() + 4, 4 * 1025, 'x');
    // The frame state is global, so the held A must not reach the runner started below.
    g_IOFrame = IO_FrameState{};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"ones", std::vector<uint8_t>(2 * size_t(kIO_FrameBlockSize), 0xFF),
         "in its first frame byte 4112 holds 255 where a key, button or wheel state of 0 or 1 belongs"},
        {"random", random, "where a key, button or wheel state of 0 or 1 belongs"},
        {"cut", cut, "its 5238 bytes are no whole number of 5138-byte frames"},
        {"endless", endless, "in its first frame its keyboard string has no end"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File(c.name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the runner opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                    std::streamsize(c.bytes.size()));
        framegame::Reset();
        ASSERT_TRUE(StartWatching("-playback " + file)) << m_engine.Log();
        const size_t line = m_engine.Log().find("The input state file " + file + " is no input recording: ");
        ASSERT_NE(line, std::string::npos) << m_engine.Log();
        // The reason must end exactly where the log line ends, so extra text after it fails. For
        // the random bytes only the end of the reason is given, without the byte it names.
        EXPECT_EQ(m_engine.Log().find(c.reason, line), m_engine.Log().find('\n', line) - std::strlen(c.reason));
        EXPECT_FALSE(IO_StateFile_Playing());
        PushMove(40, 30);
        Frame();
        BuiltinCaller call;
        EXPECT_EQ(call.Call("keyboard_check", {'A'}), 0);
        EXPECT_EQ(call.Call("device_mouse_raw_x", {0}), 40);
        // The same engine member is started again for the next file, so it is shut down on each
        // round.
        m_engine.Shutdown();
    }
}

// A frame whose key states are other bytes than 0 and 1 (past the first, which the start checks) reads each as true
// or false.
TEST_F(InputFrames, PlaybackReadsKeyStatesAsTrueOrFalse)
{
    TempFolder folder;
    const std::string file = folder.File("input.rec");
    g_IOFrame = IO_FrameState{};
    g_IOFrame.keyDown['A'] = 1;
    std::vector<uint8_t> frames = Block();
    std::vector<uint8_t> second = Block();
    // The key states begin at byte 4112, one byte for each key code, so A is at 4112 + 65 = 4177.
    // Neither 255 nor 43 equals 1, so a state passed on unchanged would not match the checks
    // below.
    second[4112 + 'A'] = 0xFF;
    second[4112 + 'B'] = 43;
    frames.insert(frames.end(), second.begin(), second.end());
    g_IOFrame = IO_FrameState{};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(frames.data()),
                                                std::streamsize(frames.size()));
    ASSERT_TRUE(StartWatching("-playback " + file)) << m_engine.Log();
    BuiltinCaller call;
    Frame();
    EXPECT_EQ(call.Call("keyboard_check", {'A'}), 1);
    EXPECT_EQ(call.Call("keyboard_check", {'B'}), 0);
    Frame();
    EXPECT_EQ(call.Call("keyboard_check", {'A'}), 1);
    EXPECT_EQ(call.Call("keyboard_check", {'B'}), 1);
}

// A played-back frame typed "a", a value no code point has, then "b", the value being its last character too: the
// value is dropped as live typing drops it, and the last character stays what it was.
TEST_F(InputFrames, PlaybackDropsTypedValuesPastTheLastCodePoint)
{
    // The last code point is U+10FFFF, far below this value, which is still positive as a signed
    // 32-bit number and so fits lastChar.
    constexpr uint32_t kNoCodePoint = 0x7FFFFFFF;
    TempFolder folder;
    const std::string file = folder.File("input.rec");
    g_IOFrame = IO_FrameState{};
    // The final zero ends the string. The bad value stands between two good ones, so the result
    // shows that it alone is dropped and the typing after it is kept.
    const uint32_t typed[] = {'a', kNoCodePoint, 'b', 0};
    std::copy(std::begin(typed), std::end(typed), g_IOFrame.keyboardString);
    g_IOFrame.lastChar = int32_t(kNoCodePoint);
    const std::vector<uint8_t> block = Block();
    g_IOFrame = IO_FrameState{};
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fwrite(block.data(), 1, block.size(), stream);
    std::fclose(stream);

    ASSERT_TRUE(StartWatching("-playback " + file)) << m_engine.Log();
    // Read after the start and before the frame is played, so it is the value that the dropped
    // character must leave untouched.
    const int32_t before = IO_GetLastChar();
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "ab");
    EXPECT_EQ(IO_GetLastChar(), before);
}

} // namespace
