// Frames per second of the game's lighting pass, headless: 16 lights, 40 walls and a 60 x 40 layer of wall tiles
// in a 960 x 640 view, a 1080 x 720 window at render scale 0.5 (a 540 x 360 lighting surface), blur 0.2 and the
// multiply composite. Ours: the compiled LightingSystem's Render on the packed game (Room1), drawing into a scene
// surface. The peer, the floor: the same draws issued directly on the graphics layer with the game's own shaders
// and the same shadow vertices (a depth-tested shadow-volume and light pair per light under the scissor rectangle
// the game makes for it, two blur passes, one multiplied quad). Both scenes are read back whole and compared before
// timing; each timed frame ends with a one-pixel read-back. Repetitions run interleaved and the ratio is that of
// the medians (ours / peer).
#include "BenchRatios.h"
#include "Game_Link.h"
#include "lighting/Lighting.h"
#include "objects/Instance_Create.h"
#include "render/GR_D3D.h"
#include "render/GR_Surface.h"
#include "render/StateManagerM.h"
#include "render/VertexBuffer.h"
#include "shell/RunState.h"
#include "support/EngineHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The room that main asks for before it steps frames. BuildScene then strips its lights and adds
// its own content, so a different index changes what surrounds the measured scene.
constexpr int32_t kRoom = 9;
constexpr int kViewW = 960, kViewH = 640;
constexpr int kWindowW = 1080, kWindowH = 720;
// Half the window on each axis, 540 x 360. The halving has to agree with the 0.5 that BuildScene
// passes to the LightingSystem, because the peer sizes its targets, viewport and scissor limits
// from these constants.
constexpr int kLightW = kWindowW / 2, kLightH = kWindowH / 2;
// At 16 pixels a cell, 60 x 40 cells come to 960 x 640, so the tile layer covers the view exactly.
// BuildScene also checks the number of lights it collected against kLights.
constexpr int kLights = 16, kWalls = 40, kCellsX = 60, kCellsY = 40;
constexpr double kBlur = 0.2;

TslValue N(double value)
{
    return Tsl_Number(value);
}

// --- ours: the packed game with the scene the test draws into

struct Light {
    double x, y, r;
    float colour[3];
    double intensity, falloff, centre, direction, fov;
};

// What both sides share. BuildScene fills it once; EngineFrame then draws through system and
// surface, while PeerSide works from the plain copies in lights, shadowVertices and clear. Those
// copies are not refreshed, so a later change to an instance would reach one side and not the
// other.
struct Scene {
    TslValue system;
    TslValue surface;
    std::vector<Light> lights; // in the order the pass visits them
    std::vector<float> shadowVertices; // the static buffer, then the dynamic one
    // Red, green, blue and alpha from 0 to 1, the level the peer clears its lighting surface to
    // before the first light.
    float clear[4];
};
Scene g_scene;

// Copies the written part of the vertex buffer whose id the system holds in the given field.
// writePosition counts bytes, hence the division by 4. An id with no buffer gives an empty vector,
// as does a buffer nothing was written to.
std::vector<float> BufferFloats(const TslValue& system, const TSLNameRecord& field)
{
    const VertexBuffer* vb = VertexBuffer_Get(Tsl_Get(system.v, field).Int());
    std::vector<float> floats(vb ? vb->writePosition / 4 : 0);
    if (vb)
        std::memcpy(floats.data(), vb->data, floats.size() * 4);
    return floats;
}

