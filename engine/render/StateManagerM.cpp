/*
 * Keeps render states, sampler states, lights, ambient colour and matrices as plain CPU values and
 * turns them into device state objects and constant buffers on demand. Setters store a value and
 * set dirty bits; GR_D3D_FlushStateObjects later rebuilds and binds what the bits name, so many
 * changes between two draws cost one rebuild. Matrix changes also flush the pending batch first,
 * since its draws belong to the old matrices. World-view products and the frustum are derived
 * lazily from the same matrices, the frustum serving the sphere visibility tests. Releasing the
 * objects leaves the CPU values alone and marks everything dirty, which is how the state comes
 * back on a new device.
 */
#include "render/StateManagerM.h"

#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <cstring>

namespace {

const GR_ViewProjection& GR_GetViewProjection();

// Filled by position, so the entries must follow the member order of GR_BackendValues; a member
// added or moved there shifts the values here.
constexpr GR_BackendValues kInitialValues = {
    5, 6, 5, 6, 0, 0, 15, 1, 0, 4, 0, 1, 2, 3,
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {}, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, {},
    {1, 1, 1, 1, 1, 1, 1, 1},
    0, 0, 0, 0xFFFFFFFF, 0.0f, 1.0f, 0, 0, -1, -1, 8, 1, 1, 1,
};

struct LightSlot {
    float posdir[3];
    float range;
    float colour[4];
};

// Mirrors the shader's layout byte for byte: 16 for the ambient colour, then two arrays of eight
// 32-byte slots, 16 + 256 + 256 = 528.
struct LightingBlock {
    float ambient[4];
    LightSlot directional[8];
    LightSlot point[8];
};
static_assert(sizeof(LightingBlock) == 528);

struct VertexMaterialBlock {
    uint32_t lightingEnable, fogEnable;
    float fogStart, rcpFogRange;
};

// Two 16-byte registers: the fog flag shares the first with the three colour floats, and the
// padding fills up the second.
struct PixelMaterialBlock {
    uint32_t fogEnable;
    float fogColour[3];
    uint32_t alphaTestEnable;
    float alphaRef;
    float pad[2];
};
static_assert(sizeof(PixelMaterialBlock) == 32);

// The device objects and constant buffers (the StateManager record).
struct StateObjects {
    // Starts with all bits set, so the first flush makes every object and uploads every buffer.
    uint32_t dirty = ~0u;
    GfxBlendState blend;
    GfxBlendDesc blendDesc;
    bool standardBlend = false;  // blend is the standard alpha blend (GR_D3D_SetOpaqueDraws)
    GfxBlendState opaqueBlend;   // blendDesc with blending off, made when first wanted
    bool opaqueApplied = false;  // the context holds opaqueBlend
    GfxRasterizerState rasterizer;
    GfxDepthStencilState depthStencil;
    GfxSamplerState samplers[8];
    GfxBuffer buffers[4]; // vertex 0, 1, 2 and the pixel material
};

struct TransformBlock {
    Matrix4 matrices[5]; // view, projection, world, world-view, world-view-projection
    bool cameraChanged = true;
    GR_ViewProjection viewProjection;
    bool worldInVertices = false; // the device's world matrix is the identity (GR_D3D_SetWorldInVertices)
    bool productsStale = false;   // world-view and world-view-projection are made when next read
};

GR_BackendValues g_values = kInitialValues;
// One slot, not a stack: a second save overwrites the first, and a restore before any save brings
// back the initial values.
GR_BackendValues g_saved = kInitialValues;
StateObjects g_objects;
GR_BackendLight g_lights[8];
uint32_t g_ambient = 0xFF000000;
TransformBlock g_transform = {
    {Matrix_Identity(), Matrix_Identity(), Matrix_Identity(), Matrix_Identity(), Matrix_Identity()},
    true,
    {Matrix_Identity(), {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}}},
};

// Bytes per buffer, in the order of StateObjects::buffers; 192 is three matrices of 64 bytes. The
// size must equal that of the block passed to UploadBuffer, which copies without being told a
// length.
constexpr uint32_t kSizes[4] = {192, 16, 528, 32};
constexpr uint32_t kSlots[4] = {0, 1, 2, kPixelMaterialSlot};
constexpr uint32_t kBufferBits[4] = {kDirtyVertexMatrices, kDirtyVertexMaterial, kDirtyLights, kDirtyPixelMaterial};

// --- Engine numbers to the device's

GfxBlend BlendFactor(int32_t value)
{
    // Engine factors share the device's numbering where they pass. The rest, such as 1, 12, 13 or
    // anything out of range, become Zero.
    bool passes = (value >= 2 && value <= 11) || value == 14 || value == 15;
    return passes ? GfxBlend(value) : GfxBlend::Zero;
}

