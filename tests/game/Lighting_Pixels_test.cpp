// The lighting shaders in pixels, on the headless device: a 160 x 120 scene lit through the real render pass
// (lighting surface 160 x 120, no blur, an unlit scene fully dark), read back pixel by pixel.
#include "LightingWorld.h"

#include "support/ScriptErrors.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kW = 160, kH = 120;

class LightingPixelTest : public LightingWorld {
protected:
    void SetUp() override
    {
        LightingWorld::SetUp();
        Window(kW * 2, kH * 2);
        PlaceCamera(0, 0, kW, kH);
        m_system = NewSystem(0.5, 0);
        Tsl_SetGlobal(vars::lighting, m_system.v);
        TslValue ambient = Tsl_Get(m_system.v, vars::ambient);
        Lit_CallMember(nullptr, ambient.v, vars::SetAlpha, N(1));
        Lit_CallMember(nullptr, ambient.v, vars::SetRGB, N(0), N(0), N(0));
        Lit_CallMember(nullptr, m_system.v, vars::UpdateDynamicWalls, Tsl_Undefined());
        Fill(m_system, [](const TslValue&) {});
        m_scene = Call(fns::surface_create, N(kW), N(kH));
        // The room's own lights stay dark while the test draws.
        Lit_With(nullptr, nullptr, Lit_Object(kObjLightPar).v, [&](ZZObjectBase* light, ZZObjectBase*) {
            m_roomLights.emplace_back(light, Tsl_Copy(Tsl_Var(light, vars::light_intensity)));
            Tsl_SetVar(light, vars::light_intensity, N(0).v);
        });
    }
    void TearDown() override
    {
        for (const auto& [light, intensity] : m_roomLights)
            Tsl_SetVar(light, vars::light_intensity, intensity.v);
        for (ZZObjectBase* instance : m_instances)
            Destroy(instance);
        Call(fns::surface_free, m_scene);
        Lit_CallMember(nullptr, m_system.v, vars::Cleanup);
        LightingWorld::TearDown();
    }

    // One wall edge in the static buffer (the view never moves here, so the buffer is not rebuilt).
    void Wall(double x1, double y1, double x2, double y2)
    {
        Fill(m_system, [&](const TslValue& vb) {
            Tsl_CallScript(tsl_Script_AddShadowEdge, nullptr, nullptr, vb, N(x1), N(y1), N(x2), N(y2));
        });
    }
    ZZObjectBase* Light(double x, double y, double radius)
    {
        ZZObjectBase* light = Create(x, y, kObjLightPar);
        Tsl_SetVar(light, vars::light_radius, N(radius).v);
        Tsl_SetVar(light, vars::light_color, Tsl_Int64(0xFFFFFFFF).v);
        Tsl_SetVar(light, vars::center_brightness, N(0).v);
        m_instances.push_back(light);
        m_lights.push_back(light);
        return light;
    }
    static void Target(const RValue& surface, double colour)
    {
        static TslDirect set{"surface_set_target"}, reset{"surface_reset_target"};
        Tsl_CallDirect(nullptr, nullptr, set, surface);
        Call(fns::draw_clear_alpha, N(colour), N(1));
        Tsl_CallDirect(nullptr, nullptr, reset);
    }
    // The scene (one colour) lit by the given lights, drawn as the owner draws it: into the current target.
    void Lit(std::initializer_list<ZZObjectBase*> lights, double scene = 0xFFFFFF)
    {
        static TslDirect set{"surface_set_target"}, reset{"surface_reset_target"};
        Target(m_scene.v, scene);
        Target(Tsl_GetRunner(nullptr, vars::application_surface).v, scene);
        // Lights not asked for are switched off for this draw.
        for (ZZObjectBase* light : m_lights)
            Tsl_SetVar(light, vars::light_intensity, N(0).v);
        for (ZZObjectBase* light : lights)
            Tsl_SetVar(light, vars::light_intensity, N(1).v);
        Tsl_CallDirect(nullptr, nullptr, set, m_scene.v);
        EXPECT_EQ(ScriptErrorOf([&] {
                      Lit_CallMember(nullptr, m_system.v, vars::Render, Lit_Object(kObjLightPar));
                  }),
                  "");
        Tsl_CallDirect(nullptr, nullptr, reset);
    }
    // Red, green and blue of a pixel of the scene.
    std::array<int, 3> Pixel(double x, double y)
    {
        static TslDirect getPixel{"surface_getpixel"};
        uint32_t c = uint32_t(Tsl_CallDirect(nullptr, nullptr, getPixel, m_scene, N(x), N(y)).Real());
        return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
    }
    int Red(double x, double y) { return Pixel(x, y)[0]; }

