// The lighting system's structs, its shadow geometry (edges, sprite corners, wall shapes, wall tiles) and its two
// wall buffers, on the packed game's test room.
#include "LightingWorld.h"

#include "support/ScriptErrors.h"

#include <cmath>
#include <string>

namespace {

// Builds lighting systems through the game's own constructors and scripts, then reads back their
// variables and the raw vertices they write. The fixtures stack: the struct tests make systems by
// hand, the geometry fixture adds a ready system, a wall and a sprite of known size, and the tile
// and buffer fixtures build on that. Geometry results pass through Fill into vb_static and come
// back through Edges, and a new fill replaces the old content, so a result has to be read before
// the next one. A system owns vertex buffers that Cleanup deletes, which is why the tests end a
// system with that call.
class LightingStructTest : public LightingWorld {};

TEST_F(LightingStructTest, TwoSystemsShareTheirMethodsButNotTheirBuffersOrAmbient)
{
    TslValue a = NewSystem(0.5, 0.2);
    TslValue b = NewSystem(0.5, 0.2);
    ASSERT_NE(Object(a), nullptr);
    // Both structs point at one prototype, so a method is looked up there: the loop below wants no
    // slot of that name on the instance itself and one on the prototype.
    EXPECT_EQ(Object(a)->m_pPrototype, Object(b)->m_pPrototype);
    for (const TSLNameRecord* method : {&vars::UpdateStaticWalls, &vars::ForceRebuildStatic, &vars::UpdateDynamicWalls,
                                        &vars::Render, &vars::Cleanup}) {
        EXPECT_EQ(Object(a)->FindOwnVarSlot(Tsl_Id(*method)), nullptr) << method->name;
        EXPECT_NE(Object(a)->m_pPrototype->FindOwnVarSlot(Tsl_Id(*method)), nullptr) << method->name;
    }
    // The buffers and the vertex format are compared by handle, the ambient below by object
    // address. Two equal values would mean that cleaning up or recolouring one system also hits
    // the other.
    for (const TSLNameRecord* own : {&vars::vf, &vars::vb_static, &vars::vb_dynamic})
        EXPECT_NE(Field(a, *own), Field(b, *own)) << own->name;
    EXPECT_NE(Tsl_ObjectOf(Tsl_Get(a.v, vars::ambient).v), Tsl_ObjectOf(Tsl_Get(b.v, vars::ambient).v));
    // A new system has drawn nothing and seen no camera: its surface is -1 and its region
    // undefined. The region gets numbers from the first UpdateStaticWalls, which is how a first
    // call can be told from a later one.
    EXPECT_EQ(Field(a, vars::surf_lighting), -1);
    EXPECT_EQ(Tsl_Get(a.v, vars::region_x1).v.Kind(), VALUE_UNDEFINED);
    EXPECT_FALSE(Tsl_Get(a.v, vars::force_rebuild_static).Truth());
    Lit_CallMember(nullptr, a.v, vars::Cleanup);
    Lit_CallMember(nullptr, b.v, vars::Cleanup);
}

TEST_F(LightingStructTest, MissingArgumentsTakeTheirDefaultsAndTheAmbientIsDarkBlue)
{
    TslValue plain = Tsl_New(nullptr, nullptr, Tsl_Global(vars::LightingSystem));
    // An explicit undefined in first place counts as a missing argument, so the scale falls back
    // to 1 while the blur of 0.2 after it is still taken.
    TslValue half = Tsl_New(nullptr, nullptr, Tsl_Global(vars::LightingSystem), Tsl_Undefined(), N(0.2));
    EXPECT_EQ(Field(plain, vars::render_scale), 1);
    EXPECT_EQ(Field(plain, vars::blur_amount), 0.5);
    EXPECT_EQ(Field(half, vars::render_scale), 1);
    EXPECT_EQ(Field(half, vars::blur_amount), 0.2);
    TslValue ambient = Tsl_Get(plain.v, vars::ambient);
    // Colours pack red in the low byte, then green, then blue: red 0, green 5 and blue 10 give
    // 1280 + 655360 = 656640.
    EXPECT_EQ(Field(ambient, vars::color), 0 + 5 * 256 + 10 * 65536);
    EXPECT_EQ(Field(ambient, vars::alpha), 0.5);
    Lit_CallMember(nullptr, plain.v, vars::Cleanup);
    Lit_CallMember(nullptr, half.v, vars::Cleanup);
}

// The game's shaders, compiled from the data file, answer every uniform and sampler the code looks up.
TEST_F(LightingStructTest, EveryShaderHandleIsFound)
{
    TslValue system = NewSystem(0.5, 0.2);
    // A handle below 0 counts as not found. The name goes into the message because a uniform
    // renamed in the shader, or removed from it as unused, would otherwise fail without saying
    // which one.
    for (const TSLNameRecord* handle :
         {&vars::u_pos2, &vars::u_z2, &vars::u_pos, &vars::u_z, &vars::u_light_color, &vars::u_radius,
          &vars::u_light_time, &vars::u_light_intensity, &vars::u_light_falloff, &vars::u_center_brightness,
          &vars::u_light_dir, &vars::u_light_fov, &vars::u_light_cookie, &vars::u_has_cookie, &vars::u_cookie_uvs,
          &vars::u_cookie_origin, &vars::u_cookie_trim, &vars::u_blur_texel, &vars::u_blur_amount,
          &vars::u_blur_direction, &vars::u_modifier_surface, &vars::u_modifier_texel, &vars::u_modifier_ambient,
          &vars::u_modifier_type, &vars::u_modifier_intensity, &vars::u_modifier_reveal})
        EXPECT_GE(Field(system, *handle), 0) << handle->name;
    Lit_CallMember(nullptr, system.v, vars::Cleanup);
    // The fog uniforms are variables of the fog zone instance, not of the lighting system, so a
    // zone has to be created before they can be read with Var.
    ZZObjectBase* zone = Create(0, 0, kObjFogZone);
    ASSERT_NE(zone, nullptr);
    for (const TSLNameRecord* handle :
         {&vars::u_time, &vars::u_density, &vars::u_softness, &vars::u_speed, &vars::u_shape, &vars::u_noise_scale,
          &vars::u_base_density, &vars::u_pattern_size, &vars::u_pattern_amount, &vars::u_pattern_type,
          &vars::u_radial_move, &vars::u_fog_pos, &vars::u_fog_scale, &vars::u_move_dir, &vars::u_drift,
          &vars::u_fog_color, &vars::u_cam_pos, &vars::u_view_size, &vars::u_cam_angle, &vars::u_fog_saturation,
          &vars::u_fog_min_brightness, &vars::u_light_map, &vars::u_light_strength, &vars::u_light_power,
          &vars::u_ambient_darkness})
        EXPECT_GE(Var(zone, *handle), 0) << handle->name;
    Destroy(zone);
}

TEST_F(LightingStructTest, ASecondCleanupFindsItsBuffersGone)
{
    TslValue system = NewSystem(0.5, 0.2);
    // ScriptErrorOf answers an empty string when the script ran through. The first Cleanup must do
    // so; the second still holds the old buffer handles and stops in vertex_delete_buffer, so
    // callers have to clean up a system exactly once.
    EXPECT_EQ(ScriptErrorOf([&] { Lit_CallMember(nullptr, system.v, vars::Cleanup); }), "");
    EXPECT_NE(ScriptErrorOf([&] { Lit_CallMember(nullptr, system.v, vars::Cleanup); })
                  .find("vertex_delete_buffer: Invalid vertex buffer specified"),
              std::string::npos);
}

TEST_F(LightingStructTest, AmbientSettersHoldTheirValues)
{
    auto fresh = [](const RValue& colour, const RValue& alpha) {
        return Tsl_New(nullptr, nullptr, Tsl_Global(vars::AmbientLight), colour, alpha);
    };
    TslValue plain = Tsl_New(nullptr, nullptr, Tsl_Global(vars::AmbientLight));
    EXPECT_EQ(Field(plain, vars::color), 0);
    EXPECT_EQ(Field(plain, vars::alpha), 0.5);
    EXPECT_STREQ(Tsl_Get(plain.v, vars::modifier).v.str->text, "none");
    EXPECT_EQ(Field(plain, vars::modifier_intensity), 1);
    EXPECT_EQ(Field(plain, vars::modifier_reveal), 1);

    // One row is a fresh ambient light, one setter call and the one field it should change.
    // Because the name records are held by reference, their addresses still identify the method,
    // and the loop relies on that.
    struct Case {
        const char* what;
        double startAlpha;
        const TSLNameRecord& method;
        std::vector<double> args;
        const TSLNameRecord& field;
        double expected;
    };
    // The packed colours show the rules. A red of 256 is not cut to a byte and spills over as
    // green 1, while 10.9 is cut to 10. Hue 200, saturation 180, value 15 come out as red 12,
    // green 4, blue 15, which is 984076.
    const Case cases[] = {
        {"alpha kept unclamped, then adjusted into range", 1.5, vars::AdjustAlpha, {0}, vars::alpha, 1},
        {"SetAlpha below 0", 0.5, vars::SetAlpha, {-0.2}, vars::alpha, 0},
        {"AdjustAlpha past 1", 0.9, vars::AdjustAlpha, {0.3}, vars::alpha, 1},
        {"SetRGB keeps 256", 0.5, vars::SetRGB, {256, 0, 0}, vars::color, 256},
        {"SetRGB cuts fractions", 0.5, vars::SetRGB, {10.9, 0, 0}, vars::color, 10},
        {"SetHSV", 0.5, vars::SetHSV, {200, 180, 15}, vars::color, 12 + 4 * 256 + 15 * 65536},
        {"SetModifier clamps its intensity", 0.5, vars::SetModifier, {}, vars::modifier_intensity, 1},
        {"SetReveal below 0", 0.5, vars::SetReveal, {-3}, vars::modifier_reveal, 0},
    };
    for (const Case& c : cases) {
        TslValue ambient = fresh(N(0).v, N(c.startAlpha).v);
        // SetModifier takes a string first, which the table's list of doubles cannot carry, so its
        // row has no arguments and the call is written out here. The intensity of 2 is what gets
        // clamped to 1.
        if (&c.method == &vars::SetModifier) {
            Lit_CallMember(nullptr, ambient.v, vars::SetModifier, Game_String(8), N(2));
        } else {
            // The call wants pointers to its arguments. All values are stored before the first
            // address is taken, since a later push_back could move the vector's storage and leave
            // the earlier pointers dangling.
            std::vector<TslValue> values;
            std::vector<const RValue*> list;
            for (double a : c.args)
                values.push_back(N(a));
            for (const TslValue& v : values)
                list.push_back(&v.v);
            Tsl_CallMethodList(Object(ambient), nullptr, Tsl_Get(ambient.v, c.method).v, int(list.size()), list.data());
        }
        EXPECT_EQ(Field(ambient, c.field), c.expected) << c.what;
    }

    TslValue ambient = fresh(N(0).v, N(0.5).v);
    Lit_CallMember(nullptr, ambient.v, vars::SetModifier, Game_String(13), N(0.25));
    EXPECT_EQ(Field(ambient, vars::modifier_intensity), 0.25);
    // The intensity was 0.25 just before, so reading 1 shows that a missing argument resets the
    // value instead of keeping the last one.
    Lit_CallMember(nullptr, ambient.v, vars::SetModifier, Game_String(8));
    EXPECT_EQ(Field(ambient, vars::modifier_intensity), 1) << "a missing intensity is 1";
    // Saturation ends at 255: 300 must give the same colour as 255, so the first result is kept
    // and compared with the second.
    Lit_CallMember(nullptr, ambient.v, vars::SetHSV, N(0), N(300), N(10));
    double over = Field(ambient, vars::color);
    Lit_CallMember(nullptr, ambient.v, vars::SetHSV, N(0), N(255), N(10));
    EXPECT_EQ(over, Field(ambient, vars::color));
}

// --- shadow geometry

// A 32 x 16 sprite, bounding box 0..31 by 0..15, origin (16, 8).
TslValue MakeBoxSprite()
{
    // The sprite is cut from a surface filled completely with white, so its bounding box spans the
    // whole image. The target is reset before the surface is read, and the surface can be freed
    // afterwards because the sprite holds its own copy of the pixels.
    static TslDirect setTarget{"surface_set_target"}, resetTarget{"surface_reset_target"};
    TslValue surface = Tsl_Call(nullptr, nullptr, fns::surface_create, Tsl_Number(32), Tsl_Number(16));
    Tsl_CallDirect(nullptr, nullptr, setTarget, surface);
    Tsl_Call(nullptr, nullptr, fns::draw_clear, Tsl_Number(0xFFFFFF));
    Tsl_CallDirect(nullptr, nullptr, resetTarget);
    TslValue sprite = Tsl_Call(nullptr, nullptr, fns::sprite_create_from_surface, surface, Tsl_Number(0),
                               Tsl_Number(0), Tsl_Number(32), Tsl_Number(16), Tsl_Bool(false), Tsl_Bool(false),
                               Tsl_Number(16), Tsl_Number(8));
    Tsl_Call(nullptr, nullptr, fns::surface_free, surface);
    return sprite;
}

// Gives each test a wall at (100, 50) wearing the box sprite. With the origin at (16, 8) its
// outline runs from x 84 to 116 and from y 42 to 58, the numbers most expectations below start
// from.
class LightingGeometryTest : public LightingWorld {
protected:
    void SetUp() override
    {
        LightingWorld::SetUp();
        m_system = NewSystem(0.5, 0.2);
        Tsl_SetGlobal(vars::lighting, m_system.v);
        m_sprite = MakeBoxSprite();
        m_wall = Create(100, 50, kObjWallFamily);
        ASSERT_NE(m_wall, nullptr);
        Tsl_SetSelf(m_wall, vars::sprite_index, m_sprite.v);
    }
    void TearDown() override
    {
        // Taken down in reverse: the wall goes before the sprite it wears, and the base fixture
        // comes last because the calls before it still need the running engine.
        Destroy(m_wall);
        Lit_CallMember(nullptr, m_system.v, vars::Cleanup);
        Call(fns::sprite_delete, m_sprite);
        LightingWorld::TearDown();
    }
    std::vector<std::array<double, 2>> Corners()
    {
        // The script is called anew for every reading, so a test sees whether it answers from its
        // cache or works the corners out again. The order of the four points is kept, as the wall
        // shapes refer to corners by index.
        TslValue corners = Tsl_CallScript(tsl_Script_GetSpriteCorners, nullptr, nullptr,
                                             Tsl_GetSelf(m_wall, vars::id));
        std::vector<std::array<double, 2>> out;
        for (int32_t i = 0; i < 4; ++i) {
            TslValue corner = Tsl_Element(corners.v, i);
            out.push_back({Tsl_Element(corner.v, 0).Real(), Tsl_Element(corner.v, 1).Real()});
        }
        return out;
    }
    // The edges one wall-shape script writes for the wall against a region.
    std::vector<Edge> Shape(TslScriptFunction* script, ZZObjectBase* wall, double l, double t, double w, double h,
                            bool* written = nullptr)
    {
        // The script's answer, whether it wrote the wall, is carried out of the lambda by
        // reference, since Fill itself only deals with the buffer. The wall is both self and other
        // of the call and is passed by id as well.
        TslValue answer;
        Fill(m_system, [&](const TslValue& vb) {
            answer = Tsl_CallScript(script, wall, wall, vb, Tsl_GetSelf(wall, vars::id), N(l), N(t), N(w), N(h));
        });
        if (written)
            *written = answer.Truth();
        return Edges(m_system, vars::vb_static);
    }