// Alpha factors take the alpha counterpart of a colour factor.
GfxBlend AlphaFactor(int32_t value)
{
    // Indexed by engine factor: 3 becomes 5, 4 becomes 6, 9 becomes 7 and 10 becomes 8, while 0,
    // 12, 13 and values outside the table become 1.
    constexpr int32_t kAlphaOf[16] = {1, 1, 2, 5, 6, 5, 6, 7, 8, 7, 8, 11, 1, 1, 14, 15};
    return GfxBlend(value >= 0 && value < 16 ? kAlphaOf[value] : 1);
}

GfxBlendOp BlendOp(int32_t value)
{
    // A table rather than a cast, because the engine's order is its own: 1 is the reversed
    // subtraction and 2 the plain one. Unknown values add.
    constexpr GfxBlendOp kOps[5] = {GfxBlendOp::Add, GfxBlendOp::RevSubtract, GfxBlendOp::Subtract, GfxBlendOp::Min,
                                    GfxBlendOp::Max};
    return value >= 0 && value < 5 ? kOps[value] : GfxBlendOp::Add;
}

GfxComparison Comparison(int32_t value)
{
    // Both 0 and anything above 7 mean Always, so a bad value lets pixels through rather than
    // hiding them.
    return value >= 1 && value <= 7 ? GfxComparison(value) : GfxComparison::Always;
}

GfxStencilOp StencilOp(int32_t value)
{
    return value >= 2 && value <= 8 ? GfxStencilOp(value) : GfxStencilOp::Keep;
}

GfxCull CullMode(int32_t value)
{
    return value == 1 ? GfxCull::Front : value == 2 ? GfxCull::Back : GfxCull::None;
}

GfxFill FillMode(int32_t value)
{
    return value == 1 || value == 2 ? GfxFill::Wireframe : GfxFill::Solid;
}

// --- Render kinds to backend values: where each kind is stored and which objects it dirties.

enum class Store : uint8_t { None, Int, Byte, Bool };

// Int rows copy four bytes to the offset, Byte and Bool rows write one, and None marks a kind that
// is ignored. The store must match the width of the field, or neighbouring values are overwritten.
struct KindRow {
    Store store;
    size_t offset;
    uint32_t dirty;
};

#define ROW(store, field, dirty) {Store::store, offsetof(GR_BackendValues, field), dirty}
// A row's position is its kind number, so rows cannot be inserted or dropped without shifting the
// kinds after them. An empty row keeps the place of a kind without a backend value.
const KindRow kKinds[kRenderStateCount] = {
    {},                                                      // 0
    ROW(Bool, zEnable, kDirtyDepthStencil),                  // 1
    ROW(Int, fillMode, kDirtyRasterizer),                    // 2
    {},                                                      // 3
    ROW(Bool, zWriteEnable, kDirtyDepthStencil),             // 4
    ROW(Bool, alphaTestEnable, kDirtyPixelMaterial),         // 5
    ROW(Int, srcBlend, kDirtyBlend),                         // 6
    ROW(Int, destBlend, kDirtyBlend),                        // 7
    ROW(Int, cullMode, kDirtyRasterizer),                    // 8
    ROW(Int, zFunc, kDirtyDepthStencil),                     // 9
    ROW(Int, alphaRef, kDirtyPixelMaterial),                 // 10
    {},                                                      // 11
    ROW(Bool, blendEnable, kDirtyBlend),                     // 12
    ROW(Int, fogEnable, kDirtyPixelMaterial | kDirtyVertexMaterial), // 13: stored as 0 or 1
    {},                                                      // 14
    ROW(Int, fogColour, kDirtyPixelMaterial),                // 15
    {},                                                      // 16
    ROW(Int, fogStart, kDirtyVertexMaterial),                // 17: float bits
    ROW(Int, fogEnd, kDirtyVertexMaterial),                  // 18: float bits
    {}, {},                                                  // 19, 20
    ROW(Bool, lightingEnable, kDirtyVertexMaterial),         // 21
    {}, {},                                                  // 22, 23
    ROW(Int, colourWriteMask, kDirtyBlend),                  // 24
    ROW(Int, stencilEnable, kDirtyDepthStencil),             // 25: stored as 0 or 1
    ROW(Int, stencilFail, kDirtyDepthStencil),               // 26
    ROW(Int, stencilZFail, kDirtyDepthStencil),              // 27
    ROW(Int, stencilPass, kDirtyDepthStencil),               // 28
    ROW(Int, stencilFunc, kDirtyDepthStencil),               // 29
    ROW(Int, stencilRef, kDirtyDepthStencil),                // 30
    ROW(Int, stencilReadMask, kDirtyDepthStencil),           // 31
    ROW(Int, stencilWriteMask, kDirtyDepthStencil),          // 32
    {},                                                      // 33
    ROW(Int, srcBlendAlpha, kDirtyBlend),                    // 34
    ROW(Int, destBlendAlpha, kDirtyBlend),                   // 35
    ROW(Int, blendOp, kDirtyBlend),                          // 36
    ROW(Int, blendOpAlpha, kDirtyBlend),                     // 37
};
#undef ROW

