// The backend side of the render state: the values of the render and sampler states that matter to the device
// (the backend values), the device state objects and built-in constant buffers made from them, and the transform
// block of view, projection and world matrices.
//
// The render-state manager hands every dirty state to GR_D3D_SetRenderState / GR_D3D_SetSamplerState, which store
// it and mark the device objects it affects (the dirty word below). Right before each draw
// GR_D3D_FlushStateObjects re-makes the marked blend, depth-stencil, rasterizer and sampler objects and, for the
// built-in shaders, uploads the marked constant buffers. Engine numbers map to the device's as the tables in the
// .cpp give them (blend factors, equations, comparisons, stencil operations, cull and fill modes).
//
// Built-in constant buffers (byte layouts the built-in shaders declare as std140 uniform blocks):
//   slot 0  ModelViewProjectionConstantBuffer (vertex, 192): 0 worldmat, 64 worldviewmat, 128 worldviewprojmat
//   slot 1  MaterialConstantBuffer (vertex, 16): 0 lightingenable, 4 fogenable, 8 fogstart, 12 rcpfogrange
//   slot 2  LightingConstantBuffer (vertex, 528): 0 ambientcol; 16 directional lights[8]; 272 point lights[8];
//           each light 32 bytes {posdir float3, range, diffusecol float4}
//   slot 3  MaterialConstantBuffer (pixel, 32): 0 fogenable, 4 fogcol as three floats, 16 alphatestenable,
//           20 alpharef, 24 pad
// The vertex and pixel buffers keep their own slot numbers 0..2 and 0 in the device they were written for; the
// graphics layer has one slot space, so the pixel buffer takes slot 3.
// Main thread only.
#pragma once

#include "render/Matrix4.h"

#include <cstdint>

// The StateManager dirty word.
enum StateDirtyBits : uint32_t {
    kDirtyVertexMatrices = 0x1,
    kDirtyBlend = 0x2,
    kDirtyDepthStencil = 0x4,
    kDirtyRasterizer = 0x8,
    kDirtySampler0 = 0x10, // shifted left by the stage
    kDirtySamplers = 0xFF0,
    kDirtyPixelMaterial = 0x1000,
    kDirtyVertexMaterial = 0x2000,
    kDirtyLights = 0x4000,
    kDirtyConstantBuffers = 0x7001,
};

constexpr uint32_t kPixelMaterialSlot = 3;

// The backend values, at program load as the table of initial values gives them.
struct GR_BackendValues {
    int32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha;
    int32_t blendOp, blendOpAlpha;
    int32_t colourWriteMask;
    uint8_t blendEnable, zEnable;
    int32_t zFunc;
    uint8_t zWriteEnable, lightingEnable;
    int32_t cullMode, fillMode;
    int32_t magFilter[8], minFilter[8], mipFilter[8], addressU[8], addressV[8];
    float minLOD[8], maxLOD[8], mipBias[8];
    int32_t maxAniso[8];
    uint8_t alphaTestEnable;
    int32_t alphaRef;
    int32_t fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    int32_t stencilEnable, stencilRef, stencilReadMask, stencilWriteMask, stencilFunc;
    int32_t stencilFail, stencilZFail, stencilPass;
};

// The backend copy of the lights that the lit built-in shader reads: type 0 directional, 1 point.
struct GR_BackendLight {
    int32_t type;
    bool enabled;
    float colour[4];
    float posdir[3];
    float range;
};

// --- Backend values
void GR_D3D_SetRenderState(uint32_t kind, uint32_t value);
// Kinds 0..8 of stages 0..7; the stage's sampler is marked only while a texture is bound there.
void GR_D3D_SetSamplerState(uint32_t stage, uint32_t kind, uint32_t value);
const GR_BackendValues& GR_D3D_GetBackendValues();
// Factors 2 and 1, cull 0, lighting 1, blend off, z test on, solid fill; the state objects marked.
void GR_D3D_ResetRenderStates();
// One saved copy of the backend values (the frame copy and the partial clear); restore marks the state objects.
void GR_D3D_SaveRenderStates();
void GR_D3D_RestoreRenderStates();

