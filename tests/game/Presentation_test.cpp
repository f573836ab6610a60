// The presentation objects of the packed game, their events called as the runner calls them and the built-ins
// they reach recorded or answered through a recording fake: title cards, hints, the camera and window scale, the
// ending screen, cut-scenes, and in the menu room the menu, the music and the pause.
#include "CallRecorder.h"
#include "GameWorld.h"

#include "Game_Functions.h"
#include "core/Property.h"
#include "core/Variable_BuiltIn.h"
#include "objects/Variable_Target.h"
#include "platform/window/OSWindow.h"
#include "platform/window/WindowMessages.h"
#include "render/GR_D3D.h"
#include "shell/Window_Main.h"

namespace {

constexpr int32_t kRoomMenu = 3;
constexpr int32_t kRoomStart = 5;
constexpr int32_t kObjBullet = 6;
constexpr int32_t kObjCamera = 7;
constexpr int32_t kObjHint = 19;
constexpr int32_t kObjMenu = 27;
constexpr int32_t kObjMusic = 30;
constexpr int32_t kObjOutro = 31;
constexpr int32_t kObjPlayerId = 36;
constexpr int32_t kObjTransition = 37;
constexpr int32_t kObjSequenceManager = 38;
constexpr int32_t kObjTitle = 40;
constexpr uint32_t kAssetSequence = 9;

bool Text(ZZObjectBase* self, const TSLNameRecord& name, const char* text)
{
    const RValue& value = Tsl_Var(self, name);
    return value.Kind() == VALUE_STRING && value.str && value.str->text && std::string(value.str->text) == text;
}

double Alarm(const RValue& target, int32_t index)
{
    TslValue out;
    Variable_GetViaValueChecked(&target, Tsl_Id(vars::alarm), index, &out.v, false);
    return out.Real();
}

class GamePresentationTest : public GameWorld {
protected:
    static void SetUpTestSuite() { StartIn(kRoomHall); }
    void SetUp() override
    {
        Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
        GoTo(kRoomHall);
    }
    void TearDown() override { Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v); }
};

// A card in the hall: 20 steps of fade-in, 180 shown, 20 of fade-out, then idle; the hall's card again only after
// another room's.
TEST_F(GamePresentationTest, ATitleCardFadesInStaysAndFadesOut)
{
    ZZObjectBase* title = Create(0, 0, kObjTitle);
    auto step = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            tsl_Object_obj_title_Step_0(title, title);
    };
    step(1);
    EXPECT_NEAR(Var(title, vars::alpha), 0.05, 1e-12);
    EXPECT_TRUE(Text(title, vars::text, "Холл"));
    step(19);
    EXPECT_EQ(Var(title, vars::alpha), 1);
    EXPECT_TRUE(Text(title, vars::state, "show"));
    Tsl_SetGlobal(vars::pause, Tsl_Bool(true).v);
    step(50);
    EXPECT_EQ(Var(title, vars::timer), 180) << "paused";
    Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
    step(180);
    EXPECT_TRUE(Text(title, vars::state, "fade_out"));
    step(1);
    EXPECT_NEAR(Var(title, vars::alpha), 0.95, 1e-12);
    step(19);
    EXPECT_EQ(Var(title, vars::alpha), 0);
    EXPECT_TRUE(Text(title, vars::state, "idle"));
    step(5);
    EXPECT_EQ(Var(title, vars::alpha), 0) << "the hall's card was the last one";

    // Drawn at the card's alpha, outlined; the draw state is put back to alpha 1, left and top.
    Tsl_SetVar(title, vars::alpha, N(0.5).v);
    CallRecorder recorder({"draw_text", "draw_set_alpha", "draw_set_halign", "draw_set_valign"});
    tsl_Object_obj_title_Draw_75(title, title);
    EXPECT_EQ(CallRecorder::Count("draw_text"), 5u);
    EXPECT_EQ(CallRecorder::Named("draw_set_alpha").front().args[0], 0.5);
    EXPECT_EQ(CallRecorder::Named("draw_set_alpha").back().args[0], 1);
    EXPECT_EQ(CallRecorder::Named("draw_set_halign").back().args[0], 0);
    Destroy(title);
}