// The bool kinds of the Part: 1, 4, 5, 12, 13, 21, 25 store value != 0.
bool IsBoolKind(uint32_t kind)
{
    // Kinds 13 and 25 sit in four-byte fields, so the row's store type alone cannot tell which
    // values need reducing to 0 or 1.
    return kind == 1 || kind == 4 || kind == 5 || kind == 12 || kind == 13 || kind == 21 || kind == 25;
}

// --- Making the objects

void UploadBuffer(int index, const void* data)
{
    // Buffers are made on first use and kept until the state objects are released; later uploads
    // replace the whole contents and bind the buffer to its slot again.
    GfxBuffer& buffer = g_objects.buffers[index];
    if (!buffer) {
        GfxResult result = GR_D3D_Device->CreateBuffer({kSizes[index], GfxUsage::Default, kGfxBindConstantBuffer, 0},
                                                       nullptr, &buffer);
        GR_CHECK(result, "GR_D3D_Device->CreateBuffer");
        if (!buffer)
            return;
    }
    GR_D3D_Context->UpdateSubresource(buffer, nullptr, data);
    GR_D3D_Context->SetConstantBuffer(kSlots[index], buffer);
}

// World-view and world-view-projection after a change of their factors: made when read rather than at every
// change, as a sprite placed by its own world matrix changes it twice and reads neither.
void EnsureProducts()
{
    if (!g_transform.productsStale)
        return;
    Matrix4* m = g_transform.matrices;
    // Points are row vectors, so the factors run world, view, projection from left to right. The
    // second product reads the first and must come after it.
    Matrix_Multiply(&m[3], m[kMatrixWorld], m[kMatrixView]);
    Matrix_Multiply(&m[4], m[3], m[kMatrixProjection]);
    g_transform.productsStale = false;
}

void UploadMatrices()
{
    Matrix4 block[3];
    // With the vertices already in world space the world factor drops out: world-view is the view
    // itself, and the full product is the cached view-projection. The stored world matrix is not
    // touched, and stale products stay stale.
    if (g_transform.worldInVertices) {
        block[0] = Matrix_Identity();
        block[1] = g_transform.matrices[kMatrixView];
        block[2] = GR_GetViewProjection().viewProjection;
        UploadBuffer(0, block);
        return;
    }
    EnsureProducts();
    block[0] = g_transform.matrices[kMatrixWorld];
    block[1] = g_transform.matrices[3];
    block[2] = g_transform.matrices[4];
    UploadBuffer(0, block);
}

void UploadVertexMaterial()
{
    // The reciprocal spares the shader a division: fog from 100 to 300 gives 1 / 200 = 0.005. When
    // the end is not beyond the start, 1 is sent instead, which avoids dividing by zero.
    float range = g_values.fogEnd - g_values.fogStart;
    VertexMaterialBlock block{g_values.lightingEnable, uint32_t(g_values.fogEnable), g_values.fogStart,
                              range > 0.0f ? 1.0f / range : 1.0f};
    UploadBuffer(1, &block);
}