    TslValue m_system, m_scene;
    std::vector<ZZObjectBase*> m_instances;
    std::vector<ZZObjectBase*> m_lights;
    std::vector<std::pair<ZZObjectBase*, TslValue>> m_roomLights;
};

TEST_F(LightingPixelTest, ALightStopsAtAWallAndIgnoresTheDrawColour)
{
    Wall(80, 20, 80, 100);
    ZZObjectBase* light = Light(40, 60, 100);
    Lit({light});
    int before = Red(60, 60), behind = Red(95, 60), below = Red(40, 110);
    EXPECT_NEAR(before, 204, 6) << "a fifth of the reach from the centre, white scene";
    EXPECT_EQ(behind, 0) << "the shadow volume adds nothing and the light stays off it";
    EXPECT_NEAR(below, 127, 6) << "beside the wall's end, half the reach away";
    EXPECT_EQ(Red(150, 10), 0) << "beyond the reach: the ambient darkness";
    // The light quad takes the draw state in force; the light shader does not read it.
    Tsl_CallDirect(nullptr, nullptr, lit::draw_set_colour, N(0));
    Tsl_CallDirect(nullptr, nullptr, lit::draw_set_alpha, N(0));
    Lit({light});
    Tsl_CallDirect(nullptr, nullptr, lit::draw_set_colour, N(0xFFFFFF));
    Tsl_CallDirect(nullptr, nullptr, lit::draw_set_alpha, N(1));
    EXPECT_EQ(Red(60, 60), before);
    EXPECT_EQ(Red(40, 110), below);
}

// A light a pixel from a wall many times longer than that: the shadow's sides leave the wall nearly along it, and
// the volume still covers everything behind the wall within the light's reach.
TEST_F(LightingPixelTest, ALongWallNearTheLightShadowsAllBehindIt)
{
    Wall(80 - 288, 20, 80 + 288, 20);
    ZZObjectBase* light = Light(80, 19, 100);
    Lit({light});
    EXPECT_GT(Red(80, 10), 150) << "in front of the wall";
    for (double y = 24; y < kH; y += 8)
        for (double x : {4.0, 80.0, 156.0})
            EXPECT_EQ(Red(x, y), 0) << "behind the wall at " << x << ", " << y;
}

TEST_F(LightingPixelTest, ThreeLightsAndAWallNoneMaskingAnother)
{
    Wall(80, 0, 80, 120);
    ZZObjectBase* left = Light(40, 60, 100);
    ZZObjectBase* right = Light(120, 60, 100);
    ZZObjectBase* corner = Light(20, 20, 30);
    Lit({left});
    int leftAlone = Red(60, 60);
    Lit({right});
    int rightAlone = Red(100, 60);
    Lit({left, right, corner});
    EXPECT_GT(leftAlone, 150);
    EXPECT_GT(rightAlone, 150);
    EXPECT_NEAR(Red(60, 60), leftAlone, 3) << "the right light's shadow covers this side; the left light is not masked";
    EXPECT_NEAR(Red(100, 60), rightAlone, 3) << "and the other way round";
    EXPECT_GT(Red(20, 20), Red(30, 100)) << "the third light adds its own";
}