// --- State objects
// Re-makes what the dirty word marks; with upload the built-in constant buffers too (Part of every built-in draw).
void GR_D3D_FlushStateObjects(bool upload);
void GR_D3D_ReleaseStateObjects();
// True while the next draws give every pixel an alpha of 1 (a built-in program drawing opaque vertex colours alone):
// under the standard alpha blend (source alpha, inverse source alpha, added, for colour and alpha alike) the
// result is then the source itself, so they go without blending, which a software rasteriser fills far faster.
// Any other blend, and false, keep the blend state as made.
void GR_D3D_SetOpaqueDraws(bool opaque);
// Whether a draw with the backend's states (after a batch flush) writes its colours as they come: no blending,
// alpha test, fog, depth or stencil test.
bool GR_D3D_WritesPlainly();
// While on, the draws take vertices already in world space: the world matrix goes to the device as the identity.
void GR_D3D_SetWorldInVertices(bool on);
// Device start-up and re-creation: every object is made anew at the next draw.
void GR_D3D_MarkAllDirty();
void GR_D3D_MarkDirty(uint32_t bits);

// --- Lights
void GR_D3D_SetLight(uint32_t index, const GR_BackendLight& light);
// The backend copy of light 0..7 (index outside: light 0).
const GR_BackendLight& GR_D3D_GetLight(uint32_t index);
void GR_D3D_SetAmbient(uint32_t colour);

// --- Render-state shortcuts (same dirty rule as RenderStateManager::SetRenderState)
// Mode 1 (5, 2); 2 (5, 4); 3 (1, 4); any other (5, 6); colour and alpha factors alike.
void GR_SetBlendMode(int32_t mode);
void GR_SetLightingEnable(uint32_t value);
// Linear (true) or point magnification and minification on all 8 stages.
void GR_Texture_SetInterpolation(bool on);

// --- Transform block: 0 view, 1 projection, 2 world; world-view and world-view-projection kept up to date.
enum GR_MatrixSlot : int32_t { kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2 };
// Nothing without a device; flushes the batch first (a world matrix change that the batch keeps through aside).
void GR_Matrix_Set(int32_t index, const Matrix4& matrix);
// Null leaves that matrix as it is.
void GR_Matrix_SetAll(const Matrix4* world, const Matrix4* view, const Matrix4* projection);
void GR_Matrix_Get(int32_t index, Matrix4* out);
// Slots 0..4 (3 world-view, 4 world-view-projection); null outside.
const Matrix4* GR_Matrix_Ptr(int32_t index);

struct GR_ViewProjection {
    Matrix4 viewProjection;
    float planes[6][4];
    // Where each side plane reads x alone or y alone and the depth planes z alone (a camera that is not turned but
    // by right angles and has no perspective that tilts them), the x and y the view shows.
    bool box = false;
    float low[2] = {}, high[2] = {};
};
// Whether a sphere around (x, y, z) can be seen through the current view and projection: false as soon as it lies
// behind one of the six planes. The centre (and radius) are taken through the world matrix when asked.
bool GR_IsSphereVisible(float x, float y, float z, float radius, bool applyWorld);
// The same with the centre and radius taken through the given matrix in place of the world matrix.
bool GR_IsSphereVisibleUnder(float x, float y, float z, float radius, const Matrix4& world);
// The view and projection's product, planes and box, made again first where either changed.
const GR_ViewProjection& GR_CurrentViewProjection();
// Whether a quad made under `world` can show, its corners already in world space within [left, right] x [top,
// bottom], from an image whose origin (x, y, z) under `world` holds it within `radius`: false only where nothing of
// it can be seen. Under a view that shows a box, the quad's bounds are tested against the box (the side planes clip
// what is drawn) and the sphere only where its centre is beyond a depth plane (which may not clip, under depth
// clamping); elsewhere, the sphere test. Inline: the quad's corners stay in registers.
inline bool GR_IsQuadVisibleIn(const GR_ViewProjection& view, float left, float top, float right, float bottom,
                               float x, float y, float z, float radius, const Matrix4& world)
{
    if (!view.box)
        return GR_IsSphereVisibleUnder(x, y, z, radius, world);
    if (right < view.low[0] || left > view.high[0] || bottom < view.low[1] || top > view.high[1])
        return false;
    const float* m = world.m;
    const float wz = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float* near = view.planes[4];
    const float* far = view.planes[5];
    return (near[2] * wz + near[3] >= 0 && far[2] * wz + far[3] >= 0) || GR_IsSphereVisibleUnder(x, y, z, radius, world);
}