TEST_F(GamePresentationTest, AHintIsGoneInItsTwoHundredTwentiethStep)
{
    ZZObjectBase* hint = nullptr;
    {
        CallRecorder sound({}, {"audio_play_sound"});
        hint = Create(0, 0, kObjHint);
        ASSERT_EQ(CallRecorder::Count("audio_play_sound"), 1u);
        EXPECT_EQ(CallRecorder::Calls()[0].args, (std::vector<double>{58, 1, 0}));
    }
    CallRecorder recorder({"draw_set_alpha"}, {"instance_destroy"});
    int32_t destroyedIn = 0;
    for (int32_t step = 1; step <= 230 && !destroyedIn; ++step) {
        tsl_Object_obj_hint_Step_0(hint, hint);
        if (step == 1) {
            EXPECT_NEAR(Var(hint, vars::alpha), 0.02, 1e-12);
        }
        if (step == 100) {
            // Paused, nothing moves.
            Tsl_SetGlobal(vars::pause, Tsl_Bool(true).v);
            const double timer = Var(hint, vars::timer);
            tsl_Object_obj_hint_Step_0(hint, hint);
            EXPECT_EQ(Var(hint, vars::timer), timer);
            Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
        }
        if (CallRecorder::Count("instance_destroy"))
            destroyedIn = step;
    }
    EXPECT_EQ(destroyedIn, 220);
    tsl_Object_obj_hint_Draw_64(hint, hint);
    EXPECT_EQ(CallRecorder::Named("draw_set_alpha").back().args[0], 1);
    Destroy(hint);
}

// The window scale from the display's size, with the window sized and centred, or left alone at scale 0.
TEST_F(GamePresentationTest, TheWindowScaleFollowsTheDisplay)
{
    const int32_t savedWidth = g_ActualDisplayWidth, savedHeight = g_ActualDisplayHeight;
    struct Case {
        int32_t width, height;
        double scale;
    };
    const Case cases[] = {{1920, 1080, 2}, {2560, 1440, 3}, {1366, 768, 2}, {1280, 720, 1},
                          {3840, 2160, 5}, {2160, 1441, 4}, {800, 360, 0},  {520, 900, 0}};
    for (const Case& c : cases) {
        g_ActualDisplayWidth = c.width;
        g_ActualDisplayHeight = c.height;
        CallRecorder recorder({}, {"window_set_size", "window_center"});
        ZZObjectBase* camera = Create(0, 0, kObjCamera);
        EXPECT_EQ(Var(camera, vars::window_scale), c.scale) << c.width << " x " << c.height;
        ASSERT_EQ(CallRecorder::Count("window_set_size"), 1u);
        EXPECT_EQ(CallRecorder::Named("window_set_size")[0].args, (std::vector<double>{540 * c.scale, 360 * c.scale}));
        EXPECT_EQ(CallRecorder::Count("window_center"), 1u);
        Destroy(camera);
    }
    g_ActualDisplayWidth = savedWidth;
    g_ActualDisplayHeight = savedHeight;
}

// Headless, the display is the headless monitor's 1920 x 1080: the camera sizes the window as on a player's display.
TEST(GameHeadlessDisplay, TheCameraSizesTheWindowForA1920By1080Display)
{
    EngineHarness engine(LinkCompiledGame);
    ASSERT_TRUE(engine.Start(PackedGame())) << engine.Log();
    EngineHarness::StepFrames(3);
    EXPECT_EQ(Tsl_Call(nullptr, nullptr, fns::display_get_width).Real(), 1920);
    EXPECT_EQ(Tsl_Call(nullptr, nullptr, fns::display_get_height).Real(), 1080);
    EXPECT_EQ(Tsl_Call(nullptr, nullptr, fns::window_get_width).Real(), 1080);
    EXPECT_EQ(Tsl_Call(nullptr, nullptr, fns::window_get_height).Real(), 720);
}