void WriteLight(LightSlot* slot, const GR_BackendLight* light)
{
    // A missing light still gets a unit direction and a range of 1, but its colour is zero.
    if (!light) {
        *slot = {{0.0f, 1.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
        return;
    }
    *slot = {{light->posdir[0], light->posdir[1], light->posdir[2]},
             light->range,
             {light->colour[0], light->colour[1], light->colour[2], light->colour[3]}};
}

void UploadLights()
{
    LightingBlock block{};
    // Colours carry red in the lowest byte: 0x00804020 gives 32, 64 and 128 over 255, about 0.125,
    // 0.251 and 0.502. The top byte is not read; alpha is sent as 1.
    block.ambient[0] = float(g_ambient & 0xFF) / 255.0f;
    block.ambient[1] = float((g_ambient >> 8) & 0xFF) / 255.0f;
    block.ambient[2] = float((g_ambient >> 16) & 0xFF) / 255.0f;
    block.ambient[3] = 1.0f;
    for (int i = 0; i < 8; ++i) {
        const GR_BackendLight& light = g_lights[i];
        // Light i keeps index i in both arrays and is not packed down. An enabled light of type 0
        // fills directional[i] while point[i] gets the empty light; a disabled one leaves both
        // empty.
        WriteLight(&block.directional[i], light.enabled && light.type == 0 ? &light : nullptr);
        WriteLight(&block.point[i], light.enabled && light.type == 1 ? &light : nullptr);
    }
    UploadBuffer(2, &block);
}

void UploadPixelMaterial()
{
    // Same byte order as the ambient colour. The alpha reference is scaled from 0..255 to 0..1 as
    // well, so 128 arrives as about 0.502.
    uint32_t fog = g_values.fogColour;
    PixelMaterialBlock block{uint32_t(g_values.fogEnable),
                             {float(fog & 0xFF) / 255.0f, float((fog >> 8) & 0xFF) / 255.0f,
                              float((fog >> 16) & 0xFF) / 255.0f},
                             g_values.alphaTestEnable,
                             float(g_values.alphaRef) / 255.0f,
                             {0.0f, 0.0f}};
    UploadBuffer(3, &block);
}

bool IsStandardBlend(const GfxBlendDesc& desc)
{
    // The write mask is left out of the comparison on purpose of use: the opaque variant copies
    // it, so it cannot make the two states differ.
    return desc.enable && desc.src == GfxBlend::SrcAlpha && desc.dest == GfxBlend::InvSrcAlpha &&
           desc.op == GfxBlendOp::Add && desc.srcAlpha == GfxBlend::SrcAlpha &&
           desc.destAlpha == GfxBlend::InvSrcAlpha && desc.opAlpha == GfxBlendOp::Add;
}

void MakeBlendState()
{
    // The opaque variant is derived from the blend description, so it goes together with the blend
    // state; keeping it would leave one with an outdated write mask. The flag is cleared because
    // the new blend state is what gets bound below.
    GR_D3D_Device->Release(g_objects.blend);
    GR_D3D_Device->Release(g_objects.opaqueBlend);
    g_objects.blend = g_objects.opaqueBlend = {};
    g_objects.opaqueApplied = false;
    GfxBlendDesc desc;
    desc.enable = g_values.blendEnable != 0;
    desc.src = BlendFactor(g_values.srcBlend);
    desc.dest = BlendFactor(g_values.destBlend);
    desc.op = BlendOp(g_values.blendOp);
    desc.srcAlpha = AlphaFactor(g_values.srcBlendAlpha);
    desc.destAlpha = AlphaFactor(g_values.destBlendAlpha);
    desc.opAlpha = BlendOp(g_values.blendOpAlpha);
    desc.writeMask = uint8_t(g_values.colourWriteMask & 15);
    GR_CHECK(GR_D3D_Device->CreateBlendState(desc, &g_objects.blend), "GR_D3D_Device->CreateBlendState");
    g_objects.blendDesc = desc;
    g_objects.standardBlend = IsStandardBlend(desc);
    const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GR_D3D_Context->SetBlendState(g_objects.blend, factor);
}

void MakeDepthStencilState()
{
    GR_D3D_Device->Release(g_objects.depthStencil);
    g_objects.depthStencil = {};
    GfxDepthStencilDesc desc;
    desc.depthEnable = g_values.zEnable != 0;
    desc.depthWrite = g_values.zWriteEnable != 0;
    desc.depthFunc = Comparison(g_values.zFunc);
    desc.stencilEnable = g_values.stencilEnable != 0;
    desc.stencilReadMask = uint8_t(g_values.stencilReadMask);
    desc.stencilWriteMask = uint8_t(g_values.stencilWriteMask);
    desc.front = {StencilOp(g_values.stencilFail), StencilOp(g_values.stencilZFail), StencilOp(g_values.stencilPass),
                  Comparison(g_values.stencilFunc)};
    // Both faces share one set of stencil operations; the engine's values have no separate set for
    // back faces.
    desc.back = desc.front;
    GR_CHECK(GR_D3D_Device->CreateDepthStencilState(desc, &g_objects.depthStencil),
             "GR_D3D_Device->CreateDepthStencilState");
    // The reference value is an argument of the binding, not part of the object. A change of it
    // still marks this state dirty, because this call is what carries it to the device.
    GR_D3D_Context->SetDepthStencilState(g_objects.depthStencil, uint32_t(g_values.stencilRef));
}

void MakeRasterizerState()
{
    GR_D3D_Device->Release(g_objects.rasterizer);
    g_objects.rasterizer = {};
    GfxRasterizerDesc desc;
    desc.fill = FillMode(g_values.fillMode);
    desc.cull = CullMode(g_values.cullMode);
    desc.frontCounterClockwise = false;
    desc.depthClipEnable = true;
    // Scissoring is on in every rasterizer state made here, so each draw is cut to the scissor
    // rectangle set on the context at that time.
    desc.scissorEnable = true;
    GR_CHECK(GR_D3D_Device->CreateRasterizerState(desc, &g_objects.rasterizer), "GR_D3D_Device->CreateRasterizerState");
    GR_D3D_Context->SetRasterizerState(g_objects.rasterizer);
}

void MakeSampler(uint32_t stage)
{
    GR_D3D_Device->Release(g_objects.samplers[stage]);
    g_objects.samplers[stage] = {};
    GfxSamplerDesc desc;
    // The mip filter decides first: 2 selects anisotropic filtering and the other two filters are
    // ignored. Otherwise each filter equal to 1 adds its linear flag, so mag 1, min 1, mip 0 is
    // linear within a level and takes the nearest level.
    if (g_values.mipFilter[stage] == 2) {
        desc.filter = kGfxFilterAnisotropic;
    } else {
        desc.filter = (g_values.mipFilter[stage] == 1 ? kGfxFilterMipLinear : 0u) +
                      (g_values.magFilter[stage] == 1 ? kGfxFilterMagLinear : 0u) +
                      (g_values.minFilter[stage] == 1 ? kGfxFilterMinLinear : 0u);
    }
    desc.addressU = g_values.addressU[stage] == 0 ? GfxAddress::Wrap : GfxAddress::Clamp;
    desc.addressV = g_values.addressV[stage] == 0 ? GfxAddress::Wrap : GfxAddress::Clamp;
    desc.addressW = GfxAddress::Clamp;
    desc.mipLODBias = g_values.mipBias[stage];
    desc.maxAnisotropy = uint32_t(g_values.maxAniso[stage] < 1 ? 1 : g_values.maxAniso[stage]);
    desc.minLOD = g_values.minLOD[stage];
    // Feature levels up to 9.3 take no upper limit on the mip level, so the stored maximum is
    // replaced by FLT_MAX there.
    bool level9 = uint32_t(g_Display.featureLevel) <= uint32_t(GfxFeatureLevel::Level9_3);
    desc.maxLOD = level9 ? FLT_MAX : g_values.maxLOD[stage];
    // Sampler failures are reported without a call text, line or file.
    GR_D3D_CheckHResult(GR_D3D_Device->CreateSamplerState(desc, &g_objects.samplers[stage]), "", "", 0);
}

void MakeSamplers()
{
    uint32_t count = 0;
    for (uint32_t stage = 0; stage < 8; ++stage) {
        uint32_t bit = kDirtySampler0 << stage;
        if (g_objects.dirty & bit) {
            MakeSampler(stage);
            g_objects.dirty &= ~bit;
            // Ends as the highest remade stage plus one, and all stages below it are bound again.
            // With stages 0 and 3 dirty it is 4, so 1 and 2 are bound once more with the samplers
            // they had.
            count = stage + 1;
        }
    }
    for (uint32_t stage = 0; stage < count; ++stage)
        GR_D3D_Context->SetSampler(stage, g_objects.samplers[stage]);
}

void NormalisePlane(float* plane)
{
    // Scaling all four numbers by the normal's length makes the plane equation give a distance,
    // which can be compared with a radius: (0, 0, 2, 4) becomes (0, 0, 1, 2). A zero normal yields
    // numbers that are not finite, which FindBox checks for.
    float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    float scale = 1.0f / length;
    for (int i = 0; i < 4; ++i)
        plane[i] *= scale;
}

bool SphereInView(float x, float y, float z, float radius)
{
    // Only a sphere wholly behind one plane is rejected. Under the plane (0, 0, 1, 2), z = -5 with
    // radius 1 gives -3, below -1, so it is out. A sphere beyond a corner can still pass, which
    // costs a draw but hides nothing.
    for (const float* plane : GR_GetViewProjection().planes) {
        if (plane[0] * x + plane[1] * y + plane[2] * z + plane[3] < -radius)
            return false;
    }
    return true;
}

} // namespace

// Stores the value by the kind's table row and marks the objects that depend on it; the device
// sees nothing before the next flush. Equal values are not filtered out here, so repeating one
// still causes a rebuild.
void GR_D3D_SetRenderState(uint32_t kind, uint32_t value)
{
    if (kind >= kRenderStateCount || kKinds[kind].store == Store::None)
        return;
    const KindRow& row = kKinds[kind];
    auto* base = reinterpret_cast<uint8_t*>(&g_values);
    // Reducing to 0 or 1 has to come before the narrowing to a byte below: 256 means on, but its
    // low byte is 0.
    uint32_t stored = IsBoolKind(kind) ? uint32_t(value != 0) : value;
    if (row.store == Store::Int)
        std::memcpy(base + row.offset, &stored, sizeof stored);
    else
        base[row.offset] = uint8_t(stored);
    g_objects.dirty |= row.dirty;
}

void GR_D3D_SetSamplerState(uint32_t stage, uint32_t kind, uint32_t value)
{
    // Kinds 0 to 4 are integers, 5 to 7 floats passed as raw bits, and 8 the anisotropy. The two
    // arrays below are in kind order, so their entries cannot be reordered freely.
    if (stage >= 8 || kind > 8)
        return;
    float asFloat = std::bit_cast<float>(value);
    int32_t* ints[5] = {g_values.magFilter, g_values.minFilter, g_values.addressU, g_values.addressV,
                        g_values.mipFilter};
    float* floats[3] = {g_values.minLOD, g_values.maxLOD, g_values.mipBias};
    if (kind < 5)
        ints[kind][stage] = int32_t(value);
    else if (kind < 8)
        floats[kind - 5][stage] = asFloat;
    else
        g_values.maxAniso[stage] = int32_t(value);
    // A stage without a texture only records the value. Its sampler is remade once something else
    // sets the stage's dirty bit.
    if (GR_D3D_StageHasTexture(stage))
        g_objects.dirty |= kDirtySampler0 << stage;
}

const GR_BackendValues& GR_D3D_GetBackendValues()
{
    return g_values;
}

// Resets only the values listed; the depth comparison, stencil, fog and alpha test keep theirs.
// The mask sets bits 1 to 13 and leaves the other bits as they were.
void GR_D3D_ResetRenderStates()
{
    g_values.srcBlend = g_values.srcBlendAlpha = 2;
    g_values.destBlend = g_values.destBlendAlpha = 1;
    g_values.cullMode = 0;
    g_values.lightingEnable = 1;
    g_values.blendEnable = 0;
    g_values.zEnable = 1;
    g_values.fillMode = 3;
    g_objects.dirty |= 0x3FFE;
}

// Covers render and sampler values only; lights, ambient colour and matrices are not part of the
// saved copy.
void GR_D3D_SaveRenderStates()
{
    g_saved = g_values;
}

void GR_D3D_RestoreRenderStates()
{
    g_values = g_saved;
    g_objects.dirty |= 0x3FFE;
}

// With upload false only the state objects are made, and the constant buffers' bits stay set for a
// later flush that uploads. Without a device nothing is cleared, so pending changes wait for one.
void GR_D3D_FlushStateObjects(bool upload)
{
    if (g_objects.dirty == 0 || !GR_D3D_Device)
        return;
    if (upload) {
        const uint32_t dirty = g_objects.dirty;
        if (dirty & kDirtyVertexMatrices)
            UploadMatrices();
        if (dirty & kDirtyVertexMaterial)
            UploadVertexMaterial();
        if (dirty & kDirtyLights)
            UploadLights();
        if (dirty & kDirtyPixelMaterial)
            UploadPixelMaterial();
    }
    if (g_objects.dirty & kDirtyBlend)
        MakeBlendState();
    if (g_objects.dirty & kDirtyDepthStencil)
        MakeDepthStencilState();
    if (g_objects.dirty & kDirtyRasterizer)
        MakeRasterizerState();
    if (g_objects.dirty & kDirtySamplers)
        MakeSamplers();
    // An uploading flush also drops the bits from ~0u that belong to no object, so the early
    // return can take effect next time. MakeSamplers has cleared the sampler bits it handled
    // itself.
    g_objects.dirty &= upload ? kDirtySamplers : kDirtyConstantBuffers;
}

// Turns blending off for draws whose source alpha is 1 throughout. Under the standard blend such a
// pixel is source * 1 + destination * 0, so the result is the same without reading the target.
// Call it after the flush: it judges the blend state last made, and making a new one undoes the
// switch.
void GR_D3D_SetOpaqueDraws(bool opaque)
{
    const bool wanted = opaque && g_objects.standardBlend && g_objects.blend;
    if (wanted == g_objects.opaqueApplied || !GR_D3D_Device)
        return;
    if (wanted && !g_objects.opaqueBlend) {
        GfxBlendDesc desc = g_objects.blendDesc;
        desc.enable = false;
        GR_CHECK(GR_D3D_Device->CreateBlendState(desc, &g_objects.opaqueBlend), "GR_D3D_Device->CreateBlendState");
        // Without the opaque state the blended one stays bound, which draws the same picture.
        if (!g_objects.opaqueBlend)
            return;
    }
    const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GR_D3D_Context->SetBlendState(wanted ? g_objects.opaqueBlend : g_objects.blend, factor);
    g_objects.opaqueApplied = wanted;
}

void GR_D3D_ReleaseStateObjects()
{
    if (GR_D3D_Device) {
        GR_D3D_Device->Release(g_objects.opaqueBlend);
        GR_D3D_Device->Release(g_objects.blend);
        GR_D3D_Device->Release(g_objects.rasterizer);
        GR_D3D_Device->Release(g_objects.depthStencil);
        for (GfxSamplerState sampler : g_objects.samplers)
            GR_D3D_Device->Release(sampler);
        for (GfxBuffer buffer : g_objects.buffers)
            GR_D3D_Device->Release(buffer);
    }
    // The fresh record has null handles and every dirty bit set, so the first flush on a new
    // device builds everything from the values kept in g_values, g_lights and g_transform.
    g_objects = StateObjects{};
}

bool GR_D3D_WritesPlainly()
{
    // Answers from the stored values, flushed or not. Culling, the fill mode and the colour write
    // mask are not considered.
    const GR_BackendValues& v = g_values;
    return !v.blendEnable && !v.alphaTestEnable && !v.fogEnable && !v.zEnable && !v.stencilEnable;
}

void GR_D3D_SetWorldInVertices(bool on)
{
    if (g_transform.worldInVertices == on)
        return;
    g_transform.worldInVertices = on;
    g_objects.dirty |= kDirtyVertexMatrices;
}

void GR_D3D_MarkAllDirty()
{
    g_objects.dirty = ~0u;
}

void GR_D3D_MarkDirty(uint32_t bits)
{
    g_objects.dirty |= bits;
}

void GR_D3D_SetLight(uint32_t index, const GR_BackendLight& light)
{
    if (index >= 8)
        return;
    g_lights[index] = light;
    g_objects.dirty |= kDirtyLights;
}

const GR_BackendLight& GR_D3D_GetLight(uint32_t index)
{
    // An index out of range yields light 0, so the reference is valid for any argument; setting
    // such an index is ignored instead.
    return g_lights[index < 8 ? index : 0];
}

void GR_D3D_SetAmbient(uint32_t colour)
{
    g_ambient = colour;
    g_objects.dirty |= kDirtyLights;
}

void GR_SetBlendMode(int32_t mode)
{
    // Source and destination factors by mode, with any mode outside 1 to 3 treated as 0. Mode 3
    // sends 1 and 4 for colour and alpha alike; AlphaFactor then turns the alpha's 4 into 6.
    // Whether blending is enabled is left alone.
    constexpr uint32_t kPairs[4][2] = {{5, 6}, {5, 2}, {5, 4}, {1, 4}};
    const uint32_t* pair = kPairs[mode >= 1 && mode <= 3 ? mode : 0];
    RenderStateManager::SetRenderState(kRS_SrcBlend, pair[0]);
    RenderStateManager::SetRenderState(kRS_SrcBlendAlpha, pair[0]);
    RenderStateManager::SetRenderState(kRS_DestBlend, pair[1]);
    RenderStateManager::SetRenderState(kRS_DestBlendAlpha, pair[1]);
}

void GR_SetLightingEnable(uint32_t value)
{
    // Only the low byte counts: 256 switches lighting off.
    RenderStateManager::SetRenderState(kRS_Lighting, value & 0xFF);
}

void GR_Texture_SetInterpolation(bool on)
{
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
        RenderStateManager::SetSamplerState(stage, kSS_MagFilter, on ? 1 : 0);
        RenderStateManager::SetSamplerState(stage, kSS_MinFilter, on ? 1 : 0);
    }
}