// Builds the scene through the game's own calls, then reads it back into g_scene for the peer. The
// order matters: walls and tiles must exist before the wall updates, and the wall updates must run
// before the vertex buffers are copied.
bool BuildScene()
{
    // The seed is fixed, so repeated runs of one build get the same layout. The draws share a
    // single sequence: adding or moving a call to uniform or random shifts every value after it.
    std::mt19937 random(11);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    // The room's own lights go: the pass draws these sixteen only.
    std::vector<ZZObjectBase*> roomLights;
    // The lights are collected first and destroyed afterwards, so no instance goes away while
    // Lit_With is still walking them.
    Lit_With(nullptr, nullptr, Lit_Object(kObjLightPar).v,
             [&](ZZObjectBase* light, ZZObjectBase*) { roomLights.push_back(light); });
    for (ZZObjectBase* light : roomLights)
        Compiled_InstanceDestroy(light, light, 0, nullptr);

    Tsl_Call(nullptr, nullptr, fns::window_set_size, N(kWindowW), N(kWindowH));
    TslValue camera = Lit_ViewCamera(nullptr);
    // With the view at the origin, unrotated and 960 x 640, room coordinates equal view pixels.
    // The peer's matrices assume this, as they map a rectangle that starts at 0, 0.
    Tsl_Call(nullptr, nullptr, fns::camera_set_view_pos, camera, N(0), N(0));
    Tsl_Call(nullptr, nullptr, fns::camera_set_view_size, camera, N(kViewW), N(kViewH));
    Tsl_Call(nullptr, nullptr, fns::camera_set_view_angle, camera, N(0));

    // The wall tiles: a border and scattered blocks of 16-pixel cells.
    static TslDirect layerCreate{"layer_create"}, tilemapCreate{"layer_tilemap_create"}, tilemapSet{"tilemap_set"};
    TslValue name;
    RValue_SetString(&name.v, "Bench_Walls");
    TslValue layer = Tsl_CallDirect(nullptr, nullptr, layerCreate, N(100), name);
    TslValue tilemap = Tsl_CallDirect(nullptr, nullptr, tilemapCreate, layer, N(0), N(0), N(0), N(kCellsX), N(kCellsY));
    for (int y = 0; y < kCellsY; ++y)
        for (int x = 0; x < kCellsX; ++x) {
            bool border = x == 0 || y == 0 || x == kCellsX - 1 || y == kCellsY - 1;
            // Cells fall into groups of 6 x 5, and a group whose column and row add up to a
            // multiple of 3 gets a block 2 wide and 3 high in its top left corner. Cell 12, 5 is
            // in group 2, 1, whose sum is 3, so it is filled; cell 6, 0 is in group 1, 0 and stays
            // empty unless the border claims it.
            bool block = (x / 6 + y / 5) % 3 == 0 && x % 6 < 2 && y % 5 < 3;
            Tsl_CallDirect(nullptr, nullptr, tilemapSet, tilemap, N(border || block ? 1 : 0), N(x), N(y));
        }
    for (int i = 0; i < kWalls; ++i) {
        TslValue wall = Tsl_Call(nullptr, nullptr, fns::instance_create_depth, N(uniform(40, kViewW - 40)),
                                 N(uniform(40, kViewH - 40)), N(0), Lit_Object(kObjWallFamily));
        // The angle is set before UpdateStaticWalls runs below, so the wall has its final rotation
        // when the shadow vertices are taken.
        Tsl_Set(wall.v, vars::image_angle, N(uniform(0, 90)).v);
    }
    for (int i = 0; i < kLights; ++i) {
        TslValue light = Tsl_Call(nullptr, nullptr, fns::instance_create_depth, N(uniform(60, kViewW - 60)),
                                  N(uniform(60, kViewH - 60)), N(0), Lit_Object(kObjLightPar));
        Tsl_Set(light.v, vars::light_radius, N(uniform(120, 220)).v);
        // The low 24 bits of the draw make a packed colour, one byte a channel. It passes through
        // double because N takes one.
        Tsl_Set(light.v, vars::light_color, N(double(uint32_t(random()) & 0xFFFFFF)).v);
        Tsl_Set(light.v, vars::light_direction, N(uniform(0, 360)).v);
        // Even lights get a 90 degree cone and odd ones the full circle, eight of each, so both
        // cases are compared and timed.
        Tsl_Set(light.v, vars::light_fov, N(i % 2 ? 360 : 90).v);
    }

    // The same two settings are fixed on the peer's side: 0.5 as the halved window in kLightW and
    // kLightH, and kBlur as the u_blur_amount that PeerSide::Start sets.
    g_scene.system = Tsl_New(nullptr, nullptr, Tsl_Global(vars::LightingSystem), N(0.5), N(kBlur));
    Tsl_SetGlobal(vars::lighting, g_scene.system.v);
    TslValue ambient = Tsl_Get(g_scene.system.v, vars::ambient);
    // This 0.95 appears again in the merge_color call below, which works out the peer's clear
    // colour. The two have to change together or the scenes drift apart.
    Lit_CallMember(nullptr, ambient.v, vars::SetAlpha, N(0.95));
    Lit_CallMember(nullptr, ambient.v, vars::SetHSV, N(200), N(180), N(15));
    // Receives both the wall objects and the name of the tile layer made above; the name must be
    // the one given to layer_create.
    Lit_CallMember(nullptr, g_scene.system.v, vars::UpdateStaticWalls, Lit_Object(kObjWallFamily), name);
    Lit_CallMember(nullptr, g_scene.system.v, vars::UpdateDynamicWalls, Lit_Object(kObjWallDynamic));
    g_scene.surface = Tsl_Call(nullptr, nullptr, fns::surface_create, N(kViewW), N(kViewH));

    // Static and dynamic vertices are joined into one array so the peer can draw all the shadow
    // geometry of a light with one call.
    g_scene.shadowVertices = BufferFloats(g_scene.system, vars::vb_static);
    std::vector<float> dynamic = BufferFloats(g_scene.system, vars::vb_dynamic);
    g_scene.shadowVertices.insert(g_scene.shadowVertices.end(), dynamic.begin(), dynamic.end());
    static TslDirect red{"colour_get_red"}, green{"colour_get_green"}, blue{"colour_get_blue"};
    // The values are read back from the instances, not kept from the random draws. That picks up
    // intensity, falloff and centre brightness, which are not set here, and takes the lights in
    // the order Lit_With visits them.
    Lit_With(nullptr, nullptr, Lit_Object(kObjLightPar).v, [&](ZZObjectBase* self, ZZObjectBase*) {
        Light l{};
        l.x = Tsl_GetSelf(self, vars::x).Real();
        l.y = Tsl_GetSelf(self, vars::y).Real();
        l.r = Lit_Real(self, vars::light_radius);
        TslValue colour = Tsl_Copy(Tsl_Var(self, vars::light_color));
        TslDirect* channels[3] = {&red, &green, &blue};
        // The factor is 1 / 255, so a channel of 255 becomes 1 and one of 51 becomes 0.2.
        for (int k = 0; k < 3; ++k)
            l.colour[k] = float(Tsl_CallDirect(nullptr, nullptr, *channels[k], colour).Real() * 0.00392156862745098);
        l.intensity = Lit_Real(self, vars::light_intensity);
        l.falloff = Lit_Real(self, vars::light_falloff);
        l.centre = Lit_Real(self, vars::center_brightness);
        l.direction = Lit_Real(self, vars::light_direction);
        l.fov = Lit_Real(self, vars::light_fov);
        g_scene.lights.push_back(l);
    });
    // White moved 95 percent of the way to the ambient colour. An ambient channel of 15 would give
    // 15 * 0.95 + 255 * 0.05 = 27.
    uint32_t clear = uint32_t(Tsl_Call(nullptr, nullptr, fns::merge_color, N(0xFFFFFF), Tsl_Get(ambient.v, vars::color),
                                       N(0.95))
                                  .Real());
    // Red is in the lowest byte of a packed colour, so k = 0 takes red, 1 green and 2 blue. A
    // colour of 0x0000FF yields 1, 0, 0.
    for (int k = 0; k < 3; ++k)
        g_scene.clear[k] = float((clear >> (8 * k)) & 0xFF) / 255;
    g_scene.clear[3] = 1;
    // The exact count catches a room light that survived as well as one that was not created.
    // Without shadow vertices the comparison would leave out half of the pass, and the peer would
    // ask for a vertex buffer of zero bytes.
    return g_scene.lights.size() == size_t(kLights) && !g_scene.shadowVertices.empty();
}