    TslValue m_system;
    TslValue m_sprite;
    ZZObjectBase* m_wall = nullptr;
};

TEST_F(LightingGeometryTest, CornersOfTheTurnedBoxAreCachedUntilTheWallMoves)
{
    using C = std::vector<std::array<double, 2>>;
    // Corners run clockwise on the screen from the top left: 0 top left, 1 top right, 2 bottom
    // right, 3 bottom left.
    EXPECT_EQ(Corners(), (C{{84, 42}, {116, 42}, {116, 58}, {84, 58}}));
    Set(m_wall, vars::image_angle, 90);
    C turned = Corners();
    // Angles turn counter-clockwise while y grows downwards. Corner 0 lies at (-16, -8) from the
    // origin; turned by 90 degrees that becomes (-8, 16), which puts it at (92, 66).
    const C expected{{92, 66}, {92, 34}, {108, 34}, {108, 66}};
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = 0; k < 2; ++k)
            EXPECT_NEAR(turned[i][k], expected[i][k], 1e-9) << "corner " << i;
    // A cache hit asks no sprite: a wall that lost its sprite still answers until it moves.
    Set(m_wall, vars::sprite_index, -1);
    EXPECT_EQ(ScriptErrorOf([&] { EXPECT_EQ(Corners(), turned); }), "");
    Set(m_wall, vars::x, 100 + 1e-6);
    EXPECT_EQ(ScriptErrorOf([&] { Corners(); }), "") << "a move within the epsilon is no move";
    // A whole pixel makes the cache stale. The corners must then be worked out from the sprite,
    // which is -1 by now, so the script error is the proof that the cache was not used.
    Set(m_wall, vars::x, 101);
    EXPECT_NE(ScriptErrorOf([&] { Corners(); }), "");
}