void GR_Matrix_Set(int32_t index, const Matrix4& matrix)
{
    if (!GR_D3D_Device || index < 0 || index > 2)
        return;
    // Flushing must precede the store, or queued draws would go out under the new matrix. A world
    // change may keep the batch if the batch agrees after seeing the old and new matrix; view and
    // projection changes flush in every case.
    if (index != kMatrixWorld || !GR_Batch_KeepThroughWorldChange(g_transform.matrices[kMatrixWorld], matrix))
        GR_Batch_Flush();
    g_transform.matrices[index] = matrix;
    g_transform.productsStale = true;
    g_objects.dirty |= kDirtyVertexMatrices;
    // The frustum depends on view and projection alone, so a world change spares it the
    // recomputation.
    if (index != kMatrixWorld)
        g_transform.cameraChanged = true;
    Shader_MatricesChanged();
}

// Changes up to three matrices for one batch flush; a null pointer keeps the matrix it stands for.
// Unlike GR_Matrix_Set it does not ask the batch whether a world change can be kept.
void GR_Matrix_SetAll(const Matrix4* world, const Matrix4* view, const Matrix4* projection)
{
    if (!GR_D3D_Device)
        return;
    GR_Batch_Flush();
    Matrix4* m = g_transform.matrices;
    if (world)
        m[kMatrixWorld] = *world;
    if (view)
        m[kMatrixView] = *view;
    if (projection)
        m[kMatrixProjection] = *projection;
    if (view || projection)
        g_transform.cameraChanged = true;
    g_transform.productsStale = true;
    g_objects.dirty |= kDirtyVertexMatrices;
    Shader_MatricesChanged();
}

