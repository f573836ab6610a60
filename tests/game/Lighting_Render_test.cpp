// The render pass, watched through its built-in calls on the real headless device: surfaces kept at the window's
// size, culling, per-light scissor and depth, uniforms, the blur, and the composite under a turned camera.
#include "BuiltinSpy.h"
#include "LightingWorld.h"
#include "support/ScriptErrors.h"

#include <cmath>

namespace {

// Runs Render on a lighting system built fresh for each test and checks what comes out: the
// counters left on the system, and the arguments of built-in calls that a BuiltinSpy records.
// SetUp gives camera and window the same 640 x 360 size; tests move either one before rendering.
// Lights made through Light belong to the fixture and are destroyed in TearDown, before the
// system's Cleanup. Uniform and ShaderSets sift the record by shader, so a spy used with Uniform
// must list shader_set and shader_reset as well as shader_set_uniform_f.
class LightingRenderTest : public LightingWorld {
protected:
    void SetUp() override
    {
        LightingWorld::SetUp();
        // The lighting surface is half the window, so 640 x 360 gives 320 x 180. The blur amount
        // of 0.2 is above the 0.01 limit, so tests that count surfaces or blur passes set
        // blur_amount themselves.
        m_system = NewSystem(0.5, 0.2);
        Tsl_SetGlobal(vars::lighting, m_system.v);
        PlaceCamera(0, 0, 640, 360);
        // The owner brings both buffers up to date before every draw.
        Lit_CallMember(nullptr, m_system.v, vars::UpdateStaticWalls, N(-1), Game_String(5));
        Lit_CallMember(nullptr, m_system.v, vars::UpdateDynamicWalls, Tsl_Undefined());
        Window(640, 360);
    }
    void TearDown() override
    {
        for (ZZObjectBase* light : m_lights)
            Destroy(light);
        Lit_CallMember(nullptr, m_system.v, vars::Cleanup);
        LightingWorld::TearDown();
    }
    ZZObjectBase* Light(double x, double y, double radius)
    {
        ZZObjectBase* light = Create(x, y, kObjLightPar);
        Tsl_SetVar(light, vars::light_radius, N(radius).v);
        // Kept in order of creation: tests use m_lights[0] for the first light they made.
        m_lights.push_back(light);
        return light;
    }
    void Render(const RValue& lights)
    {
        // A script error fails the test but does not stop it, so the checks after a Render still
        // run.
        EXPECT_EQ(ScriptErrorOf([&] { Lit_CallMember(nullptr, m_system.v, vars::Render, lights); }), "");
    }
    // The instance's id limits the pass to this one light, while an object such as kObjLightPar
    // takes in the room's own lights too.
    void Render(ZZObjectBase* light) { Render(Tsl_GetSelf(light, vars::id).v); }
    // The values a uniform of one shader received (handles are numbered per shader).
    std::vector<std::vector<double>> Uniform(const BuiltinSpy& spy, int32_t shader, const TSLNameRecord& handle)
    {
        std::vector<std::vector<double>> out;
        // -1 means no shader is set, so a uniform sent then matches none.
        double current = -1;
        // The order of the record matters: a uniform call belongs to the last shader_set before
        // it. Each matching call gives one row, without the handle in front.
        for (const BuiltinSpy::Call& call : spy.All()) {
            if (call.name == "shader_set")
                current = call.args[0];
            else if (call.name == "shader_reset")
                current = -1;
            else if (call.name == "shader_set_uniform_f" && current == shader &&
                     call.args[0] == Field(m_system, handle))
                out.emplace_back(call.args.begin() + 1, call.args.end());
        }
        return out;
    }
    static size_t ShaderSets(const BuiltinSpy& spy, double shader)
    {
        size_t n = 0;
        for (const std::vector<double>& call : spy.Of("shader_set"))
            n += call[0] == shader;
        return n;
    }

