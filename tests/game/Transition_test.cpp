// Room transitions in the packed game: the life cycle of obj_room_transition run by frames, the shapes and sizes of
// its kinds recorded through a recording fake of the drawing built-ins, and the pixels of a hole and a push.
#include "CallRecorder.h"
#include "GameWorld.h"

#include "Game_Functions.h"

#include <cmath>

namespace {

constexpr int32_t kTransition = 37;

class GameTransitionTest : public GameWorld {
protected:
    static void SetUpTestSuite() { StartIn(kRoomHall); }
    void SetUp() override
    {
        GoTo(kRoomHall);
        while (Count() > 0)
            Destroy(First(kTransition));
    }
    void TearDown() override { GuiSize(-1, -1); }

    static int32_t Count() { return Compiled_InstanceNumber(nullptr, nullptr, kTransition); }
    static void GuiSize(double w, double h)
    {
        static TslDirect guiSize{"display_set_gui_size"};
        Tsl_CallDirect(nullptr, nullptr, guiSize, N(w), N(h));
    }
    static ZZObjectBase* Request(double kind, double speed, int32_t room = kRoomHall)
    {
        Tsl_CallScript(tsl_Script_room_transition, nullptr, nullptr, Tsl_Asset(TSL_ROOM, room), N(kind), N(speed));
        return First(kTransition);
    }
    // Frame `frame` of the instance's Draw GUI End, run directly.
    static void DrawFrame(ZZObjectBase* transition, double frame)
    {
        Tsl_SetVar(transition, vars::rmtr_steps, N(frame - 1).v);
        tsl_Object_obj_room_transition_Draw_75(transition, transition);
    }
    static double Pixel(const RValue& surface, double x, double y)
    {
        static TslDirect pixel{"surface_getpixel"};
        return Tsl_CallDirect(nullptr, nullptr, pixel, surface, N(x), N(y)).Real();
    }
    static TslValue Filled(double w, double h, double colour)
    {
        static TslDirect target{"surface_set_target"}, reset{"surface_reset_target"}, clear{"draw_clear"};
        TslValue surface = Call(fns::surface_create, N(w), N(h));
        Tsl_CallDirect(nullptr, nullptr, target, surface);
        Tsl_CallDirect(nullptr, nullptr, clear, N(colour));
        Tsl_CallDirect(nullptr, nullptr, reset);
        return surface;
    }
};

// Which frame calls room_goto and after which frame the instance is gone, with the room change itself recorded
// and not carried out.
TEST_F(GameTransitionTest, EachKindChangesRoomAndEndsInItsFrame)
{
    struct Case {
        double kind, speed;
        int32_t gotoFrame; // 0: never
        int32_t lastFrame;
    };
    const Case cases[] = {
        {0, 60, 1, 1},   // a plain cut
        {1, 60, 30, 61}, // at half time; frame 61 still drawn
        {1, 1, 0, 2},    // h = 0: never changes room
        {40, 60, 30, 61}, // no such kind: draws nothing, still changes room
        {14, 60, 1, 61}, // a picture kind changes room in its first frame
        {36, 6, 1, 2},   // the eased push arrives in frame 2 and ends itself
    };
    for (const Case& c : cases) {
        CallRecorder recorder({}, {"room_goto"});
        ZZObjectBase* transition = Request(c.kind, c.speed);
        ASSERT_NE(transition, nullptr);
        int32_t gotoFrame = 0, lastFrame = 0;
        for (int32_t frame = 1; frame <= 70 && !lastFrame; ++frame) {
            EngineHarness::StepFrames(1);
            if (CallRecorder::Count("room_goto") && !gotoFrame)
                gotoFrame = frame;
            if (Count() == 0)
                lastFrame = frame;
        }
        EXPECT_EQ(gotoFrame, c.gotoFrame) << "kind " << c.kind << " speed " << c.speed;
        EXPECT_EQ(lastFrame, c.lastFrame) << "kind " << c.kind << " speed " << c.speed;
        EXPECT_LE(CallRecorder::Count("room_goto"), 1u);
    }
}

// The instance is persistent: it goes on counting and drawing in the room it went to.
TEST_F(GameTransitionTest, ATransitionLivesOnInTheNewRoom)
{
    constexpr int32_t kCorridor = 1;
    Request(1, 60, kCorridor);
    EngineHarness::StepFrames(31);
    EXPECT_TRUE(Tsl_Equal(Tsl_GetRunner(nullptr, vars::room).v, N(kCorridor).v));
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(Var(First(kTransition), vars::rmtr_steps), 31);
    EngineHarness::StepFrames(30);
    EXPECT_EQ(Count(), 0);
}

TEST_F(GameTransitionTest, KindsZeroAndFortyDrawNothing)
{
    const std::initializer_list<const char*> drawing = {"draw_rectangle", "draw_set_alpha", "draw_surface",
                                                        "draw_ellipse", "draw_circle", "draw_triangle"};
    for (double kind : {0.0, 40.0, -1.0}) {
        ZZObjectBase* transition = Request(kind, 60);
        CallRecorder recorder(drawing, {"room_goto", "instance_destroy"});
        DrawFrame(transition, 1);
        DrawFrame(transition, 30);
        for (const char* name : {"draw_rectangle", "draw_surface", "draw_ellipse", "draw_circle", "draw_triangle"})
            EXPECT_EQ(CallRecorder::Count(name), 0u) << name << " in kind " << kind;
        // Only the put-back of the alpha it found.
        EXPECT_EQ(CallRecorder::Count("draw_set_alpha"), 2u);
        Destroy(transition);
    }
}

TEST_F(GameTransitionTest, TheFadeAlphaRisesToOneAtHalfTimeAndIsClampedAtTheEnd)
{
    ZZObjectBase* transition = Request(1, 60);
    CallRecorder recorder({"draw_set_alpha"}, {"room_goto", "instance_destroy"});
    const std::pair<double, double> frames[] = {{1, 1.0 / 30}, {30, 1}, {31, 29.0 / 30}, {60, 0}, {61, 0}};
    for (const auto& [frame, alpha] : frames) {
        CallRecorder::Clear();
        DrawFrame(transition, frame);
        ASSERT_EQ(CallRecorder::Count("draw_set_alpha"), 2u);
        EXPECT_NEAR(CallRecorder::Named("draw_set_alpha")[0].args[0], alpha, 1e-12) << "frame " << frame;
    }
    Destroy(transition);
}

// Shapes at a 1920 by 1080 GUI: the call of that kind's primitive, by its position among the frame's calls.
TEST_F(GameTransitionTest, ShapesCoverTheScreenWhereTheirGeometrySays)
{
    GuiSize(1920, 1080);
    struct Case {
        double kind, frame;
        const char* primitive;
        int index; // -1: the last call
        std::vector<double> corners;
    };
    const Case cases[] = {
        {7, 1, "draw_rectangle", 0, {1920 - 64, -1, 1921, 135}}, // bar 0 from the right, 135 high
        {7, 1, "draw_rectangle", 7, {-1, 945, 64, 1080}},        // bar 7 from the left, to the edge
        {31, 30, "draw_ellipse", 0, {-135, -135, 315, 315}},     // every disc is dark in frame h
        {31, 30, "draw_ellipse", -1, {2565, 1305, 3015, 1755}},
        {3, 30, "draw_rectangle", 0, {0, -1, 1921, 1081}},           // the panel covers all in frame h
        {3, 31, "draw_rectangle", 0, {-1, -1, 1920 * 29.0 / 30, 1081}}, // and leaves over the left edge
        {10, 30, "draw_rectangle", 0, {-960, -1, 1920, 1081}},       // the band's body at t = 0.5
        {29, 15, "draw_rectangle", 1, {960, -1, 1921, 1081}},        // the panels meet at p = 0.5
    };
    for (const Case& c : cases) {
        ZZObjectBase* transition = Request(c.kind, 60);
        CallRecorder recorder({c.primitive}, {"room_goto", "instance_destroy"});
        DrawFrame(transition, c.frame);
        std::vector<CallRecorder::Call> calls = CallRecorder::Named(c.primitive);
        ASSERT_FALSE(calls.empty()) << "kind " << c.kind;
        const CallRecorder::Call& call = c.index < 0 ? calls.back() : calls.at(size_t(c.index));
        for (size_t i = 0; i < c.corners.size(); ++i)
            EXPECT_NEAR(call.args.at(i), c.corners[i], 1e-9) << "kind " << c.kind << " frame " << c.frame;
        Destroy(transition);
    }
}

// A cell whose delay is 0 is dark in frames 1-30 only, one whose delay is 144 in frames 30-60.
TEST_F(GameTransitionTest, RandomCellsDarkenAndClearByTheirDelays)
{
    ZZObjectBase* transition = Request(9, 60);
    RValue& delays = Tsl_OwnVar(transition, vars::rmtr_data);
    for (int32_t i = 0; i < 144; ++i)
        Tsl_SetElement(transition, delays, i, N(i == 1 ? 144 : 0).v);
    CallRecorder recorder({"draw_rectangle"}, {"room_goto", "instance_destroy"});
    const std::pair<double, size_t> frames[] = {{1, 143}, {29, 143}, {30, 144}, {31, 1}, {60, 1}, {61, 0}};
    for (const auto& [frame, cells] : frames) {
        CallRecorder::Clear();
        DrawFrame(transition, frame);
        EXPECT_EQ(CallRecorder::Count("draw_rectangle"), cells) << "frame " << frame;
    }
    Destroy(transition);
}

// The eased push covers a tenth of the way each frame at speed 60.
TEST_F(GameTransitionTest, TheEasedPushSlowsDown)
{
    GuiSize(1920, 1080);
    ZZObjectBase* transition = Request(36, 60);
    CallRecorder recorder({}, {"room_goto", "instance_destroy"});
    for (const auto& [frame, offset] : {std::pair{1.0, 0.0}, {2, 192}, {3, 364.8}}) {
        DrawFrame(transition, frame);
        EXPECT_NEAR(Tsl_Element(Tsl_Var(transition, vars::rmtr_data), 0).Real(), offset, 1e-9) << "frame " << frame;
    }
    Destroy(transition);
}

// The spinning still is taken once, in the first frame in the new room; Clean Up frees it with the surfaces.
TEST_F(GameTransitionTest, CleanUpFreesTheSurfacesAndTheSprite)
{
    ZZObjectBase* transition = Request(34, 60);
    {
        CallRecorder recorder({"sprite_create_from_surface"}, {"room_goto", "instance_destroy"});
        for (double frame : {1.0, 2.0, 3.0})
            DrawFrame(transition, frame);
        ASSERT_EQ(CallRecorder::Count("sprite_create_from_surface"), 1u);
        const std::vector<double> args = CallRecorder::Named("sprite_create_from_surface")[0].args;
        EXPECT_EQ(args[7], 270);
        EXPECT_EQ(args[8], 180);
        EXPECT_EQ(Var(transition, vars::rmtr_done), 2);
    }
    TslValue surface = Tsl_Copy(Tsl_Var(transition, vars::rmtr_surface));
    TslValue surface2 = Tsl_Copy(Tsl_Var(transition, vars::rmtr_surface_2));
    TslValue sprite = Tsl_Copy(Tsl_Var(transition, vars::rmtr_surface_sprite));
    ASSERT_TRUE(Call(fns::sprite_exists, sprite).Truth());
    Destroy(transition);
    EXPECT_FALSE(Call(fns::surface_exists, surface).Truth());
    EXPECT_FALSE(Call(fns::surface_exists, surface2).Truth());
    EXPECT_FALSE(Call(fns::sprite_exists, sprite).Truth());
}

TEST_F(GameTransitionTest, PixelationNarrowsToEightPixelsAndWidensPastTheScreen)
{
    GuiSize(1920, 1080);
    ZZObjectBase* transition = Request(32, 60);
    CallRecorder recorder({"surface_resize"}, {"room_goto", "instance_destroy"});
    const struct {
        double frame, w, h;
    } sizes[] = {{1, 1857, 1045}, {15, 964, 543}, {29, 72, 41}, {30, 8, 8}, {31, 72, 41}, {60, 1920, 1080},
                 {61, 1984, 1116}};
    for (const auto& size : sizes) {
        CallRecorder::Clear();
        DrawFrame(transition, size.frame);
        ASSERT_EQ(CallRecorder::Count("surface_resize"), 1u);
        const CallRecorder::Call resize = CallRecorder::Named("surface_resize")[0];
        EXPECT_EQ(resize.args[1], size.w) << "frame " << size.frame;
        EXPECT_EQ(resize.args[2], size.h) << "frame " << size.frame;
    }
    Destroy(transition);
}

// The iris half closed at a 540 by 360 GUI: the hole shows what lies beneath, the corners are black.
TEST_F(GameTransitionTest, TheIrisHoleIsTransparent)
{
    GuiSize(540, 360);
    ZZObjectBase* transition = Request(12, 60);
    TslValue screen = Filled(540, 360, 255);
    {
        CallRecorder recorder({}, {"room_goto", "instance_destroy"});
        static TslDirect target{"surface_set_target"}, reset{"surface_reset_target"};
        Tsl_CallDirect(nullptr, nullptr, target, screen);
        DrawFrame(transition, 15); // r = R / 2 = 283.5
        Tsl_CallDirect(nullptr, nullptr, reset);
    }
    EXPECT_EQ(Pixel(screen.v, 270, 180), 255);
    EXPECT_EQ(Pixel(screen.v, 270, 350), 255);
    EXPECT_EQ(Pixel(screen.v, 2, 2), 0);
    EXPECT_EQ(Pixel(screen.v, 537, 357), 0);
    Destroy(transition);
    Call(fns::surface_free, screen);
}

// A push to the left half way: the frozen old picture fills the left half, the new room's the right half.
TEST_F(GameTransitionTest, ThePushSplitsTheScreenAtHalfTime)
{
    GuiSize(540, 360);
    constexpr double kGreen = 65280, kBlue = 16711680;
    ZZObjectBase* transition = Request(15, 60);
    Tsl_SetVar(transition, vars::rmtr_surface, Filled(540, 360, kGreen).v);
    Tsl_SetVar(transition, vars::rmtr_done, N(1).v);
    TslValue app = Tsl_GetRunner(nullptr, vars::application_surface);
    static TslDirect target{"surface_set_target"}, reset{"surface_reset_target"}, clear{"draw_clear"};
    Tsl_CallDirect(nullptr, nullptr, target, app);
    Tsl_CallDirect(nullptr, nullptr, clear, N(kBlue));
    Tsl_CallDirect(nullptr, nullptr, reset);
    TslValue screen = Filled(540, 360, 0);
    Tsl_CallDirect(nullptr, nullptr, target, screen);
    DrawFrame(transition, 30);
    Tsl_CallDirect(nullptr, nullptr, reset);
    EXPECT_EQ(Pixel(screen.v, 10, 180), kGreen);
    EXPECT_EQ(Pixel(screen.v, 265, 180), kGreen);
    EXPECT_EQ(Pixel(screen.v, 275, 180), kBlue);
    EXPECT_EQ(Pixel(screen.v, 530, 180), kBlue);
    Destroy(transition);
    Call(fns::surface_free, screen);
}

} // namespace