TEST_F(GamePresentationTest, TheViewCentresOnThePlayerOnWholeUnits)
{
    // Room Start turns view 0 on with its port the whole 540 by 360 picture.
    ZZObjectBase* camera = Create(0, 0, kObjCamera);
    static TslDirect wport{"view_get_wport"}, hport{"view_get_hport"};
    Call(fns::view_set_wport, N(0), N(100));
    Call(fns::view_set_hport, N(0), N(50));
    for (const TSLNameRecord* flag : {&vars::view_enabled, &vars::view_visible}) {
        TslValue off = Tsl_Bool(false);
        Variable_BuiltIn_Set(nullptr, Tsl_Id(*flag), flag == &vars::view_enabled ? INDEX_WHOLE_VALUE : 0, &off.v);
    }
    tsl_Object_obj_camera_Other_4(camera, camera);
    EXPECT_TRUE(Tsl_GetRunner(nullptr, vars::view_enabled).Truth());
    TslValue visible;
    Variable_BuiltIn_Get(nullptr, Tsl_Id(vars::view_visible), 0, &visible.v);
    EXPECT_TRUE(visible.Truth());
    EXPECT_EQ(Tsl_CallDirect(nullptr, nullptr, wport, N(0)).Real(), 540);
    EXPECT_EQ(Tsl_CallDirect(nullptr, nullptr, hport, N(0)).Real(), 360);

    ZZObjectBase* player = First(kObjPlayerId);
    TslValue camera0;
    Variable_BuiltIn_Get(nullptr, Tsl_Id(vars::view_camera), 0, &camera0.v);
    for (const auto& [x, y] : {std::pair{1000.0, 500.0}, {1000.7, 500.2}}) {
        Set(player, vars::x, x);
        Set(player, vars::y, y);
        tsl_Object_obj_camera_Step_2(camera, camera);
        EXPECT_EQ(Call(fns::camera_get_view_x, camera0).Real(), 730);
        EXPECT_EQ(Call(fns::camera_get_view_y, camera0).Real(), 320);
    }
    // Two presses of C turn the target to -30; the angle eases there and snaps.
    Tsl_SetVar(camera, vars::camera_angle_target, N(-30).v);
    for (int32_t i = 0; i < 60; ++i)
        tsl_Object_obj_camera_Step_2(camera, camera);
    EXPECT_EQ(Var(camera, vars::camera_angle), -30);
    Destroy(camera);
}

// In a 1080 by 720 GUI the ending types 40 sounding letters and ends the game 1063 steps after its creation.
TEST_F(GamePresentationTest, TheEndingEndsTheGameInStepTenSixtyThree)
{
    static TslDirect guiSize{"display_set_gui_size"};
    CallRecorder recorder({}, {"game_end", "audio_play_sound", "display_set_gui_maximise"});
    Tsl_CallDirect(nullptr, nullptr, guiSize, N(1080), N(720));
    ZZObjectBase* outro = Create(0, 0, kObjOutro);
    Tsl_CallDirect(nullptr, nullptr, guiSize, N(-1), N(-1));
    ASSERT_EQ(Var(outro, vars::sw), 1080);
    int32_t endedIn = 0;
    for (int32_t step = 1; step <= 1100 && !endedIn; ++step) {
        tsl_Object_obj_outro_Step_0(outro, outro);
        if (CallRecorder::Count("game_end"))
            endedIn = step;
    }
    EXPECT_EQ(endedIn, 1063);
    EXPECT_EQ(CallRecorder::Count("audio_play_sound"), 40u);
    EXPECT_EQ(Var(outro, vars::spr_top_alpha), 1);
    EXPECT_TRUE(Text(outro, vars::shown_text, "Add to Wishlist когда-нибудь :)\nСпасибо за игру"));
    Destroy(outro);
}