TEST_F(LightingGeometryTest, AnEdgeIsSixVerticesInTheFixedOrder)
{
    Fill(m_system, [&](const TslValue& vb) {
        Tsl_CallScript(tsl_Script_AddShadowEdge, nullptr, nullptr, vb, N(1), N(2), N(3), N(4));
        Tsl_CallScript(tsl_Script_AddShadowEdge, nullptr, nullptr, vb, N(5), N(5), N(5), N(5));
    });
    const VertexBuffer* vb = VertexBuffer_Get(Tsl_Get(m_system.v, vars::vb_static).Int());
    ASSERT_NE(vb, nullptr);
    // A vertex is three floats, 12 bytes, so an edge takes 72 bytes and two edges 144. The second
    // edge has no length and still counts in full, which keeps the size of the buffer a multiple
    // of 72.
    ASSERT_EQ(vb->writePosition, 144u) << "a degenerate edge still adds its six vertices";
    float v[18];
    std::memcpy(v, vb->data, sizeof(v));
    // Each end of the edge appears once with a third value of 0 and once with 1. Six vertices form
    // two triangles: A0, A1, B0 and then A1, B0, B1, with A at (1, 2) and B at (3, 4).
    const float expected[18] = {1, 2, 0, 1, 2, 1, 3, 4, 0, 1, 2, 1, 3, 4, 0, 3, 4, 1};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(v[i], expected[i]) << "float " << i;
}