    TslValue m_system;
    std::vector<ZZObjectBase*> m_lights;
};

TEST_F(LightingRenderTest, ALightIsCulledOnlyWhenItsSquareMissesTheView)
{
    PlaceCamera(100, 0, 200, 200);
    // Its right edge is 50 + 50 = 100, exactly the view's left edge, and touching counts as
    // inside.
    ZZObjectBase* touching = Light(50, 100, 50);
    ZZObjectBase* beyond = Light(49.99, 100, 50);
    // The square reaches x 110 and y 10, so it overlaps the view's corner at (100, 0). The centre
    // is about 56.6 from that corner, more than the radius of 50, so a test on the circle would
    // cull it.
    ZZObjectBase* diagonal = Light(60, -40, 50);
    Render(touching);
    EXPECT_EQ(Field(m_system, vars::lights_processed), 1);
    EXPECT_EQ(Field(m_system, vars::lights_culled), 0);
    Render(beyond);
    // The count is 0 again after the 1 of the pass before: each Render starts its counters afresh.
    EXPECT_EQ(Field(m_system, vars::lights_processed), 0);
    EXPECT_EQ(Field(m_system, vars::lights_culled), 1);
    Render(diagonal);
    EXPECT_EQ(Field(m_system, vars::lights_processed), 1) << "off a corner by less than its reach on each axis";
}

TEST_F(LightingRenderTest, EachDrawnLightHasItsDepthColourAndScissor)
{
    ZZObjectBase* first = Light(100, 100, 40);
    // Red is the low byte: 0xFF gives 1, 0x80 gives 128 / 255 for green, and blue is 0.
    Tsl_SetVar(first, vars::light_color, Tsl_Int64(0xFF0080FF).v);
    Light(300, 200, 40);
    BuiltinSpy spy({"shader_set_uniform_f", "gpu_set_scissor", "vertex_submit", "shader_set", "shader_reset"});
    Render(Lit_Object(kObjLightPar).v);
    // The room may hold lights of its own, so the expected number comes from the counter and is
    // only required to be at least the two made here.
    double drawn = Field(m_system, vars::lights_processed);
    ASSERT_GE(drawn, 2);
    std::vector<std::vector<double>> depths = Uniform(spy, kShaderLight, vars::u_z);
    ASSERT_EQ(depths.size(), size_t(drawn));
    // Depths run 0, -1, -2 in drawing order. For the first light -double(0) is negative zero,
    // which compares equal to 0.
    for (size_t i = 0; i < depths.size(); ++i)
        EXPECT_EQ(depths[i], std::vector<double>{-double(i)});
    // The order in which the lights are drawn is not assumed, so the colour is searched for.
    bool found = false;
    for (const std::vector<double>& colour : Uniform(spy, kShaderLight, vars::u_light_color))
        if (colour[0] == 1 && colour[2] == 0) {
            found = true;
            EXPECT_NEAR(colour[1], 128.0 / 255, 1e-12);
        }
    EXPECT_TRUE(found) << "0x0080FF sends (1, 0.50196, 0)";
    // The lighting surface is 320 x 180, half the view: the first light's box (60 to 140) and two surface pixels.
    std::vector<std::vector<double>> scissors = spy.Of("gpu_set_scissor");
    // Halved, 60 to 140 becomes 30 to 70; two pixels more on each side give 28 to 72, a width of
    // 44.
    EXPECT_NE(std::find(scissors.begin(), scissors.end(), std::vector<double>{28, 28, 44, 44}), scissors.end());
    EXPECT_EQ(scissors.back(), (std::vector<double>{0, 0, 320, 180})) << "the whole surface at the end";

    // Without walls to respect, no shadow geometry; an empty dynamic buffer is never submitted.
    spy.Clear();
    Tsl_SetVar(first, vars::light_ignore_walls, Tsl_Bool(true).v);
    Render(first);
    EXPECT_EQ(spy.Of("vertex_submit").size(), 0u);
    EXPECT_EQ(ShaderSets(spy, kShaderShadow), 0u);
    Tsl_SetVar(first, vars::light_ignore_walls, Tsl_Bool(false).v);
    spy.Clear();
    Render(first);
    EXPECT_EQ(spy.Of("vertex_submit").size(), 1u);
}

TEST_F(LightingRenderTest, ACookieSendsItsFrameAndOriginAndOnlyForItsLight)
{
    // An 8 x 8 sprite with its origin at (2, 4), which the shader receives as fractions of the
    // size: 2 / 8 = 0.25 and 4 / 8 = 0.5.
    TslValue sprite = Call(fns::sprite_create_from_surface, Tsl_GetRunner(nullptr, vars::application_surface), N(0),
                           N(0), N(8), N(8), Tsl_Bool(false), Tsl_Bool(false), N(2), N(4));
    ZZObjectBase* cookie = Light(100, 100, 40);
    Tsl_SetVar(cookie, vars::light_cookie_sprite, sprite.v);
    ZZObjectBase* plain = Light(300, 100, 40);
    BuiltinSpy spy({"shader_set_uniform_f", "shader_set", "shader_reset", "texture_set_stage"});
    Render(cookie);
    TslValue uvs = Call(fns::sprite_get_uvs, sprite, N(0));
    std::vector<double> expected;
    // sprite_get_uvs returns more than the four texture edges; the uniform takes only these first
    // four.
    for (int32_t i = 0; i < 4; ++i)
        expected.push_back(Tsl_Element(uvs.v, i).Real());
    EXPECT_EQ(Uniform(spy, kShaderLight, vars::u_cookie_uvs), (std::vector<std::vector<double>>{expected}));
    EXPECT_EQ(Uniform(spy, kShaderLight, vars::u_cookie_origin), (std::vector<std::vector<double>>{{0.25, 0.5}}));
    EXPECT_EQ(Uniform(spy, kShaderLight, vars::u_has_cookie), (std::vector<std::vector<double>>{{1}}));
    EXPECT_EQ(spy.Of("texture_set_stage").size(), 1u);
    spy.Clear();
    Render(plain);
    // The flag is sent for a plain light too, since the cookie values of an earlier light are not
    // cleared.
    EXPECT_EQ(Uniform(spy, kShaderLight, vars::u_has_cookie), (std::vector<std::vector<double>>{{0}}));
    EXPECT_TRUE(Uniform(spy, kShaderLight, vars::u_cookie_uvs).empty()) << "left as the last light set them";
    EXPECT_TRUE(spy.Of("texture_set_stage").empty());
    // Deleted only after the last Render, as the cookie light still names it.
    Call(fns::sprite_delete, sprite);
}

TEST_F(LightingRenderTest, ALightInsideATurnedViewButOffTheSurfaceDrawsNothing)
{
    PlaceCamera(0, 0, 400, 100, 90);
    // It lies inside the unturned view rectangle, so it passes culling and counts as processed.
    // Turned by 90 degrees about the centre (200, 50), its 190 units sideways become 190 up or
    // down, far outside a view 100 high.
    ZZObjectBase* corner = Light(10, 50, 5);
    ZZObjectBase* centre = Light(200, 50, 5);
    BuiltinSpy spy({"gpu_set_scissor", "shader_set_uniform_f", "shader_set", "shader_reset"});
    Render(corner);
    EXPECT_EQ(Field(m_system, vars::lights_processed), 1);
    EXPECT_EQ(spy.Of("gpu_set_scissor").size(), 1u) << "only the closing reset";
    EXPECT_TRUE(Uniform(spy, kShaderLight, vars::u_z).empty());
    spy.Clear();
    Render(centre);
    // One scissor for the light's own box and one for the closing reset.
    EXPECT_EQ(spy.Of("gpu_set_scissor").size(), 2u);
    EXPECT_EQ(Uniform(spy, kShaderLight, vars::u_z), (std::vector<std::vector<double>>{{0}})) << "the skipped light used no depth";
}

TEST_F(LightingRenderTest, SurfacesFollowTheWindowAndAreKeptOtherwise)
{
    // Without blur the lighting surface is the only one created, which keeps the counts below
    // exact.
    Tsl_Set(m_system.v, vars::blur_amount, N(0).v);
    BuiltinSpy spy({"surface_create"});
    using Sizes = std::vector<std::vector<double>>;
    Window(1280, 720);
    Light(100, 100, 40);
    Render(m_lights[0]);
    EXPECT_EQ(spy.Of("surface_create"), (Sizes{{640, 360}})) << "no blur surface without blur";
    Render(m_lights[0]);
    EXPECT_EQ(spy.Of("surface_create").size(), 1u);
    Window(1920, 1080);
    Render(m_lights[0]);
    EXPECT_EQ(spy.Of("surface_create").back(), (std::vector<double>{960, 540}));
    spy.Clear();
    Tsl_Set(m_system.v, vars::blur_amount, N(0.011).v);
    Render(m_lights[0]);
    // The window has not changed, so the lighting surface is kept and this single creation is the
    // blur's.
    EXPECT_EQ(spy.Of("surface_create"), (Sizes{{960, 540}})) << "the blur surface, once blur is on";
    // A size that is not whole keeps its surface while the whole-numbered size matches.
    Window(1281, 721);
    spy.Clear();
    Render(m_lights[0]);
    Render(m_lights[0]);
    // Both entries come from the first Render, one for the lighting and one for the blur.
    // Comparing a whole-numbered surface size with 640.5 directly would never match, and the
    // second Render would create two more.
    EXPECT_EQ(spy.Of("surface_create"), (Sizes{{640.5, 360.5}, {640.5, 360.5}}));
}

TEST_F(LightingRenderTest, TheBlurRunsAboveOneHundredthInTwoPasses)
{
    Light(100, 100, 40);
    BuiltinSpy spy({"shader_set", "shader_set_uniform_f", "shader_reset"});
    // Exactly at the limit, which still counts as no blur.
    Tsl_Set(m_system.v, vars::blur_amount, N(0.01).v);
    Render(m_lights[0]);
    EXPECT_EQ(ShaderSets(spy, kShaderBlur), 0u);
    Window(1280, 720);
    Tsl_Set(m_system.v, vars::blur_amount, N(0.011).v);
    spy.Clear();
    Render(m_lights[0]);
    EXPECT_EQ(ShaderSets(spy, kShaderBlur), 2u);
    EXPECT_EQ(Uniform(spy, kShaderBlur, vars::u_blur_amount), (std::vector<std::vector<double>>{{0.011}, {0.011}}));
    // Across first, then down.
    EXPECT_EQ(Uniform(spy, kShaderBlur, vars::u_blur_direction), (std::vector<std::vector<double>>{{1, 0}, {0, 1}}));
    std::vector<std::vector<double>> texel = Uniform(spy, kShaderBlur, vars::u_blur_texel);
    ASSERT_EQ(texel.size(), 2u);
    // One pixel of the 640 x 360 lighting surface: 1 / 640 across and 1 / 360 down.
    EXPECT_DOUBLE_EQ(texel[0][0], 0.0015625);
    EXPECT_DOUBLE_EQ(texel[0][1], 1.0 / 360);
}

TEST_F(LightingRenderTest, TheCompositeTurnsWithTheCameraAndPutsTheWorldMatrixBack)
{
    PlaceCamera(40, 20, 320, 180, 30);
    Light(200, 110, 40);
    TslValue before = Call(fns::matrix_get, N(2));
    BuiltinSpy spy({"matrix_set", "gpu_set_blendmode_ext"});
    Render(m_lights[0]);
    TslValue after = Call(fns::matrix_get, N(2));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(Tsl_Element(after.v, i).Real(), Tsl_Element(before.v, i).Real()) << "element " << i;
    // The view's centre is (40 + 160, 20 + 90) = (200, 110), and the angle is the camera's 30 with
    // its sign reversed.
    TslValue turn = Call(fns::matrix_build, N(200), N(110), N(0), N(0), N(0), N(-30), N(1), N(1), N(1));
    std::vector<std::vector<double>> sets = spy.Of("matrix_set");
    ASSERT_EQ(sets.size(), 2u);
    // The matrix kind comes first, then the 16 elements, hence the index shifted by one below.
    ASSERT_EQ(sets[0].size(), 17u);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sets[0][size_t(i) + 1], Tsl_Element(turn.v, i).Real()) << "turned about the view's centre, " << i;
        EXPECT_EQ(sets[1][size_t(i) + 1], Tsl_Element(before.v, i).Real()) << "put back, " << i;
    }
    // Modifier "none": the lighting multiplies the scene.
    EXPECT_EQ(spy.Of("gpu_set_blendmode_ext").back(), (std::vector<double>{9, 1}));
}

