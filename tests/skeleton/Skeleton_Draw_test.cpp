// Skeletons drawn into the vertex batch, read from the vertices a draw leaves pending: the triangles of regions,
// meshes and clipping, the turn by the draw's angle, the blend each mode sets and gives back, the tint-black uniform
// of a shader, the frame a time draws; an atlas page packed inside a larger sheet, read back; and the puppet drawn by
// its instance at two poses against a golden image (tests/skeleton/golden/puppet_poses.png, written anew only on
// purpose: TOVRICK_REGENERATE_GOLDEN=1).
#include "Puppet.h"
#include "SkeletonGame.h"

#include "assets/CSprite.h"
#include "assets/ImageWrite.h"
#include "assets/PNG_Decode.h"
#include "assets/Sprite_Table.h"
#include "objects/CInstance.h"
#include "render/GR_Batch.h"
#include "render/GR_DrawState.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/StateManagerM.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSprite.h"
#include "support/EngineHarness.h"
#include "support/FilterShaders.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

// Colours are packed with red in the lowest byte and alpha in the highest, so 0xFFFF0000 is opaque
// blue, not red.
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlue = 0xFFFF0000;

// Differs from kPlainShader only in the uniform block and the term it adds to the output, so a
// different result between the two shaders comes down to the uniform.
const char* const kTintShader = R"(#version 330 core
layout(std140) uniform Tint { vec4 tq_SpineTintBlackColour; };
in vec2 v_texcoord;
out vec4 o_colour;
void main() { o_colour = tq_SpineTintBlackColour + vec4(v_texcoord, 0.0, 1.0); }
)";

const char* const kPlainShader = R"(#version 330 core
in vec2 v_texcoord;
out vec4 o_colour;
void main() { o_colour = vec4(v_texcoord, 0.0, 1.0); }
)";

// Copies the vertices out without flushing, so a test can call it and still count the batch
// afterwards. An empty batch, or one held in another vertex format, comes back as an empty vector,
// which the size checks of the callers then report.
std::vector<VertexTCP> Pending()
{
    int32_t type = 0;
    uint32_t format = 0;
    GPUTexture* texture = nullptr;
    const auto* v = static_cast<const VertexTCP*>(GR_Batch_PendingVertices(&type, &format, &texture));
    // The cast above is only a guess until the format is known, so no vertex may be read before
    // this check.
    if (!v || format != kFormatTCP)
        return {};
    return std::vector<VertexTCP>(v, v + GR_Batch_PendingCount());
}

// Compares all four bytes, alpha included, so a slot drawn at less than full alpha does not match
// kWhite or kBlue.
std::vector<VertexTCP> OfColour(const std::vector<VertexTCP>& vertices, uint32_t colour)
{
    std::vector<VertexTCP> out;
    for (const VertexTCP& v : vertices) {
        if (v.colour == colour)
            out.push_back(v);
    }
    return out;
}

// The tests fill this by position, in the order source, destination, source alpha, destination
// alpha. Moving a field would silently change the meaning of every {5, 6, 5, 6} below.
struct Blend {
    uint32_t source, destination, sourceAlpha, destinationAlpha;
    bool operator==(const Blend&) const = default;
};

void SetGameBlend(const Blend& b)
{
    RenderStateManager::SetRenderState(kRS_SrcBlend, b.source);
    RenderStateManager::SetRenderState(kRS_DestBlend, b.destination);
    RenderStateManager::SetRenderState(kRS_SrcBlendAlpha, b.sourceAlpha);
    RenderStateManager::SetRenderState(kRS_DestBlendAlpha, b.destinationAlpha);
    RenderStateManager::FlushDirty();
}

// Reads what the state manager was last asked for. DrawnBlend reads the backend instead, and the
// two may rightly differ after a skeleton draw: the device keeps the draw's factors while the
// game's are already requested again.
Blend RequestedBlend()
{
    return {RenderStateManager::GetRenderState(kRS_SrcBlend), RenderStateManager::GetRenderState(kRS_DestBlend),
            RenderStateManager::GetRenderState(kRS_SrcBlendAlpha),
            RenderStateManager::GetRenderState(kRS_DestBlendAlpha)};
}