TEST_F(LightingGeometryTest, WallShapesWriteTheirOutlinesOrNothing)
{
    // The rectangle: the box's sides 0-1, 1-2, 2-3, 3-0; "Circle" and "" are rectangles too.
    const std::vector<Edge> box{{84, 42, 116, 42}, {116, 42, 116, 58}, {116, 58, 84, 58}, {84, 58, 84, 42}};
    for (const char* shape : {"rect", "Circle", ""}) {
        TslValue text;
        RValue_SetString(&text.v, shape);
        Tsl_SetVar(m_wall, vars::wall_shape, text.v);
        EXPECT_EQ(Shape(tsl_Script_AddWallToBuffer, m_wall, 0, 0, 200, 200), box) << '"' << shape << '"';
    }
    // Rejected only beyond the 20-pixel margin: the box's right edge is x 116.
    bool written = false;
    // The region starts at x 136, and 136 - 20 = 116 just meets the box's right edge, so the wall
    // is written. Starting at 136.5 leaves 116.5, half a pixel past the box, and the script writes
    // nothing and answers false.
    EXPECT_EQ(Shape(tsl_Script_AddRectWallToBuffer, m_wall, 136, 0, 100, 100, &written).size(), 4u);
    EXPECT_TRUE(written);
    EXPECT_TRUE(Shape(tsl_Script_AddRectWallToBuffer, m_wall, 136.5, 0, 100, 100, &written).empty());
    EXPECT_FALSE(written);

    // The triangle: corners 0, 2, 3 unless the wall names others.
    EXPECT_EQ(Shape(tsl_Script_AddTriangleWallToBuffer, m_wall, 0, 0, 200, 200),
              (std::vector<Edge>{{84, 42, 116, 58}, {116, 58, 84, 58}, {84, 58, 84, 42}}));
    // Corners 0, 1, 2 replace the default 0, 2, 3, so the triangle now covers the upper right half
    // of the box and closes from corner 2 back to corner 0.
    Tsl_SetVar(m_wall, vars::triangle_corners, Tsl_Array(m_wall, N(0), N(1), N(2)).v);
    EXPECT_EQ(Shape(tsl_Script_AddTriangleWallToBuffer, m_wall, 0, 0, 200, 200),
              (std::vector<Edge>{{84, 42, 116, 42}, {116, 42, 116, 58}, {116, 58, 84, 42}}));
    // A box has corners 0 to 3. An index of 7 is neither wrapped nor clamped but ends in a script
    // error.
    Tsl_SetVar(m_wall, vars::triangle_corners, Tsl_Array(m_wall, N(0), N(7), N(2)).v);
    EXPECT_NE(ScriptErrorOf([&] { Shape(tsl_Script_AddTriangleWallToBuffer, m_wall, 0, 0, 200, 200); }), "");
}