class GameCutSceneTest : public GameWorld {
protected:
    static void SetUpTestSuite() { StartIn(kRoomStart); }
    void SetUp() override
    {
        Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
        GoTo(kRoomStart);
        m_manager = First(kObjSequenceManager);
        ASSERT_NE(m_manager, nullptr);
        m_caller = Create(100, 100, kObjBullet);
        m_callerId = Tsl_GetSelf(m_caller, vars::id);
    }
    void TearDown() override { Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v); }
    void Play(double sequence)
    {
        Tsl_CallScript(tsl_Script_sequence_play_overlay, m_caller, m_caller,
                       Tsl_Asset(kAssetSequence, int32_t(sequence)), m_callerId, N(0));
    }
    bool Active() { return RValue_ToBool(&Tsl_Var(m_manager, vars::seq_active)); }

    ZZObjectBase* m_manager = nullptr;
    ZZObjectBase* m_caller = nullptr;
    TslValue m_callerId;
};

// E pressed while nothing plays is ignored; the next E skips the cut-scene, stops nothing that is not playing and
// still sets the caller's alarm.
TEST_F(GameCutSceneTest, EStartsNothingAndThenSkipsWithTheCallback)
{
    tsl_Object_obj_sequence_manager_KeyPress_69(m_manager, m_manager);
    Play(0);
    EXPECT_TRUE(Active());
    EXPECT_EQ(Alarm(m_callerId.v, 0), -1);
    CallRecorder recorder({"audio_stop_sound", "layer_sequence_destroy"});
    tsl_Object_obj_sequence_manager_KeyPress_69(m_manager, m_manager);
    EXPECT_FALSE(Active());
    EXPECT_EQ(Tsl_Var(m_manager, vars::seq_element).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallRecorder::Count("layer_sequence_destroy"), 1u);
    EXPECT_EQ(CallRecorder::Count("audio_stop_sound"), 0u);
    EXPECT_EQ(Alarm(m_callerId.v, 0), 1);
    Destroy(m_caller);
}

TEST_F(GameCutSceneTest, AFinishWhilePausedFiresAfterThePause)
{
    Play(1);
    CallRecorder recorder({});
    CallRecorder::Answer("layer_sequence_is_finished", 1);
    Tsl_SetGlobal(vars::pause, Tsl_Bool(true).v);
    tsl_Object_obj_sequence_manager_Step_0(m_manager, m_manager);
    tsl_Object_obj_sequence_manager_KeyPress_69(m_manager, m_manager);
    EXPECT_TRUE(Active());
    EXPECT_EQ(Alarm(m_callerId.v, 0), -1);
    Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
    tsl_Object_obj_sequence_manager_Step_0(m_manager, m_manager);
    EXPECT_FALSE(Active());
    EXPECT_EQ(Alarm(m_callerId.v, 0), 1);
    Destroy(m_caller);
}

// A second cut-scene replaces the first: only the second caller's alarm is set.
TEST_F(GameCutSceneTest, ASecondCutSceneDropsTheFirstCallback)
{
    ZZObjectBase* first = Create(100, 100, kObjBullet);
    TslValue firstId = Tsl_GetSelf(first, vars::id);
    Tsl_CallScript(tsl_Script_sequence_play_overlay, first, first, Tsl_Asset(kAssetSequence, 0), firstId, N(0));
    Play(1);
    tsl_Object_obj_sequence_manager_KeyPress_69(m_manager, m_manager);
    EXPECT_EQ(Alarm(firstId.v, 0), -1);
    EXPECT_EQ(Alarm(m_callerId.v, 0), 1);
    Destroy(first);
    Destroy(m_caller);
}