// What the device last drew with.
Blend DrawnBlend()
{
    const GR_BackendValues& b = GR_D3D_GetBackendValues();
    return {uint32_t(b.srcBlend), uint32_t(b.destBlend), uint32_t(b.srcBlendAlpha), uint32_t(b.destBlendAlpha)};
}

// The fixture builds a small game around the puppet, with one object, one room and two shaders,
// and then draws the puppet directly rather than through a frame. Each test gets a new fixture and
// so its own harness, but the draw state, blend and selected shader are reached through globals
// and have to be put back.
class SkeletonDraw : public testing::Test {
protected:
    // Both flags live in the shared draw state. Resetting them here rather than at the end of a
    // test also covers a test that an ASSERT leaves early.
    void TearDown() override
    {
        GR_GetDrawState().skeletonBlendModes = false;
        GR_GetDrawState().skeletonBlendOverride = true;
    }

    // Returns the result of the harness's start, so callers assert on it and print the engine's
    // log. A different json is combined with the same atlas, so its attachments must use the
    // regions found there.
    bool Start(const std::string& json = puppet::kJson)
    {
        skeletongame::Game game;
        game.block = {2, json, puppet::kAtlas, {}, {{4, 4, 0}, {8, 8, 0}, {16, 16, 0}}};
        datafile::ObjectRecord object = framegame::Object("obj_puppet", {});
        // Sprite 0 is the same index that Puppet() looks up.
        object.sprite = 0;
        game.objects = {object};
        game.rooms = {framegame::Room("rm_puppet", {framegame::At(0, puppet::kInstanceId, 64, 64)})};
        game.rooms[0]->width = 800; // the window's size: one pixel a room unit
        game.rooms[0]->height = 480;
        const std::vector<std::string> attributes = {datafile::kShaderAttributePosition,
                                                     datafile::kShaderAttributeColour,
                                                     datafile::kShaderAttributeTexCoord};
        game.shaders = {datafile::ShaderEntry{"shd_tint", datafile::kShaderTypeGLSL, kFilterVertexShader,
                                              kTintShader, attributes},
                        datafile::ShaderEntry{"shd_plain", datafile::kShaderTypeGLSL, kFilterVertexShader,
                                              kPlainShader, attributes}};
        return m_engine.Start(skeletongame::Build(game));
    }

    // Usable only after Start has succeeded, since it looks through the loaded sprite table.
    static CSkeletonSprite* Puppet() { return Sprite_Data(0)->skeleton; }

    // The puppet posed with only the named slots showing, drawn at (x, y); the batch holds its vertices (a first
    // draw grows the batch to hold them all).
    static void DrawOnly(const std::set<std::string>& slots, float x, float y, float angle, float alpha = 1)
    {
        // Each DrawOnce flushes before it draws, so the second call leaves one copy of the
        // vertices pending and not two: 6 for a single quad, not 12.
        DrawOnce(slots, x, y, angle, alpha);
        DrawOnce(slots, x, y, angle, alpha);
    }
    // Poses a temporary skeleton, takes the attachment off every slot that was not named, and
    // draws the rest. The skeleton is gone on return, while the vertices stay in the batch for
    // Pending.
    static void DrawOnce(const std::set<std::string>& slots, float x, float y, float angle, float alpha)
    {
        // This is a global of the spine runtime that the bone transforms read, so it has to be set
        // before Update poses the skeleton.
        spBone_setYDown(true);
        CSkeletonInstance skeleton(Puppet());
        skeleton.Update(0, 1, 1, angle, nullptr, nullptr);
        // Slots are hidden after Update, so nothing the update does to attachments can bring a
        // hidden one back.
        for (spSlot* slot : skeleton.Skeleton()->slots) {
            if (!slots.count(slot->data->name.c_str()))
                spSlot_setAttachment(slot, nullptr);
        }
        // Empties the batch of earlier draws, so whatever is pending afterwards was put there by
        // the draw below.
        GR_Batch_Flush();
        Puppet()->DrawSkeleton(skeleton.Skeleton(), x, y, 0xFFFFFF, alpha, angle);
    }