// An index outside 0 to 4 leaves the output as it was.
void GR_Matrix_Get(int32_t index, Matrix4* out)
{
    if (const Matrix4* matrix = GR_Matrix_Ptr(index))
        *out = *matrix;
}

const Matrix4* GR_Matrix_Ptr(int32_t index)
{
    // Indices 3 and 4 are the derived products, brought up to date here. The pointer leads to live
    // storage, so after a matrix change a kept pointer to a product shows old numbers until this
    // is called again.
    if (index >= 3)
        EnsureProducts();
    return index >= 0 && index < 5 ? &g_transform.matrices[index] : nullptr;
}

namespace {

// The side plane's bound on the one axis it reads (-1 where it reads more, or none, or is not a finite plane).
int SideAxis(const float* plane)
{
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(plane[i]))
            return -1;
    }
    // The equality catches both bad cases at once, neither x nor y used and both used. A side
    // plane that leans with depth, as under a perspective projection, is refused for its z part.
    if (plane[2] != 0 || (plane[0] != 0) == (plane[1] != 0))
        return -1;
    return plane[0] != 0 ? 0 : 1;
}

// Reduces the frustum to a plain x and y range when the view looks straight along z without
// perspective. The bounds mean something only when box is true, as an early return leaves them
// half filled.
void FindBox(GR_ViewProjection& record)
{
    record.box = false;
    for (int i = 0; i < 2; ++i) {
        record.low[i] = -std::numeric_limits<float>::infinity();
        record.high[i] = std::numeric_limits<float>::infinity();
    }
    for (int side = 0; side < 4; ++side) {
        const float* plane = record.planes[side];
        const int axis = SideAxis(plane);
        if (axis < 0)
            return;
        // plane[axis] * v + plane[3] >= 0 on the inside.
        const float bound = -plane[3] / plane[axis];
        // The sign tells which end the plane limits. (1, 0, 0, -100) gives a low x of 100, and
        // (-1, 0, 0, 740) gives -740 / -1, a high x of 740, so the range is 640 wide.
        if (plane[axis] > 0)
            record.low[axis] = std::max(record.low[axis], bound);
        else
            record.high[axis] = std::min(record.high[axis], bound);
    }
    for (int depth = 4; depth < 6; ++depth) {
        const float* plane = record.planes[depth];
        // The depth planes may depend on z alone; otherwise they would cut the x and y range too.
        if (plane[0] != 0 || plane[1] != 0 || !std::isfinite(plane[2]) || !std::isfinite(plane[3]))
            return;
    }
    record.box = true;
}