TEST_F(LightingGeometryTest, CircleWallsArePolygonsOfTheirSegmentCount)
{
    ZZObjectBase* circle = Create(300, 200, kObjCircleDynamo);
    ASSERT_NE(circle, nullptr);
    struct Case {
        double segments;
        size_t edges;
    };
    // The segment count is held between 3 and 64, so 2 becomes 3 and 100 becomes 64; a fraction
    // such as 12.5 gives one edge more than its whole part. The row with 12 has to stay last,
    // because the checks after the loop use the circle as it leaves it.
    for (Case c : {Case{2, 3}, Case{100, 64}, Case{12.5, 13}, Case{12, 12}}) {
        Tsl_SetVar(circle, vars::wall_segments, N(c.segments).v);
        EXPECT_EQ(Shape(tsl_Script_AddWallToBuffer, circle, 0, 0, 640, 400).size(), c.edges) << c.segments;
    }
    // Radius 9 scaled by the larger absolute scale; the first edge from angle 0 to angle 30, upward.
    Set(circle, vars::image_xscale, -2);
    // With 12 segments a step is 30 degrees, and the scale of -2 counts as 2, making the radius
    // 18. The first edge therefore runs from (318, 200) to about (315.59, 191).
    std::vector<Edge> edges = Shape(tsl_Script_AddCircleWallToBuffer, circle, 0, 0, 640, 400);
    ASSERT_FALSE(edges.empty());
    EXPECT_FLOAT_EQ(edges[0].x1, 318);
    EXPECT_FLOAT_EQ(edges[0].y1, 200);
    EXPECT_NEAR(edges[0].x2, 300 + 18 * std::cos(M_PI / 6), 1e-4);
    EXPECT_NEAR(edges[0].y2, 200 - 18 * std::sin(M_PI / 6), 1e-4);
    // A circle whose reach just touches the widened region is written; a hair further it is not.
    bool written = false;
    // The circle reaches to x 318. A region from 338 less the margin of 20 just touches it; from
    // 338.01 it does not.
    Shape(tsl_Script_AddCircleWallToBuffer, circle, 300 + 18 + 20, 0, 100, 400, &written);
    EXPECT_TRUE(written);
    Shape(tsl_Script_AddCircleWallToBuffer, circle, 300 + 18 + 20.01, 0, 100, 400, &written);
    EXPECT_FALSE(written);
    Destroy(circle);
}