// Draws one frame of the game's side into g_scene.surface. The surface is made white first, so the
// multiply composite leaves the lighting itself there. Render has to sit between setting and
// resetting the target, or its result would not land in the surface that EngineScene reads.
void EngineFrame()
{
    static TslDirect set{"surface_set_target"}, reset{"surface_reset_target"};
    Tsl_CallDirect(nullptr, nullptr, set, g_scene.surface);
    Tsl_Call(nullptr, nullptr, fns::draw_clear_alpha, N(0xFFFFFF), N(1));
    Lit_CallMember(nullptr, g_scene.system.v, vars::Render, Lit_Object(kObjLightPar));
    Tsl_CallDirect(nullptr, nullptr, reset);
}

// Reads back the whole scene, 960 x 640 x 4 = 2,457,600 bytes, or just the top left pixel. Even
// one pixel cannot be returned before the draws that produce it are done, so a timed frame
// includes the drawing and not merely its submission. The result is empty if the screenshot
// returns null.
std::vector<uint8_t> EngineScene(bool whole)
{
    int32_t id = g_scene.surface.Int();
    uint8_t* bytes = GR_Surface_Screenshot_Part(id, 0, 0, whole ? kViewW : 1, whole ? kViewH : 1);
    std::vector<uint8_t> pixels;
    if (bytes) {
        pixels.assign(bytes, bytes + (whole ? size_t(kViewW) * kViewH * 4 : 4));
        // The screenshot hands over its block, so it is freed here once the bytes are copied.
        MemoryManager::Free(bytes);
    }
    return pixels;
}

// --- the peer: the graphics layer alone