TEST_F(LightingRenderTest, TheGradingPassNumbersItsModifier)
{
    Light(100, 100, 40);
    TslValue ambient = Tsl_Get(m_system.v, vars::ambient);
    BuiltinSpy spy({"shader_set_uniform_f", "shader_set", "shader_reset"});
    struct Case {
        const char* modifier;
        double number;
    };
    // Names are matched by exact case: "WARM" is not "warm" and falls to number 0, yet the grading
    // pass still runs.
    for (Case c : {Case{"thermal", 4}, Case{"warm", 7}, Case{"WARM", 0}, Case{"desaturate", 1}}) {
        TslValue name;
        RValue_SetString(&name.v, c.modifier);
        Lit_CallMember(nullptr, ambient.v, vars::SetModifier, name, N(0.5));
        Lit_CallMember(nullptr, ambient.v, vars::SetAlpha, N(0.95));
        spy.Clear();
        Render(m_lights[0]);
        EXPECT_EQ(ShaderSets(spy, kShaderModifier), 1u) << c.modifier;
        EXPECT_EQ(Uniform(spy, kShaderModifier, vars::u_modifier_type), (std::vector<std::vector<double>>{{c.number}})) << c.modifier;
        // Written as 1 - 0.95 because the comparison is exact, and in doubles that difference is
        // not equal to 0.05.
        EXPECT_EQ(Uniform(spy, kShaderModifier, vars::u_modifier_ambient), (std::vector<std::vector<double>>{{1 - 0.95}}));
    }
}

} // namespace