// --- wall tiles, on a 16-pixel tile layer of the test's own
class LightingTilesTest : public LightingGeometryTest {
protected:
    void SetUp() override
    {
        LightingGeometryTest::SetUp();
        static TslDirect layerCreate{"layer_create"}, tilemapCreate{"layer_tilemap_create"};
        RValue_SetString(&m_name.v, "Lighting_Test_Tiles");
        m_layer = Tsl_CallDirect(nullptr, nullptr, layerCreate, N(5000), m_name);
        m_tilemap = Tsl_CallDirect(nullptr, nullptr, tilemapCreate, m_layer, N(0), N(0), N(0), N(6), N(4));
    }
    void TearDown() override
    {
        Call(fns::layer_destroy, m_layer);
        LightingGeometryTest::TearDown();
    }
    void Tiles(std::initializer_list<std::pair<int, int>> cells)
    {
        // All 24 cells are emptied first, so the layout of one case cannot leak into the next. The
        // wall tile is index 1 with bits 28 and 29 set, so a script comparing the raw tile value
        // with 1 would miss it.
        static TslDirect set{"tilemap_set"};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                Tsl_CallDirect(nullptr, nullptr, set, m_tilemap, N(0), N(x), N(y));
        // Mirrored and flipped tiles are walls all the same.
        for (auto [x, y] : cells)
            Tsl_CallDirect(nullptr, nullptr, set, m_tilemap, N(1 | (3 << 28)), N(x), N(y));
    }
    double Count(const RValue& layer, double l, double t, double w, double h)
    {
        // Answers the number of rectangles the script reports. Their edges stay in vb_static,
        // where the caller can still read them until the next fill.
        TslValue count;
        Fill(m_system, [&](const TslValue& vb) {
            count = Tsl_CallScript(tsl_Script_AddTilesToBuffer, nullptr, nullptr, vb, layer, N(l), N(t), N(w), N(h));
        });
        return count.Real();
    }
    // A rectangle of cells as its four edges: top, bottom, left, right.
    static std::vector<Edge> Rect(float l, float t, float r, float b)
    {
        // Cells become pixels here: Rect(1, 1, 4, 3) is the area from (16, 16) to (64, 48), right
        // and bottom being exclusive cell numbers.
        l *= 16, t *= 16, r *= 16, b *= 16;
        return {{l, t, r, t}, {l, b, r, b}, {l, t, l, b}, {r, t, r, b}};
    }