// The view x projection product and its six normalised frustum planes, recomputed when view or projection changed.
const GR_ViewProjection& GR_GetViewProjection()
{
    GR_ViewProjection& record = g_transform.viewProjection;
    if (!g_transform.cameraChanged)
        return record;
    Matrix_Multiply(&record.viewProjection, g_transform.matrices[kMatrixView],
                    g_transform.matrices[kMatrixProjection]);
    const float* m = record.viewProjection.m;
    // Clip coordinates are a point times the matrix columns, so adding or subtracting columns
    // gives the planes: w + x, w - x, w - y and w + y for the sides, then z and w - z, as depth
    // runs from 0 to w.
    auto column = [m](int c, int row) { return m[row * 4 + c]; };
    for (int i = 0; i < 4; ++i) {
        float c0 = column(0, i), c1 = column(1, i), c2 = column(2, i), c3 = column(3, i);
        record.planes[0][i] = c3 + c0;
        record.planes[1][i] = c3 - c0;
        record.planes[2][i] = c3 - c1;
        record.planes[3][i] = c3 + c1;
        record.planes[4][i] = c2;
        record.planes[5][i] = c3 - c2;
    }
    for (float* plane : record.planes)
        NormalisePlane(plane);
    // Runs on the normalised planes, where a degenerate plane already shows as not finite.
    FindBox(record);
    g_transform.cameraChanged = false;
    return record;
}

} // namespace

bool GR_IsSphereVisibleUnder(float x, float y, float z, float radius, const Matrix4& world)
{
    const float* m = world.m;
    // The centre is carried into world space as a row vector, with the translation in m[12] to
    // m[14], because the frustum planes are in world space.
    const float wx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float wy = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float wz = x * m[2] + y * m[6] + z * m[10] + m[14];
    float longest = 0;
    for (int column = 0; column < 3; ++column) {
        const float a = m[column], b = m[4 + column], c = m[8 + column];
        longest = std::max(longest, std::sqrt(a * a + b * b + c * c));
    }
    return SphereInView(wx, wy, wz, radius * longest);
}

// The reference is to the shared cached record, whose contents change when it is next read after a
// view or projection change.
const GR_ViewProjection& GR_CurrentViewProjection()
{
    return GR_GetViewProjection();
}

bool GR_IsSphereVisible(float x, float y, float z, float radius, bool applyWorld)
{
    if (applyWorld)
        return GR_IsSphereVisibleUnder(x, y, z, radius, *GR_Matrix_Ptr(kMatrixWorld));
    // Without the world matrix the centre and radius are taken as world-space values already.
    return SphereInView(x, y, z, radius);
}