    EngineHarness m_engine{framegame::Link};
};

TEST_F(SkeletonDraw, RegionsAndMeshesGiveAVertexPerIndexTurnedByTheAngle)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    DrawOnly({"body"}, 50, 50, 0);
    const std::vector<VertexTCP> region = Pending();
    ASSERT_EQ(region.size(), 6u) << "two triangles of the quad";
    for (const VertexTCP& v : region) {
        // With the draw at (50, 50) the corners lie at 40 and 60, so each coordinate is 10 away on
        // one side or the other. An exact comparison works because nothing is turned.
        EXPECT_EQ(std::fabs(v.x - 50), 10) << "the 20 x 20 square's corners";
        EXPECT_EQ(std::fabs(v.y - 50), 10);
    }
    // The vertices are written out per index, 0 1 2 2 3 0, so places 2 and 3 hold the same corner,
    // and so do places 0 and 5.
    EXPECT_EQ(region[2].x, region[3].x) << "the triangles 0-1-2 and 2-3-0 share corner 2";
    EXPECT_EQ(region[0].x, region[5].x);

    DrawOnly({"tail"}, 50, 50, 0);
    std::vector<VertexTCP> mesh = Pending();
    ASSERT_EQ(mesh.size(), 12u);
    EXPECT_FLOAT_EQ(mesh[1].x, 60) << "vertex (10, 0)";
    EXPECT_FLOAT_EQ(mesh[1].y, 50);
    // With y pointing down, (10, 0) turned by 90 degrees becomes (0, -10), hence (50, 40). The
    // tolerance is there because the cosine of 90 degrees is not exactly zero in floats.
    DrawOnly({"tail"}, 50, 50, 90);
    mesh = Pending();
    ASSERT_EQ(mesh.size(), 12u);
    EXPECT_NEAR(mesh[1].x, 50, 1e-4) << "a positive angle turns counter-clockwise on the screen";
    EXPECT_NEAR(mesh[1].y, 40, 1e-4);
}

// Each case sets the two flags and a game blend, draws one slot, and compares three things: the
// vertex colour, the factors the device drew with, and the factors requested afterwards.
TEST_F(SkeletonDraw, BlendModesAndTheOverrideSetTheirFactorsAndGiveTheGamesBack)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    const Blend normal{5, 6, 5, 6}, added{5, 2, 5, 2};
    const struct {
        const char* name;
        bool modes, override;
        Blend game;
        const char* slot;
        Blend drawn;
        // Alpha 0.5 becomes 0x7F (127.5 cut down). Where the premultiplied factors are used the
        // colour bytes are scaled too, giving 0x7F7F7F7F for white; otherwise only the alpha byte
        // changes, giving 0x7FFFFFFF.
        uint32_t colour; // drawn at alpha 0.5
    } cases[] = {
        {"modes: additive", true, false, normal, "glow", added, 0x7F00FFFF},
        {"modes: premultiplied normal", true, false, added, "shine", {2, 6, 2, 6}, 0x7F7F7F7F},
        {"override over the default blend", false, true, normal, "shine", {2, 6, 2, 6}, 0x7F7F7F7F},
        {"override over another blend", false, true, added, "shine", added, 0x7FFFFFFF},
        {"override on, not premultiplied", false, true, normal, "glow", normal, 0x7F00FFFF},
        {"neither", false, false, normal, "shine", normal, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        GR_GetDrawState().skeletonBlendModes = c.modes;
        GR_GetDrawState().skeletonBlendOverride = c.override;
        SetGameBlend(c.game);
        DrawOnly({c.slot}, 50, 50, 0, 0.5f);
        const std::vector<VertexTCP> drawn = Pending();
        ASSERT_EQ(drawn.size(), 6u) << c.name;
        EXPECT_EQ(drawn[0].colour, c.colour) << c.name;
        EXPECT_EQ(DrawnBlend(), c.drawn) << c.name;
        // Compared with the blend set before the draw, not with the drawn one: a skeleton may
        // change the factors for itself but must not leave them to the game's next draw.
        EXPECT_EQ(RequestedBlend(), c.game) << c.name << ": the game's blend afterwards";
    }
    // TearDown resets only the two flags, so the blend is put back here.
    SetGameBlend(normal);
}