    TslValue m_name, m_layer, m_tilemap;
};

TEST_F(LightingTilesTest, WallTilesMergeIntoRectanglesRowByRow)
{
    auto join = [](std::vector<Edge> a, const std::vector<Edge>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, int>> cells;
        std::vector<Edge> edges;
    };
    // A rectangle first grows right along its row, then down while the row below is filled over
    // its whole width. In the L the row of three cannot grow because only one cell lies below it.
    // In the third case the single cell at the top grows down first and takes (0, 1), so the row
    // after it starts at column 1.
    const Case cases[] = {
        {"a 3 x 2 block", {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}, Rect(1, 1, 4, 3)},
        {"an L", {{0, 0}, {1, 0}, {2, 0}, {0, 1}}, join(Rect(0, 0, 3, 1), Rect(0, 1, 1, 2))},
        {"a column, then a row", {{0, 0}, {0, 1}, {1, 1}, {2, 1}}, join(Rect(0, 0, 1, 2), Rect(1, 1, 3, 2))},
        {"a line of three down", {{5, 0}, {5, 1}, {5, 2}}, Rect(5, 0, 6, 3)},
    };
    for (const Case& c : cases) {
        Tiles(c.cells);
        // The window starts at negative coordinates and ends far outside the map, so clipping is
        // exercised while no tile is left out. Four edges make one rectangle, hence the division.
        EXPECT_EQ(Count(m_name.v, -50, -50, 500, 500), double(c.edges.size() / 4)) << c.what;
        EXPECT_EQ(Edges(m_system, vars::vb_static), c.edges) << c.what;
    }
    // The window: from x 40, 100 wide, covers columns 2 to 8 of 16 pixels, clipped to the map's 6.
    Tiles({{0, 0}, {2, 0}, {5, 3}});
    // 40 / 16 = 2.5, so column 2 is only partly covered and still counts. The tile in column 0 is
    // left out and the other two touch no neighbour, which makes two rectangles.
    EXPECT_EQ(Count(m_name.v, 40, 0, 100, 64), 2);
    TslValue missing;
    RValue_SetString(&missing.v, "No_Such_Layer");
    EXPECT_EQ(Count(missing.v, 0, 0, 100, 100), 0);
    EXPECT_TRUE(Edges(m_system, vars::vb_static).empty());
}

// --- the two buffers
class LightingBuffersTest : public LightingGeometryTest {
protected:
    void Static(const RValue& walls, const RValue& tiles)
    {
        Lit_CallMember(nullptr, m_system.v, vars::UpdateStaticWalls, walls, tiles);
    }
    std::array<double, 4> Region()
    {
        // The region is kept as two corners, not as a corner and a size: left, top, right, bottom.
        return {Field(m_system, vars::region_x1), Field(m_system, vars::region_y1), Field(m_system, vars::region_x2),
                Field(m_system, vars::region_y2)};
    }
};