// The menu room, in a game started afresh for each test.
class GameMenuRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<EngineHarness>(LinkCompiledGame);
        ASSERT_TRUE(m_engine->Start(PackedGame())) << m_engine->Log();
        EngineHarness::StepFrames(1);
        m_menu = GameWorld_First(kObjMenu);
        ASSERT_NE(m_menu, nullptr);
    }
    void TearDown() override { m_engine.reset(); }
    static ZZObjectBase* GameWorld_First(int32_t object) { return Instance_FindByIdOrObject(object); }
    static void GoTo(int32_t room)
    {
        g_RunState.nextRoom = room;
        EngineHarness::StepFrames(2);
    }
    // One step of the menu with the pointer at (x, y) in GUI space and the left button's edges.
    void MenuStep(double x, double y, bool pressed = false, bool released = false)
    {
        CallRecorder::Answer("device_mouse_x_to_gui", x);
        CallRecorder::Answer("device_mouse_y_to_gui", y);
        CallRecorder::Answer("mouse_check_button_pressed", pressed);
        CallRecorder::Answer("mouse_check_button_released", released);
        tsl_Object_obj_menu_controller_Step_0(m_menu, m_menu);
    }
    static int32_t Transitions() { return Compiled_InstanceNumber(nullptr, nullptr, kObjTransition); }
    static TslValue N(double number) { return Tsl_Number(number); }

    std::unique_ptr<EngineHarness> m_engine;
    ZZObjectBase* m_menu = nullptr;
};

TEST_F(GameMenuRoomTest, TheMenuAnswersTheMouse)
{
    EXPECT_EQ(Tsl_GetRunner(nullptr, vars::cursor_sprite).Real(), 56);
    ASSERT_NE(Window_Get(), nullptr);
    EXPECT_EQ(Window_Get()->Cursor(), kCursorNone) << "the system cursor gives way to the sprite";
    CallRecorder recorder({}, {"audio_play_sound", "game_end", "audio_master_gain"});
    auto sounds = [] { return CallRecorder::Count("audio_play_sound"); };
    MenuStep(240, 160);
    MenuStep(250, 165);
    EXPECT_EQ(sounds(), 1u) << "one sound per entry";
    MenuStep(240, 100);
    MenuStep(240, 240);
    EXPECT_EQ(sounds(), 2u) << "the exit box is another entry";

    MenuStep(240, 145, true);
    EXPECT_EQ(Transitions(), 0) << "just above the play box";
    MenuStep(240, 160, true);
    ASSERT_EQ(Transitions(), 1);
    ZZObjectBase* transition = Instance_FindByIdOrObject(kObjTransition);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(transition, vars::rmtr_transition)), 2);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(transition, vars::rmtr_speed)), 60);
    EXPECT_TRUE(Tsl_Equal(Tsl_Var(transition, vars::rmtr_room), Tsl_Asset(TSL_ROOM, kRoomStart).v));
    EXPECT_EQ(CallRecorder::Count("game_end"), 0u);

    // The slider: a press at its grab box's left end sets 0, a drag beyond its right end 1, anywhere in y.
    MenuStep(174, 212, true);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(m_menu, vars::master_volume)), 0);
    MenuStep(320, 300);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(m_menu, vars::master_volume)), 1);
    EXPECT_EQ(CallRecorder::Named("audio_master_gain").back().args[0], 1);
    MenuStep(320, 300, false, true);
    MenuStep(200, 212);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(m_menu, vars::master_volume)), 1) << "released";
    // A press outside the grab box does not drag once over it.
    MenuStep(100, 212, true);
    MenuStep(200, 212);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(m_menu, vars::master_volume)), 1);

    // The line y 226 is both the exit box's and the grab box's: the game ends and a drag starts.
    MenuStep(240, 226, true);
    EXPECT_EQ(CallRecorder::Count("game_end"), 1u);
    EXPECT_TRUE(RValue_ToBool(&Tsl_Var(m_menu, vars::dragging)));
}