TEST_F(SkeletonDraw, AClippingSlotClipsTheSlotsUpToItsEndAndDrawsNothingItself)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    DrawOnly({"clip", "inside", "outside"}, 50, 50, 0);
    const std::vector<VertexTCP> drawn = Pending();
    // Clipping changes the number of vertices a slot gives, so slots are told apart by colour and
    // not by their place in the batch.
    const std::vector<VertexTCP> inside = OfColour(drawn, kBlue);
    const std::vector<VertexTCP> outside = OfColour(drawn, kWhite);
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inside.size() % 3, 0u);
    EXPECT_EQ(inside.size() + outside.size(), drawn.size()) << "the clipping slot adds no vertex";
    for (const VertexTCP& v : inside) {
        // The clipping square reaches 5 units from the draw position, so x and y stay within 45 to
        // 55. The small slack allows for rounding where edges are cut.
        EXPECT_LE(std::fabs(v.x - 50), 5 + 1e-4) << "cut to the clipping square";
        EXPECT_LE(std::fabs(v.y - 50), 5 + 1e-4);
    }
    ASSERT_EQ(outside.size(), 6u) << "the slot after the end is whole";
    // Corners 0 and 2 are opposite, so one of them lies on the right edge whichever corner the
    // quad starts from: 50 + 10 + 3 = 63.
    EXPECT_FLOAT_EQ(std::max(outside[0].x, outside[2].x), 63) << "the 6 x 6 square at x 10 reaches 13";

    // The control case: the same slot alone gives its plain two triangles, so the cut above came
    // from the clipping slot.
    DrawOnly({"inside"}, 50, 50, 0);
    EXPECT_EQ(Pending().size(), 6u) << "without the clipping slot";
}

TEST_F(SkeletonDraw, TheTintBlackUniformGoesOnlyToAShaderThatHasIt)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    const struct {
        const char* shader;
        // Each slot is a quad of 6 vertices. If the uniform is not set both stay pending, 12 in
        // all; if it is, the second slot's dark colour flushes the first and only the last 6
        // remain.
        size_t pending; // of the two slots with their different dark colours
    } cases[] = {{nullptr, 12}, {"shd_plain", 12}, {"shd_tint", 6}};
    for (const auto& c : cases) {
        Shader_Select(c.shader ? Shader_Data(Shader_Find(c.shader)) : nullptr);
        Shader_Apply();
        DrawOnly({"body", "inside"}, 50, 50, 0);
        EXPECT_EQ(Pending().size(), c.pending) << (c.shader ? c.shader : "no shader")
                                               << ": a change of the uniform flushes what was drawn before";
    }
    // The selected shader outlives this test's draws, so it is cleared and applied again.
    Shader_Select(nullptr);
    Shader_Apply();
}

// The arm's angle as the "outside" square's centre shows it (degrees, y down).
float ArmAngle(const std::vector<VertexTCP>& drawn, float x, float y)
{
    const std::vector<VertexTCP> square = OfColour(drawn, kWhite);
    float cx = 0, cy = 0;
    // Two of the quad's corners occur twice among its six vertices, but they are opposite corners,
    // so the plain mean is still the centre.
    for (const VertexTCP& v : square) {
        cx += v.x / float(square.size());
        cy += v.y / float(square.size());
    }
    // The y difference is taken as y - cy, so a square above the pivot gives a positive angle
    // although y grows downwards.
    return std::atan2(y - cy, cx - x) * 180 / 3.1415927f;
}