std::string ReadShader(const char* file)
{
    // A file that cannot be opened produces an empty string; nothing is reported at this point.
    std::ifstream in(std::string(TOVRICK_GAME_SHADERS) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program with one constant buffer per uniform block, written by uniform name.
struct Program {
    GfxProgram program{};
    GfxProgramInfo info;
    // The entries of buffers and bytes run parallel to info.constantBuffers: index i is the same
    // block in all three. bytes holds the values on the CPU side and buffers the device copies.
    std::vector<GfxBuffer> buffers;
    std::vector<std::vector<uint8_t>> bytes;

    // Compiles the program and makes a zero-filled buffer for each of its uniform blocks, so a
    // uniform that is never set reads as 0. A failure part way returns false and keeps what was
    // already made in the members, for Release to give back.
    bool Make(GfxDevice& device, const char* vertex, const char* pixel, const std::vector<GfxProgramInput>& inputs)
    {
        if (device.CreateProgram({ReadShader(vertex), ReadShader(pixel), inputs, {}, {}}, &program, &info) != kGfxOk)
            return false;
        for (const GfxConstantBufferInfo& block : info.constantBuffers) {
            // Constant buffer sizes must be multiples of 16 bytes, so the size is rounded up: 20
            // becomes 32, and 64 stays 64.
            uint32_t size = uint32_t((block.size + 15) / 16 * 16);
            bytes.emplace_back(size);
            buffers.emplace_back();
            if (device.CreateBuffer({size, GfxUsage::Default, kGfxBindConstantBuffer, 0}, bytes.back().data(),
                                    &buffers.back()) != kGfxOk)
                return false;
        }
        return true;
    }
    // Changes the CPU copy only; the device sees the value at the next Use. A name the program
    // does not have is skipped silently. The number of floats is not compared with the uniform's
    // size, so callers must pass exactly what the shader declares.
    void Set(const char* name, std::initializer_list<float> values)
    {
        for (const GfxUniformInfo& uniform : info.uniforms)
            if (uniform.name == name) {
                std::vector<float> v(values);
                std::memcpy(bytes[size_t(uniform.buffer)].data() + uniform.offset, v.data(), v.size() * 4);
            }
    }
    // Expects the 80 floats that Matrices fills: five matrices of 64 bytes, 320 bytes in all.
    void SetMatrices(const float* matrices)
    {
        for (const GfxUniformInfo& uniform : info.uniforms)
            if (uniform.name == "tq_Matrices")
                std::memcpy(bytes[size_t(uniform.buffer)].data() + uniform.offset, matrices, 5 * 64);
    }
    // Uploads every block and binds it, changed or not. Call it after the Set calls for a draw and
    // before the draw itself. Values stay in bytes between calls, so the matrices need setting
    // only once.
    void Use(GfxContext& context)
    {
        context.SetProgram(program);
        for (size_t i = 0; i < buffers.size(); ++i) {
            context.UpdateSubresource(buffers[i], nullptr, bytes[i].data());
            context.SetConstantBuffer(uint32_t(info.constantBuffers[i].slot), buffers[i]);
        }
    }
    void Release(GfxDevice& device)
    {
        device.Release(program);
        for (GfxBuffer buffer : buffers)
            device.Release(buffer);
    }
};

// 24 bytes with the colour at offset 12 and the texture coordinates at 16. The spriteElements in
// PeerSide::Start spell out the same offsets and must follow any change here.
struct TexturedVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Five matrices, row vectors: the world identity and (view x projection) taking room pixels of a width x height
// rectangle at the origin to clip space, top row up.
void Matrices(float* m, float width, float height)
{
    std::memset(m, 0, 5 * 64);
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < 4; ++i)
            m[k * 16 + i * 5] = 1;
    // With row vectors the translation is in elements 12 and 13. For a width of 960, x = 0 goes to
    // -1 and x = 960 to 1; for a height of 640, y = 0 goes to 1 and y = 640 to -1.
    for (int k : {1, 4}) {
        float* p = m + k * 16;
        p[0] = 2 / width;
        p[5] = -2 / height;
        p[12] = -1;
        p[13] = 1;
    }
}

// One side of a light's scissor rectangle in lighting-surface pixels, made as the game makes it: the size is
// taken from the unclamped start, and the clamped start keeps that size, so a light over the left or top edge
// is cut further right or down than its box. Returns the end; the start goes to *start.
int ScissorSpan(double low, double high, double scale, int limit, int* start)
{
    // For a light at x = 60 with radius 200 and scale 0.5625, the padded box runs from -80.75 to
    // 148.25. The start floors to -81, the size is ceil(229.25) = 230 and the clamped start is 0,
    // so the span ends at 230 instead of 149.
    const double first = std::floor(low * scale);
    const double size = std::ceil(high * scale - first);
    const double clamped = std::clamp(first, 0.0, double(limit));
    *start = int(clamped);
    // Limiting the size to what remains after the start keeps the end within the surface. A box
    // wholly past the limit gets start and end equal, which is an empty span.
    return int(clamped + std::clamp(size, 0.0, limit - clamped));
}

GfxRect LightScissor(const Light& l, double sx, double sy)
{
    // Two lighting-surface pixels expressed in room units. The horizontal scale serves both axes,
    // which works because 540 / 960 and 360 / 640 are both 0.5625.
    const double pad = 2 / sx;
    GfxRect rect{};
    rect.right = ScissorSpan(l.x - l.r - pad, l.x + l.r + pad, sx, kLightW, &rect.left);
    rect.bottom = ScissorSpan(l.y - l.r - pad, l.y + l.r + pad, sy, kLightH, &rect.top);
    return rect;
}

// Owns every device object of the peer. Start must succeed before Frame, and Frame must run before
// Read returns anything meaningful. It draws on the same device and immediate context as the
// game's renderer, so the game's frames must not be mixed in while one of these is in use.
class PeerSide {
public:
    // Also runs after a Start that failed half way, when some handles are still at their initial
    // empty value.
    ~PeerSide()
    {
        GfxDevice& device = *GR_D3D_Device;
        for (Program* p : {&m_shadow, &m_light, &m_blur, &m_copy})
            p->Release(device);
        device.Release(m_positionLayout);
        device.Release(m_spriteLayout);
        for (GfxBuffer buffer : {m_shadowVertices, m_lightQuad, m_blurQuad, m_overlay})
            device.Release(buffer);
        for (GfxShaderResourceView view : {m_lightingView, m_tempView})
            device.Release(view);
        for (GfxRenderTargetView view : {m_lightingTarget, m_tempTarget, m_sceneTarget})
            device.Release(view);
        device.Release(m_depth);
        for (GfxTexture texture : {m_lighting, m_temp, m_scene, m_depthTexture, m_frameCopy, m_pixelCopy})
            device.Release(texture);
        device.Release(m_sampler);
        for (GfxBlendState state : {m_opaque, m_add, m_multiply})
            device.Release(state);
        device.Release(m_tested);
        device.Release(m_untested);
        device.Release(m_clipped);
        device.Release(m_whole);
        // The renderer's cached bindings no longer say what the device holds.
        GR_D3D_MarkAllDirty();
    }

    // Makes everything Frame reuses, so that none of it is paid for in a timed frame. BuildScene
    // must have run, since the shadow vertices are uploaded from g_scene. Returns false at the
    // first failure and leaves the partial set to the destructor.
    bool Start()
    {
        GfxDevice& device = *GR_D3D_Device;
        const std::vector<GfxProgramInput> position = {{"in_Position", "POSITION", 0}};
        const std::vector<GfxProgramInput> textured = {{"in_Position", "POSITION", 0}, {"in_TextureCoord", "TEXCOORD", 0}};
        const std::vector<GfxProgramInput> sprite = {
            {"in_Position", "POSITION", 0}, {"in_Colour", "COLOR", 0}, {"in_TextureCoord", "TEXCOORD", 0}};
        if (!m_shadow.Make(device, "shadow.vert", "shadow.frag", position) ||
            !m_light.Make(device, "light.vert", "light.frag", position) ||
            !m_blur.Make(device, "texture_only.vert", "blur.frag", textured) ||
            !m_copy.Make(device, "passthrough.vert", "passthrough.frag", sprite))
            return false;
        const GfxInputElement positionElement[] = {{"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0}};
        const GfxInputElement spriteElements[] = {{"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0},
                                                  {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 12},
                                                  {"TEXCOORD", 0, GfxFormat::R32G32_FLOAT, 16}};
        const std::vector<float>& shadow = g_scene.shadowVertices;
        GfxTexture2DDesc target{kLightW, kLightH};
        target.bindFlags = kGfxBindShaderResource | kGfxBindRenderTarget;
        GfxTexture2DDesc scene{kViewW, kViewH};
        scene.bindFlags = kGfxBindShaderResource | kGfxBindRenderTarget;
        // The depth texture has the size of the lighting surface because the two are bound
        // together in Frame.
        GfxTexture2DDesc depth{kLightW, kLightH, 1, GfxFormat::D24_UNORM_S8_UINT};
        depth.bindFlags = kGfxBindDepthStencil;
        GfxSamplerDesc point;
        point.filter = kGfxFilterPoint;
        // Each light is laid over the earlier ones as source + destination * (1 - source). Two
        // lights of 0.5 give 0.75, so overlapping lights approach 1 without passing it.
        GfxBlendDesc add;
        add.enable = true;
        add.src = GfxBlend::One;
        add.dest = GfxBlend::InvSrcColor;
        add.srcAlpha = GfxBlend::One;
        add.destAlpha = GfxBlend::InvSrcAlpha;
        // Source times destination for colour and alpha alike: lighting of 0.3 over a scene value
        // of 1 leaves 0.3.
        GfxBlendDesc multiply;
        multiply.enable = true;
        multiply.src = GfxBlend::DestColor;
        multiply.dest = GfxBlend::Zero;
        multiply.srcAlpha = GfxBlend::DestAlpha;
        multiply.destAlpha = GfxBlend::Zero;
        GfxDepthStencilDesc tested;
        tested.depthFunc = GfxComparison::LessEqual;
        GfxDepthStencilDesc untested;
        untested.depthEnable = untested.depthWrite = false;
        GfxRasterizerDesc clipped;
        clipped.cull = GfxCull::None;
        clipped.scissorEnable = true;
        GfxRasterizerDesc whole = clipped;
        whole.scissorEnable = false;
        // The chain stops at the first failure, and its order carries dependencies: the layouts
        // need the programs made above, and each view needs its texture.
        const bool made =
            device.CreateInputLayout(positionElement, 1, m_shadow.program, &m_positionLayout) == kGfxOk &&
            device.CreateInputLayout(spriteElements, 3, m_copy.program, &m_spriteLayout) == kGfxOk &&
            device.CreateBuffer({uint32_t(shadow.size() * 4), GfxUsage::Default, kGfxBindVertexBuffer, 0},
                                shadow.data(), &m_shadowVertices) == kGfxOk &&
            device.CreateBuffer({6 * 12, GfxUsage::Default, kGfxBindVertexBuffer, 0}, nullptr, &m_lightQuad) ==
                kGfxOk &&
            device.CreateBuffer({6 * sizeof(TexturedVertex), GfxUsage::Default, kGfxBindVertexBuffer, 0}, nullptr,
                                &m_blurQuad) == kGfxOk &&
            device.CreateBuffer({6 * sizeof(TexturedVertex), GfxUsage::Default, kGfxBindVertexBuffer, 0}, nullptr,
                                &m_overlay) == kGfxOk &&
            device.CreateTexture2D(target, &m_lighting) == kGfxOk &&
            device.CreateTexture2D(target, &m_temp) == kGfxOk && device.CreateTexture2D(scene, &m_scene) == kGfxOk &&
            device.CreateTexture2D(depth, &m_depthTexture) == kGfxOk &&
            device.CreateShaderResourceView(m_lighting, &m_lightingView) == kGfxOk &&
            device.CreateShaderResourceView(m_temp, &m_tempView) == kGfxOk &&
            device.CreateRenderTargetView(m_lighting, &m_lightingTarget) == kGfxOk &&
            device.CreateRenderTargetView(m_temp, &m_tempTarget) == kGfxOk &&
            device.CreateRenderTargetView(m_scene, &m_sceneTarget) == kGfxOk &&
            device.CreateDepthStencilView(m_depthTexture, &m_depth) == kGfxOk &&
            device.CreateSamplerState(point, &m_sampler) == kGfxOk &&
            device.CreateBlendState({}, &m_opaque) == kGfxOk && device.CreateBlendState(add, &m_add) == kGfxOk &&
            device.CreateBlendState(multiply, &m_multiply) == kGfxOk &&
            device.CreateDepthStencilState(tested, &m_tested) == kGfxOk &&
            device.CreateDepthStencilState(untested, &m_untested) == kGfxOk &&
            device.CreateRasterizerState(clipped, &m_clipped) == kGfxOk &&
            device.CreateRasterizerState(whole, &m_whole) == kGfxOk &&
            device.CreateTexture2D({kViewW, kViewH, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, 0,
                                    kGfxCpuAccessRead},
                                   &m_frameCopy) == kGfxOk &&
            device.CreateTexture2D({1, 1, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead},
                                   &m_pixelCopy) == kGfxOk;
        if (!made)
            return false;
        // Quads in clip space for the blur (texture row 0 at the top), and the overlay over the view in room units.
        const TexturedVertex blur[6] = {{-1, 1, 0, ~0u, 0, 0}, {1, 1, 0, ~0u, 1, 0},  {1, -1, 0, ~0u, 1, 1},
                                        {-1, 1, 0, ~0u, 0, 0}, {1, -1, 0, ~0u, 1, 1}, {-1, -1, 0, ~0u, 0, 1}};
        const float w = kViewW, h = kViewH;
        const TexturedVertex overlay[6] = {{0, 0, 0, ~0u, 0, 0}, {w, 0, 0, ~0u, 1, 0}, {w, h, 0, ~0u, 1, 1},
                                           {0, 0, 0, ~0u, 0, 0}, {w, h, 0, ~0u, 1, 1}, {0, h, 0, ~0u, 0, 1}};
        GfxContext& context = device.ImmediateContext();
        context.UpdateSubresource(m_blurQuad, nullptr, blur);
        context.UpdateSubresource(m_overlay, nullptr, overlay);
        float room[80], identity[80];
        Matrices(room, kViewW, kViewH);
        // Sizes of 2 and -2 make both scale terms 1, since 2 / 2 and -2 / -2 are 1. Clearing the
        // -1 and 1 offsets in matrices 1 and 4 then leaves five identities, which suits the blur
        // quad as it is already in clip space.
        Matrices(identity, 2, -2);
        for (float* m : {identity + 16, identity + 64}) {
            m[12] = 0;
            m[13] = 0;
        }
        m_shadow.SetMatrices(room);
        m_light.SetMatrices(room);
        m_copy.SetMatrices(room);
        m_blur.SetMatrices(identity);
        // One texel of the 540 x 360 surfaces, which are what both blur passes sample.
        m_blur.Set("u_texel_size", {1.0f / kLightW, 1.0f / kLightH});
        m_blur.Set("u_blur_amount", {float(kBlur)});
        return true;
    }

    // Issues one whole frame: clear, a shadow and light pair for each light, two blur passes and
    // the composite. All state it depends on is set again here, so it can follow a game frame or
    // another Frame.
    void Frame()
    {
        GfxContext& context = GR_D3D_Device->ImmediateContext();
        const float white[4] = {1, 1, 1, 1};
        context.ClearRenderTargetView(m_sceneTarget, white);
        // The lighting surface: the ambient level, then each light over its own shadows.
        context.SetRenderTargets(1, &m_lightingTarget, m_depth);
        context.ClearRenderTargetView(m_lightingTarget, g_scene.clear);
        context.ClearDepthStencilView(m_depth, kGfxClearDepth | kGfxClearStencil, 1, 0);
        context.SetViewport({0, 0, kLightW, kLightH, 0.0f, 1.0f});
        context.SetBlendState(m_add, nullptr);
        context.SetDepthStencilState(m_tested, 0);
        context.SetRasterizerState(m_clipped);
        context.SetInputLayout(m_positionLayout);
        context.SetPrimitiveTopology(GfxTopology::TriangleList);
        const float sx = float(kLightW) / kViewW, sy = float(kLightH) / kViewH;
        // Both draws of a light receive the same u_z, and the value falls by 1 from light to
        // light, from 0 to -15 over sixteen. The depth buffer is cleared once for the whole frame,
        // so this step is what tells one light's depths from another's.
        float depth = 0;
        for (const Light& l : g_scene.lights) {
            context.SetScissorRect(LightScissor(l, sx, sy));
            m_shadow.Set("u_pos", {float(l.x), float(l.y)});
            m_shadow.Set("u_z", {depth});
            m_shadow.Use(context);
            context.SetVertexBuffer(m_shadowVertices, 12, 0);
            // Three floats make a vertex, matching the stride of 12 bytes. The full shadow
            // geometry is drawn for every light; the scissor rectangle limits what it touches.
            context.Draw(uint32_t(g_scene.shadowVertices.size() / 3), 0);
            const float x1 = float(l.x - l.r), y1 = float(l.y - l.r), x2 = float(l.x + l.r), y2 = float(l.y + l.r);
            // Two triangles over the square of side 2r around the light, in room units. One buffer
            // serves all the lights and is rewritten before each draw.
            const float quad[18] = {x1, y1, 0, x2, y1, 0, x2, y2, 0, x1, y1, 0, x2, y2, 0, x1, y2, 0};
            context.UpdateSubresource(m_lightQuad, nullptr, quad);
            m_light.Set("u_pos", {float(l.x), float(l.y)});
            m_light.Set("u_z", {depth});
            m_light.Set("u_light_color", {l.colour[0], l.colour[1], l.colour[2]});
            m_light.Set("u_radius", {float(l.r)});
            m_light.Set("u_intensity", {float(l.intensity)});
            m_light.Set("u_falloff", {float(l.falloff)});
            m_light.Set("u_center_brightness", {float(l.centre)});
            m_light.Set("u_dir", {float(l.direction)});
            m_light.Set("u_fov", {float(l.fov)});
            // No cookie texture is bound in this pass, so the shader is told there is none.
            m_light.Set("u_has_cookie", {0});
            m_light.Use(context);
            context.SetVertexBuffer(m_lightQuad, 12, 0);
            context.Draw(6, 0);
            depth -= 1;
        }
        // The blur there and back, then the lighting multiplied over the scene.
        context.SetDepthStencilState(m_untested, 0);
        context.SetRasterizerState(m_whole);
        context.SetBlendState(m_opaque, nullptr);
        context.SetInputLayout(m_spriteLayout);
        // Across into the temporary surface, then down and back into the lighting surface. Ending
        // there matters, because the composite below samples m_lightingView.
        BlurPass(m_tempTarget, m_lightingView, 1, 0);
        BlurPass(m_lightingTarget, m_tempView, 0, 1);
        // Binding the scene also releases the lighting surface as a target, which it must be
        // before it can be sampled. No depth view is given: the only one is 540 x 360 and the
        // scene is 960 x 640.
        context.SetRenderTargets(1, &m_sceneTarget, {});
        context.SetViewport({0, 0, kViewW, kViewH, 0.0f, 1.0f});
        context.SetBlendState(m_multiply, nullptr);
        m_copy.Use(context);
        context.SetShaderResource(uint32_t(m_copy.info.samplers[0].slot), m_lightingView);
        context.SetSampler(uint32_t(m_copy.info.samplers[0].slot), m_sampler);
        context.SetVertexBuffer(m_overlay, sizeof(TexturedVertex), 0);
        context.Draw(6, 0);
        // Unbound so that the next Frame can make the lighting surface a target again; a texture
        // cannot be a shader input and a target at once.
        context.SetShaderResource(uint32_t(m_copy.info.samplers[0].slot), {});
    }

    // Copies the scene, or its top left pixel, to a staging texture and maps that. Mapping for
    // reading waits for the draws before it, as the read-back on the game's side does. The result
    // is empty if the copy or the map fails.
    std::vector<uint8_t> Read(bool whole)
    {
        GfxContext& context = GR_D3D_Device->ImmediateContext();
        const GfxTexture copy = whole ? m_frameCopy : m_pixelCopy;
        const uint32_t w = whole ? kViewW : 1, h = whole ? kViewH : 1;
        const GfxBox box{0, 0, w, h};
        GfxMapped mapped;
        std::vector<uint8_t> pixels;
        if (context.CopySubresourceRegion(copy, 0, 0, m_scene, 0, &box) != kGfxOk ||
            context.Map(copy, GfxMap::Read, &mapped) != kGfxOk)
            return pixels;
        pixels.resize(size_t(w) * h * 4);
        // Copied row by row because the mapped rows may be padded: rowPitch can exceed w * 4,
        // while the returned pixels are packed tight.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(pixels.data() + size_t(y) * w * 4, static_cast<uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch,
                        size_t(w) * 4);
        context.Unmap(copy);
        return pixels;
    }

private:
    // One pass along dx, dy from source into target, which must be different textures. The caller
    // sets the viewport, blend, depth, rasterizer, layout and topology beforehand.
    void BlurPass(GfxRenderTargetView target, GfxShaderResourceView source, float dx, float dy)
    {
        GfxContext& context = GR_D3D_Device->ImmediateContext();
        const float clear[4] = {0, 0, 0, 0};
        context.SetRenderTargets(1, &target, {});
        context.ClearRenderTargetView(target, clear);
        m_blur.Set("u_direction", {dx, dy});
        m_blur.Use(context);
        context.SetShaderResource(uint32_t(m_blur.info.samplers[0].slot), source);
        context.SetSampler(uint32_t(m_blur.info.samplers[0].slot), m_sampler);
        context.SetVertexBuffer(m_blurQuad, sizeof(TexturedVertex), 0);
        context.Draw(6, 0);
        // The second pass draws into the surface the first one read, so the source may not stay
        // bound.
        context.SetShaderResource(uint32_t(m_blur.info.samplers[0].slot), {});
    }

    Program m_shadow, m_light, m_blur, m_copy;
    GfxInputLayout m_positionLayout{}, m_spriteLayout{};
    GfxBuffer m_shadowVertices{}, m_lightQuad{}, m_blurQuad{}, m_overlay{};
    GfxTexture m_lighting{}, m_temp{}, m_scene{}, m_depthTexture{}, m_frameCopy{}, m_pixelCopy{};
    GfxShaderResourceView m_lightingView{}, m_tempView{};
    GfxRenderTargetView m_lightingTarget{}, m_tempTarget{}, m_sceneTarget{};
    GfxDepthStencilView m_depth{};
    GfxSamplerState m_sampler{};
    GfxBlendState m_opaque{}, m_add{}, m_multiply{};
    GfxDepthStencilState m_tested{}, m_untested{};
    GfxRasterizerState m_clipped{}, m_whole{};
};

// Both scenes whole: every channel within 2 of the other's (the shaders run the same, the blend orders match).
bool SameScenes()
{
    EngineFrame();
    std::vector<uint8_t> ours = EngineScene(true);
    std::vector<uint8_t> theirs;
    {
        // The inner scope ends the peer before the function returns, so its objects are gone and
        // the renderer's cached bindings are marked dirty before the game draws again.
        PeerSide peer;
        if (!peer.Start()) {
            std::fprintf(stderr, "bench_lighting: the graphics layer did not start: %s\n",
                         GR_D3D_Device->LastError().c_str());
            return false;
        }
        peer.Frame();
        theirs = peer.Read(true);
    }
    if (ours.size() != theirs.size() || ours.empty()) {
        std::fprintf(stderr, "bench_lighting: a scene could not be read\n");
        return false;
    }
    size_t different = 0, lit = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        different += std::abs(int(ours[i]) - int(theirs[i])) > 2;
        // Counts pixels by their first channel. If both sides came out black they would match
        // perfectly, so at least one lit pixel is required.
        lit += i % 4 == 0 && ours[i] > 64;
    }
    std::printf("scenes: %zu of %zu channels differ by more than 2; %zu pixels lit\n", different, ours.size(), lit);
    // Up to one channel in a thousand may differ, which for 2,457,600 channels means at most 2457.
    return different * 1000 <= ours.size() && lit > 0;
}

void BM_EngineLighting(benchmark::State& state)
{
    for (auto _ : state) {
        EngineFrame();
        benchmark::DoNotOptimize(EngineScene(false));
    }
}

void BM_GraphicsLayerLighting(benchmark::State& state)
{
    // Made outside the loop, so setup is not timed. It is destroyed when the function returns,
    // which hands the device back before a repetition of the other benchmark starts.
    PeerSide peer;
    if (!peer.Start()) {
        state.SkipWithError("the graphics layer did not start");
        return;
    }
    for (auto _ : state) {
        peer.Frame();
        benchmark::DoNotOptimize(peer.Read(false));
    }
}

// The settings here become part of the reported name, as in
// /min_time:1.000/process_time/real_time. main looks the results up by those full names, so a
// change here must be made there too.
BENCHMARK(BM_EngineLighting)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_GraphicsLayerLighting)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

// Starts the game, enters the room, builds the scene and checks that both sides draw the same
// before anything is timed. Any failure on the way returns 1, so no ratio is printed for scenes
// that do not match.
int main(int argc, char** argv)
{
    if (!Bench_InitComparing(argc, argv))
        return 1;
    auto engine = std::make_unique<EngineHarness>(LinkCompiledGame);
    std::ifstream in(TOVRICK_GAME_DATA_FILE, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    if (!engine->Start(file)) {
        std::fprintf(stderr, "bench_lighting: the game did not start:\n%s\n", engine->Log().c_str());
        return 1;
    }
    // Set before the frames are stepped, so the room change happens within them and BuildScene
    // finds the room running.
    g_RunState.nextRoom = kRoom;
    EngineHarness::StepFrames(2);
    if (!BuildScene()) {
        std::fprintf(stderr, "bench_lighting: the scene was not built\n");
        return 1;
    }
    if (!SameScenes()) {
        std::fprintf(stderr, "bench_lighting: the two scenes differ\n");
        return 1;
    }
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The peers live inside the benchmark functions and are gone by now; their destructor needs
    // the device, so the engine must outlive them.
    engine.reset();
    // The first name is the numerator and the second the denominator, so a ratio above 1 means the
    // game's pass takes longer than the bare draws.
    reporter.PrintRatios({{"lighting: 16 lights, 40 walls, 60 x 40 wall tiles, 1080 x 720 at 0.5 / the graphics layer",
                           "BM_EngineLighting/min_time:1.000/process_time/real_time",
                           "BM_GraphicsLayerLighting/min_time:1.000/process_time/real_time"}});
    benchmark::Shutdown();
    return 0;
}