// The real pointer over "Играть" in the window, a click, and the white fade takes the game to room 5 at its half
// time, the fade still drawn there.
TEST_F(GameMenuRoomTest, PlayFadesIntoTheStartRoom)
{
    EngineHarness::StepFrames(2); // the camera's window size taken
    const double scale = Tsl_Call(nullptr, nullptr, fns::window_get_width).Real() / 540;
    const int32_t x = int32_t(240 * scale), y = int32_t(160 * scale);
    Window_WndProc({WM_MOUSEMOVE, 0, Message_PackPoint(x, y), true});
    EngineHarness::StepFrames(1);
    EXPECT_TRUE(RValue_ToBool(&Tsl_Var(m_menu, vars::hover_play)));
    Window_WndProc({WM_LBUTTONDOWN, 1, Message_PackPoint(x, y), true});
    EngineHarness::StepFrames(1);
    Window_WndProc({WM_LBUTTONUP, 0, Message_PackPoint(x, y), true});
    ASSERT_EQ(Transitions(), 1) << "made in the click's step and drawn in its frame 1";
    EngineHarness::StepFrames(28);
    EXPECT_TRUE(Tsl_Equal(Tsl_GetRunner(nullptr, vars::room).v, Tsl_Number(kRoomMenu).v));
    EngineHarness::StepFrames(1);
    EXPECT_TRUE(Tsl_Equal(Tsl_GetRunner(nullptr, vars::room).v, Tsl_Number(kRoomStart).v));
    EXPECT_EQ(Transitions(), 1);
    EngineHarness::StepFrames(31);
    EXPECT_EQ(Transitions(), 0);
}

// A quick click over "Играть" (the button pressed and released before the next frame, as a tap gives) starts the
// fade as a held one does: the frame sees both the press and the release.
TEST_F(GameMenuRoomTest, DepartureAQuickClickOnPlayStartsTheFade)
{
    EngineHarness::StepFrames(2);
    const double scale = Tsl_Call(nullptr, nullptr, fns::window_get_width).Real() / 540;
    const int32_t x = int32_t(240 * scale), y = int32_t(160 * scale);
    Window_WndProc({WM_MOUSEMOVE, 0, Message_PackPoint(x, y), true});
    EngineHarness::StepFrames(1);
    Window_WndProc({WM_LBUTTONDOWN, 1, Message_PackPoint(x, y), true});
    Window_WndProc({WM_LBUTTONUP, 0, Message_PackPoint(x, y), true});
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Transitions(), 1);
}

// The menu room has no card; the start room's card begins on its first step there.
TEST_F(GameMenuRoomTest, OnlyNamedRoomsShowACard)
{
    ZZObjectBase* title = GameWorld_First(kObjTitle);
    ASSERT_NE(title, nullptr);
    EngineHarness::StepFrames(3);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(title, vars::alpha)), 0);
    EXPECT_EQ(RValue_ToReal(&Tsl_Var(title, vars::last_room)), -1);
    g_RunState.nextRoom = kRoomStart;
    EngineHarness::StepFrames(2);
    EXPECT_NEAR(RValue_ToReal(&Tsl_Var(title, vars::alpha)), 0.05, 1e-12);
    EXPECT_TRUE(Text(title, vars::text, "Квартира"));
}

// Each label is eight outline copies and the text; a thickness of 0 draws the text alone instead of never ending.
TEST_F(GameMenuRoomTest, TheLabelsAreOutlined)
{
    CallRecorder recorder({"draw_text_transformed", "draw_text_ext_transformed"});
    tsl_Object_obj_menu_controller_Draw_64(m_menu, m_menu);
    EXPECT_EQ(CallRecorder::Count("draw_text_transformed"), 24u);
    EXPECT_EQ(CallRecorder::Count("draw_text_ext_transformed"), 3u);
    const std::vector<double> first = CallRecorder::Named("draw_text_transformed")[0].args;
    EXPECT_EQ(first[0], 238);
    EXPECT_EQ(first[1], 158);
    EXPECT_NEAR(first[3], 8.0 / 12, 1e-12);

    CallRecorder::Clear();
    TslValue outlined = Tsl_Method(tsl_Script_anon_40_20_40_tsl_Object_obj_menu_controller_Draw_64, m_menu);
    Tsl_CallMethod(m_menu, m_menu, outlined.v, N(240), N(160), Tsl_Copy(Tsl_Var(m_menu, vars::cx)), N(8), N(0),
                   N(0), N(0));
    EXPECT_EQ(CallRecorder::Count("draw_text_transformed"), 0u);
    EXPECT_EQ(CallRecorder::Count("draw_text_ext_transformed"), 1u);
}