TEST_F(SkeletonDraw, ATimeDrawsTheNearestWholeFrameAndWithoutAnimationsTheSetupPose)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    // A batch grows only by what overflowed it: two draws grow a fresh one to hold all of a third.
    for (int grow = 0; grow < 2; ++grow) {
        Puppet()->DrawTime(nullptr, nullptr, 0.51f, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
        // Flushing each growing draw leaves the batch empty for the third, whose vertices alone
        // are measured.
        GR_Batch_Flush();
    }
    Puppet()->DrawTime(nullptr, nullptr, 0.51f, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    // 0.51 s at 60 frames per second is frame 31 (30.6 rounded): 31/60 of the swing's 90 degrees.
    EXPECT_NEAR(ArmAngle(Pending(), 50, 50), 90.0f * 31 / 60, 0.2f);
    m_engine.Shutdown();

    ASSERT_TRUE(Start(puppet::StillJson())) << m_engine.Log();
    // Vertices left from the first half of the test must not be counted with the still skeleton's.
    GR_Batch_Flush();
    Puppet()->DrawTime(nullptr, nullptr, 0.51f, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<VertexTCP> drawn = Pending();
    EXPECT_EQ(OfColour(drawn, kWhite).size(), 6u);
    EXPECT_NEAR(ArmAngle(drawn, 50, 50), 0, 1e-3);
}

TEST_F(SkeletonDraw, TheDrawBuiltinsDrawTheSkeletonAndAnswerMinusOne)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    // Stands in the argument list where a text belongs; each row has as many of these as it has
    // entries in texts.
    const double text = NAN;
    const double id = puppet::kInstanceId;
    const struct {
        const char* name;
        std::vector<double> args;
        std::vector<const char*> texts;
        // -1 asks only that something was drawn, as the count depends on the pose. The outline's
        // 16 is 8 lines of 2 vertices, and the unknown instance 99 must draw nothing.
        int32_t pending; // vertices left in the batch
    } cases[] = {
        {"draw_skeleton", {0, text, text, 3, 50, 50, 1, 1, 0, 0xFFFFFF, 1}, {"swing", "default"}, -1},
        {"draw_skeleton_time", {0, text, text, 0.5, 50, 50, 1, 1, 0, 0xFFFFFF, 1}, {"swing", "default"}, -1},
        {"draw_skeleton_instance", {id, text, text, 3, 50, 50, 1, 1, 0, 0xFFFFFF, 1}, {"swing", "default"}, -1},
        // The bounding box's outline: four lines round its box and its four edges.
        {"draw_skeleton_collision", {0, text, 0, 50, 50, 1, 1, 0, 0xFFFFFF}, {"swing"}, 16},
        {"draw_skeleton_instance", {99, text, text, 3, 50, 50, 1, 1, 0, 0xFFFFFF, 1}, {"swing", "default"}, 0},
    };
    for (const auto& c : cases) {
        GR_Batch_Flush();
        RValue result = puppet::CallBuiltin(c.name, c.args, nullptr, c.texts);
        // Holds for the failed lookup as well, so a script cannot tell from the result whether
        // anything was drawn.
        EXPECT_EQ(result.val, -1) << c.name;
        if (c.pending < 0)
            EXPECT_GT(GR_Batch_PendingCount(), 0) << c.name;
        else
            EXPECT_EQ(GR_Batch_PendingCount(), c.pending) << c.name;
        RValue_Free(&result);
    }
    // The logged name puts its words in a different order from the builtin that was called, so a
    // search for the builtin's own name would not find it.
    EXPECT_NE(m_engine.Log().find("skeleton_draw_instance: could not find specified instance 99"), std::string::npos);
}

// A file that cannot be opened gives an empty vector and no error, so callers have to check for
// that.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A sheet packed by the sprite packer: the atlas page is the 8 x 8 entry at (8, 4) of a 16 x 16 texture, blue in its
// left half and green in its right, red all round it. A region and a mesh over the page's right half sample green
// alone; spread over the whole sheet they would show red and blue too.
TEST_F(SkeletonDraw, DepartureAPagePackedInsideALargerSheetSamplesOnlyItsOwnPart)
{
    constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00;
    std::vector<uint8_t> sheet = skeletongame::RawImage(16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // x needs no upper bound because the sheet ends at column 15, where the 8-wide page
            // ends too.
            const bool inside = x >= 8 && y >= 4 && y < 12;
            const uint32_t texel = !inside ? kRed : x < 12 ? kBlue : kGreen;
            // Texels start 16 bytes into the image, 4 bytes each, row by row: (8, 4) is texel 72,
            // at byte 304.
            std::memcpy(&sheet[16 + 4 * size_t(y * 16 + x)], &texel, 4);
        }
    }
    // Starts as an entry for a whole 8 x 8 image and is then moved to (8, 4), which makes it a
    // part of the larger sheet.
    datafile::PageEntry entry = datafile::WholeImageEntry(8, 8, 0);
    entry.x = 8;
    entry.y = 4;
    skeletongame::Game game;
    game.images = {sheet};
    game.entries = {entry};
    // Both attachments use the atlas region at x 4 to 8 of the page, which is x 12 to 16 and y 4
    // to 12 of the sheet. The quad covers x -28 to -12 and the mesh 12 to 28, both y -16 to 16, so
    // they never overlap on the screen.
    game.block = {2, R"({"skeleton": {"spine": "4.0.64"}, "bones": [{"name": "root"}],
 "slots": [{"name": "quad", "bone": "root", "attachment": "right"},
           {"name": "mesh", "bone": "root", "attachment": "mesh"}],
 "skins": [{"name": "default", "attachments": {
  "quad": {"right": {"x": -20, "width": 16, "height": 32}},
  "mesh": {"mesh": {"type": "mesh", "path": "right", "uvs": [0, 0, 1, 0, 1, 1, 0, 1],
                    "vertices": [12, -16, 28, -16, 28, 16, 12, 16], "triangles": [0, 1, 2, 2, 3, 0], "hull": 4}}}}]})",
                  "sheet.png\nsize: 8,8\nright\n  bounds: 4,0,4,8\n", {}, {{8, 8, 0}}};
    datafile::ObjectRecord object = framegame::Object("obj_sheet", {});
    object.sprite = 0;
    game.objects = {object};
    game.rooms = {framegame::Room("rm_sheet", {framegame::At(0, puppet::kInstanceId, 100, 100)})};
    game.rooms[0]->width = 800;
    game.rooms[0]->height = 480;
    ASSERT_TRUE(m_engine.Start(skeletongame::Build(game))) << m_engine.Log();
    EngineHarness::StepFrames(1);
    // Inside each shape, clear of its edges (a filtered edge may take a neighbour's colour).
    const struct {
        const char* shape;
        int32_t left;
    } kShapes[] = {{"region", 100 - 28}, {"mesh", 100 + 12}};
    for (const auto& shape : kShapes) {
        // The region spans 72 to 88 across and 84 to 116 down. Reading 10 x 26 pixels from (75,
        // 87) leaves a margin of 3 on every side, and the mesh is read the same way from its own
        // left edge.
        const std::vector<uint32_t> pixels = ReadFrame(shape.left + 3, 100 - 13, 10, 26);
        ASSERT_EQ(pixels.size(), 260u) << shape.shape;
        const size_t green = size_t(std::count(pixels.begin(), pixels.end(), kGreen));
        EXPECT_EQ(green, pixels.size()) << shape.shape << ": first pixel 0x" << std::hex << pixels[0];
    }
}