// The blur passes write their targets whole: even ambient stays as it was, and only light near an edge moves.
TEST_F(LightingPixelTest, TheBlurSoftensAShadowEdgeAndLeavesEvenAmbientAsItWas)
{
    Wall(80, 0, 80, 120);
    ZZObjectBase* light = Light(40, 60, 100);
    TslValue ambient = Tsl_Get(m_system.v, vars::ambient);
    Lit_CallMember(nullptr, ambient.v, vars::SetAlpha, N(0.5));
    Lit({light});
    const std::array<int, 3> far = Pixel(150, 110), behind = Pixel(83, 60);
    ASSERT_GT(far[0], 60) << "a grey ambient level, so a blend over the cleared target would show";
    ASSERT_EQ(behind, far) << "sharp: just behind the wall is ambient only";
    Tsl_Set(m_system.v, vars::blur_amount, N(0.5).v);
    Lit({light});
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Pixel(150, 110)[k], far[k], 1) << "channel " << k;
    EXPECT_GT(Pixel(83, 60)[0], far[0] + 4) << "the blur carries light past the wall's edge";
}

TEST_F(LightingPixelTest, GradingAtIntensityZeroEqualsTheMultiply)
{
    Wall(80, 20, 80, 100);
    ZZObjectBase* light = Light(40, 60, 100);
    const double scene = 40 << 16 | 80 << 8 | 200; // red 200, green 80, blue 40
    const double probes[][2] = {{10, 10}, {40, 60}, {60, 60}, {95, 60}, {40, 110}, {120, 20}, {70, 100}};
    Lit({light}, scene);
    std::vector<std::array<int, 3>> multiplied;
    for (const auto& p : probes)
        multiplied.push_back(Pixel(p[0], p[1]));
    TslValue ambient = Tsl_Get(m_system.v, vars::ambient);
    Lit_CallMember(nullptr, ambient.v, vars::SetModifier, Game_String(7), N(0));
    Lit({light}, scene);
    for (size_t i = 0; i < std::size(probes); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Pixel(probes[i][0], probes[i][1])[k], multiplied[i][k], 3)
                << "probe " << probes[i][0] << ", " << probes[i][1] << " channel " << k;
    // At full strength the same pass greys the lit colour: the comparison above can fail.
    Lit_CallMember(nullptr, ambient.v, vars::SetModifier, Game_String(7), N(1));
    Lit_CallMember(nullptr, ambient.v, vars::SetReveal, N(0));
    Lit({light}, scene);
    std::array<int, 3> grey = Pixel(40, 60);
    EXPECT_NEAR(grey[0], grey[2], 3);
    EXPECT_GT(multiplied[1][0] - multiplied[1][2], 100);
}

TEST_F(LightingPixelTest, FogStaysInsideItsZoneAndItsPatternsRepeatEveryFour)
{
    Lit({});
    ZZObjectBase* zone = Create(80, 60, kObjFogZone);
    ASSERT_NE(zone, nullptr);
    m_instances.push_back(zone);
    Set(zone, vars::image_xscale, 60.0 / 64);
    Set(zone, vars::image_yscale, 40.0 / 64);
    Tsl_SetVar(zone, vars::fog_color, N(0).v);
    auto draw = [&](double pattern) {
        static TslDirect set{"surface_set_target"}, reset{"surface_reset_target"};
        Target(m_scene.v, 0xFFFFFF);
        Tsl_SetVar(zone, vars::pattern_type, N(pattern).v);
        Tsl_CallDirect(nullptr, nullptr, set, m_scene.v);
        tsl_Object_obj_fog_zone_Draw_73(zone, zone);
        Tsl_CallDirect(nullptr, nullptr, reset);
        std::vector<int> reds;
        for (double y = 0; y < kH; y += 8)
            for (double x = 0; x < kW; x += 8)
                reds.push_back(Red(x, y));
        return reds;
    };
    std::vector<int> four = draw(4);
    EXPECT_LT(Red(80, 60), 230) << "black fog at the zone's centre";
    for (const auto& outside : {std::array<double, 2>{10, 10}, {150, 110}, {80, 110}, {20, 60}})
        EXPECT_EQ(Red(outside[0], outside[1]), 255) << outside[0] << ", " << outside[1];
    // Pattern 4 is pattern 0 again (the plain fog); pattern 3, the noise, differs from both.
    std::vector<int> zero = draw(0);
    ASSERT_EQ(four.size(), zero.size());
    for (size_t i = 0; i < four.size(); ++i)
        EXPECT_NEAR(four[i], zero[i], 1) << "sample " << i;
    EXPECT_NE(draw(3), zero);
}

} // namespace