TEST_F(GameMenuRoomTest, MusicChangesOnlyWhereTheRoomsMusicChanges)
{
    ZZObjectBase* music = GameWorld_First(kObjMusic);
    ASSERT_NE(music, nullptr);
    auto playing = [&](int32_t sound) {
        TslValue voice = Tsl_Copy(Tsl_Var(music, vars::music_inst));
        return Tsl_Call(nullptr, nullptr, fns::audio_is_playing, voice).Truth() &&
               Tsl_Equal(Tsl_Call(nullptr, nullptr, fns::audio_get_name, voice).v,
                         Tsl_Call(nullptr, nullptr, fns::audio_get_name, Tsl_Asset(TSL_SOUND, sound)).v);
    };
    EXPECT_TRUE(playing(37));
    TslValue menuVoice = Tsl_Copy(Tsl_Var(music, vars::music_inst));
    CallRecorder recorder({"audio_play_sound"});
    auto musicStarts = [] {
        size_t n = 0;
        for (const CallRecorder::Call& call : CallRecorder::Named("audio_play_sound"))
            n += call.args[0] >= 37 && call.args[0] <= 39;
        return n;
    };
    GoTo(kRoomStart);
    EXPECT_FALSE(Tsl_Call(nullptr, nullptr, fns::audio_is_playing, menuVoice).Truth());
    EXPECT_TRUE(playing(38));
    ASSERT_EQ(musicStarts(), 1u);
    for (const CallRecorder::Call& call : CallRecorder::Named("audio_play_sound"))
        if (call.args[0] == 38) {
            EXPECT_EQ(call.args, (std::vector<double>{38, 5, 1}));
        }
    TslValue voice = Tsl_Copy(Tsl_Var(music, vars::music_inst));
    GoTo(1);
    GoTo(kRoomHall);
    EXPECT_TRUE(Tsl_Equal(Tsl_Var(music, vars::music_inst), voice.v)) << "one voice through rooms 5, 1 and 2";
    EXPECT_TRUE(playing(38));
    EXPECT_EQ(musicStarts(), 1u);
}

// Escape is ignored in the menu room and toggles the pause elsewhere; the paused GUI is dimmed with the word.
TEST_F(GameMenuRoomTest, EscapePausesOutsideTheMenuRoom)
{
    auto escape = [] {
        Window_WndProc({WM_KEYDOWN, 27, 1, true});
        EngineHarness::StepFrames(1);
        Window_WndProc({WM_KEYUP, 27, int64_t(0xC0000001), true});
        EngineHarness::StepFrames(1);
    };
    auto paused = [] { return RValue_ToBool(&Tsl_Global(vars::pause)); };
    escape();
    EXPECT_FALSE(paused());
    GoTo(kRoomStart);
    escape();
    EXPECT_TRUE(paused());
    ZZObjectBase* music = GameWorld_First(kObjMusic);
    {
        CallRecorder recorder({"draw_rectangle", "draw_text", "draw_set_alpha"});
        tsl_Object_obj_music_manager_Draw_64(music, music);
        ASSERT_EQ(CallRecorder::Count("draw_rectangle"), 1u);
        EXPECT_EQ(CallRecorder::Named("draw_set_alpha")[0].args[0], 0.5);
        ASSERT_EQ(CallRecorder::Count("draw_text"), 1u);
        EXPECT_EQ(CallRecorder::Named("draw_text")[0].args[0], 270);
        EXPECT_EQ(CallRecorder::Named("draw_text")[0].args[1], 180);
    }
    GoTo(1);
    EXPECT_TRUE(paused()) << "a room change keeps the pause";
    escape();
    EXPECT_FALSE(paused());
}

} // namespace