// The puppet drawn by its instance (its own skeleton animating) at image 0 and image 5 (the arm at 45 degrees),
// side by side, against the golden image.
TEST_F(SkeletonDraw, ThePuppetAtTwoPosesDrawsAsTheGoldenImage)
{
    constexpr int32_t kSide = 128, kTolerance = 24;
    const std::string golden = std::string(TOVRICK_SKELETON_TESTS) + "/golden/puppet_poses.png";
    ASSERT_TRUE(Start()) << m_engine.Log();
    CInstance* instance = Instance_FindById(puppet::kInstanceId);
    ASSERT_NE(instance, nullptr);
    // Stops the animation, so the image index set below is still the one drawn after the frame is
    // stepped.
    instance->i_imagespeed = 0;
    instance->i_imagescalex = instance->i_imagescaley = 3;
    instance->m_Instflags &= ~uint32_t(INSTANCE_SIMPLE_DRAW);
    // Holds both poses side by side, 256 x 128, so a row is 2 * kSide pixels long, not kSide as in
    // the frames read back.
    std::vector<uint32_t> both(size_t(2 * kSide * kSide));
    const float images[2] = {0, 5};
    // Each pose in a square of its own: the room is not cleared between frames.
    for (int pose = 0; pose < 2; ++pose) {
        instance->i_imageindex = images[pose];
        // Centres the puppet in its own square, at x 64 and then 192.
        instance->i_x = float(64 + pose * kSide);
        EngineHarness::StepFrames(1);
        const std::vector<uint32_t> frame = ReadFrame(pose * kSide, 0, kSide, kSide);
        ASSERT_EQ(frame.size(), size_t(kSide * kSide));
        for (int32_t row = 0; row < kSide; ++row)
            std::copy_n(&frame[size_t(row * kSide)], kSide, &both[size_t(row * 2 * kSide + pose * kSide)]);
    }
    // Only a value starting with '1' rewrites the file. The test then carries on, reading the new
    // file back and still checking the positions at the end, so a badly wrong picture does not
    // pass merely by being regenerated.
    if (const char* regenerate = std::getenv("TOVRICK_REGENERATE_GOLDEN"); regenerate && *regenerate == '1') {
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_Encode(both.data(), 2 * kSide, kSide, &png));
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before ReadFile opens it.
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    }
    const std::vector<uint8_t> bytes = ReadFile(golden);
    ASSERT_FALSE(bytes.empty()) << golden;
    int32_t w = 0, h = 0;
    uint8_t* pixels = PNG_Decode(bytes.data(), uint32_t(bytes.size()), &w, &h, false);
    // The size has to match before the copy below, whose length is taken from the drawn image and
    // not from the decoded one.
    ASSERT_TRUE(pixels && w == 2 * kSide && h == kSide);
    std::vector<uint32_t> expected(both.size());
    std::memcpy(expected.data(), pixels, expected.size() * 4);
    PNG_DecodeFree(pixels);
    int32_t differing = 0;
    for (size_t i = 0; i < both.size(); ++i) {
        // Compares the three colour bytes and leaves alpha out. The break counts a pixel once
        // however many of its channels are off.
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int32_t((both[i] >> shift) & 0xFF) - int32_t((expected[i] >> shift) & 0xFF)) > kTolerance) {
                ++differing;
                break;
            }
        }
    }
    // One pixel in 500 may differ, which is 65 of the 32768.
    EXPECT_LE(differing, int32_t(both.size() / 500));
    // Said plainly: right of the blue square, the arm's white square (18 pixels at scale 3) level with the centre,
    // then turned up above it.
    for (int pose = 0; pose < 2; ++pose) {
        // If no white pixel is found these stay at 128 and -1, and the checks on top fail for
        // either pose.
        int32_t top = kSide, bottom = -1;
        for (int32_t y = 0; y < kSide; ++y) {
            // The clipped blue square reaches 5 units, or 15 pixels at scale 3, from the centre at
            // 64, so the search starts just past it.
            for (int32_t x = 64 + 16; x < kSide; ++x) {
                if ((both[size_t(y * 2 * kSide + pose * kSide + x)] & 0xFFFFFF) == 0xFFFFFF)
                    top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        if (pose == 0) {
            // The square is 6 units, so 18 rows centred on 64: rows 55 to 72, both included.
            EXPECT_EQ(top, 64 - 9);
            EXPECT_EQ(bottom, 64 + 8);
        } else {
            EXPECT_LT(bottom, 64) << "above the centre";
            // At 45 degrees the square's centre, 30 pixels out, is about 21 above the middle, and
            // its half diagonal adds nearly 13. The top is thus near row 30, under the limit of
            // 34.
            EXPECT_LT(top, 64 - 30);
        }
    }
}

} // namespace