TEST_F(LightingBuffersTest, TheStaticRegionMovesOnlyWhenTheViewLeavesIt)
{
    TslValue none = N(-1);
    struct Case {
        double x, y, w, h;
        std::array<double, 4> region;
    };
    // The rows run in order on one system, so a row starts from the region the row before it left.
    // A rebuild pads the view by its own size on each side: at x 481 with width 480 that is 481 -
    // 480 = 1 to 481 + 960 = 1441.
    const Case cases[] = {
        {0, 0, 480, 270, {-480, -270, 960, 540}},    // first call: three views round the view
        {400, 0, 480, 270, {-480, -270, 960, 540}},  // 880 is not beyond 960
        {481, 0, 480, 270, {1, -270, 1441, 540}},    // left the region
        {1, -270, 480, 270, {1, -270, 1441, 540}},   // edges equal to the region's are inside
        {1, -270, 1500, 270, {-1499, -540, 3001, 270}}, // grown past it
    };
    for (const Case& c : cases) {
        PlaceCamera(c.x, c.y, c.w, c.h);
        Static(none.v, Game_String(5));
        EXPECT_EQ(Region(), c.region) << "view at " << c.x << ", " << c.y << " size " << c.w;
    }
}

TEST_F(LightingBuffersTest, ForcedRebuildsHappenOnceAndWallsGoToTheirOwnBuffer)
{
    PlaceCamera(0, 0, 480, 270);
    TslValue wall = Tsl_GetSelf(m_wall, vars::id);
    // Entries of -1 and undefined are skipped without an error, so only the real wall adds its
    // four edges.
    TslValue walls = Tsl_Array(nullptr, wall, N(-1), Tsl_Undefined());
    Static(walls.v, Tsl_Undefined());
    ASSERT_EQ(Edges(m_system, vars::vb_static).size(), 4u);
    float leftAtFirst = Edges(m_system, vars::vb_static)[0].x1;
    Set(m_wall, vars::x, 150);
    Static(walls.v, Tsl_Undefined());
    EXPECT_EQ(Edges(m_system, vars::vb_static)[0].x1, leftAtFirst) << "kept while the view stays";
    Lit_CallMember(nullptr, m_system.v, vars::ForceRebuildStatic);
    Static(walls.v, Tsl_Undefined());
    // The box moved with the wall, from a left edge of 84 to 134. The next move back to 100 does
    // not show, because the rebuild cleared the flag.
    EXPECT_EQ(Edges(m_system, vars::vb_static)[0].x1, leftAtFirst + 50) << "rebuilt once forced";
    Set(m_wall, vars::x, 100);
    Static(walls.v, Tsl_Undefined());
    EXPECT_EQ(Edges(m_system, vars::vb_static)[0].x1, leftAtFirst + 50) << "the force is used up";

    // A static wall never goes into the dynamic buffer; a dynamic one does, within the view only.
    Lit_CallMember(nullptr, m_system.v, vars::UpdateDynamicWalls, wall);
    EXPECT_TRUE(Edges(m_system, vars::vb_dynamic).empty());
    ZZObjectBase* dynamic = Create(200, 100, kObjWallDynamic);
    Tsl_SetSelf(dynamic, vars::sprite_index, m_sprite.v);
    Lit_CallMember(nullptr, m_system.v, vars::UpdateDynamicWalls, Tsl_GetSelf(dynamic, vars::id));
    EXPECT_EQ(Edges(m_system, vars::vb_dynamic).size(), 4u);
    // At x 900 the box spans 884 to 916, still inside the static region that ends at 960 but far
    // beyond the view's 480. An empty buffer shows that dynamic walls are tested against the view.
    Set(dynamic, vars::x, 900);
    Lit_CallMember(nullptr, m_system.v, vars::UpdateDynamicWalls, Tsl_GetSelf(dynamic, vars::id));
    EXPECT_TRUE(Edges(m_system, vars::vb_dynamic).empty());
    Destroy(dynamic);
}

} // namespace
