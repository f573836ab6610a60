// The vertex batch: all immediate drawing reserves vertices here, and requests that draw the same way (same
// texture, primitive type and vertex format, no render-state change between them) share one draw.
//
// GR_Batch_Alloc returns memory for n vertices in the staging area; GR_Batch_Flush copies what was collected into
// a ring of dynamic vertex buffers (written behind the last draw without waiting, discarded only when a buffer is
// reused from its start in a later frame) and draws it with the built-in shaders of its layout, then hands the
// changed render states to the backend, so vertices queued before a state change are drawn with the old state.
// Strips and fans never share a batch; fans are drawn as triangle lists. A change of the world matrix need not end a
// batch of VertexPC or VertexTCP drawn by the built-in programs: the batch takes the vertices made under each affine
// world matrix to world space itself and draws them all with the identity as the world matrix, so that sprites
// placed by matrices one by one (sequence tracks, particles) still go in one draw. Quads (kBatchQuads) are reserved as four
// corners each (top-left, top-right, bottom-right, bottom-left) and drawn through the graphics layer's static quad
// index pattern, so a quad costs 4 vertices rather than the 6 of two listed triangles.
//
// Built-in vertex formats are named by their stride: 16 VertexPC, 24 VertexTCP, 36 VertexPNCT; a script format by
// its id. While a game shader is current it draws with its own program and layout; otherwise a script format
// draws with the built-in pair its usages call for (position + colour, + texture coordinate, + normal).
// Main thread only.
#pragma once

#include "platform/gpu/GfxTypes.h"
#include "render/Matrix4.h"

#include <bit>
#include <cstdint>

struct GPUTexture;

enum GR_Primitive : int32_t {
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
    kPrimTriangleFan = 6,
};

// The batch's own kind for quads: four corners per quad, drawn as the two triangles of the quad index pattern.
constexpr int32_t kBatchQuads = 7;

struct VertexPC {
    float x, y, z;
    uint32_t colour;
};

// Texture coordinates first: every writer of textured quads fills u, v, colour, then x, y, z.
struct VertexTCP {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

struct VertexPNCT {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

constexpr uint32_t kFormatPC = sizeof(VertexPC);
constexpr uint32_t kFormatTCP = sizeof(VertexTCP);
constexpr uint32_t kFormatPNCT = sizeof(VertexPNCT);
static_assert(kFormatPC == 16 && kFormatTCP == 24 && kFormatPNCT == 36);

// The GPU side of a ring member.
struct GPUVertexBuffer {
    GfxBuffer buffer;
    uint32_t format;
    int32_t stride;
    uint32_t used; // next free byte
    uint32_t size;
    uint64_t lastFrame;
};

// Shown and reset each frame by the debug overlay.
struct GR_BatchCounters {
    int32_t requests;
    int32_t draws;
    int32_t textureBinds;
};

// Memory for n vertices of the format; n should not exceed GR_Batch_MaxVertices().
void* GR_Batch_Alloc(int32_t type, GPUTexture* texture, uint32_t format, int32_t n);
void GR_Batch_Flush();
// The world matrix goes from outgoing to incoming: true when the pending vertices stay in the batch (taken to world
// space there), false when the caller must flush them first (none pending, a game shader, another format, or a
// matrix that is not affine).
bool GR_Batch_KeepThroughWorldChange(const Matrix4& outgoing, const Matrix4& incoming);
// Vertices whose positions are given in world space, placed by a matrix the caller applied itself: whether the
// batch can take them now (a built-in 2D format, no game shader, and both that matrix and the world matrix in force
// affine), and memory for n of them, the vertices pending before them taken to world space first. Only after a true
// answer for the same format.
bool GR_Batch_TakesWorldVertices(uint32_t format, const Matrix4& placedBy);
void* GR_Batch_AllocInWorld(int32_t type, GPUTexture* texture, uint32_t format, int32_t n);
// Whether the batch takes world-space vertices, asked once for a run of draws before their matrices: the format,
// the game shader and the world matrix in force. A placing matrix then needs only GR_Batch_IsAffinePlacement.
bool GR_Batch_TakesWorldVerticesNow(uint32_t format);
// A placing matrix's last column is affine, bit for bit (a -0 there sends the caller the ordinary way).
inline bool GR_Batch_IsAffinePlacement(const Matrix4& m)
{
    return std::bit_cast<uint32_t>(m.m[3]) == 0 && std::bit_cast<uint32_t>(m.m[7]) == 0 &&
           std::bit_cast<uint32_t>(m.m[11]) == 0 && m.m[15] == 1;
}
// A frozen vertex buffer's draw: flush, the texture at the base stage, one draw. Nothing without a buffer.
void GR_Batch_DrawBuffer(int32_t type, int32_t count, uint32_t offset, uint32_t format, GPUTexture* texture,
                         GPUVertexBuffer* buffer);
// A static (flags 0) or dynamic (flags 2) vertex buffer for count vertices of the format.
bool GR_VertexBuffer_Create(GPUVertexBuffer* buffer, uint32_t format, int32_t count, uint32_t flags);
// Gives back the last n vertices reserved and not written.
void GR_Batch_Unreserve(int32_t n);
// The batch's limits: the vertices of one allocation, and the buffer size below which no ring buffer is made. Script
// vertex buffers split large submits by both.
int32_t GR_Batch_MaxVertices();
int32_t GR_Batch_MinBufferSize();
// The frame ends: the frame counter moves on and the batch is emptied.
void GR_Batch_EndFrame();
// The frame counter: how many frames have ended.
uint64_t GR_Batch_FrameNumber();
// A texture being freed is no longer the pending one (its vertices are dropped with it).
void GR_Batch_ForgetTexture(GPUTexture* texture);
GR_BatchCounters& GR_Batch_Counters();
// Vertices reserved and not yet drawn.
int32_t GR_Batch_PendingCount();
// Those vertices themselves (GR_Batch_PendingCount of them), with their primitive type, format and texture; null
// when none are pending.
const void* GR_Batch_PendingVertices(int32_t* type, uint32_t* format, GPUTexture** texture);

// The pending vertices drawn, then every pixel of the viewport given the texel at its place in the texture (texel
// x, y at pixel x, y) by the copy program with its own states: point sampling, no blending, depth, stencil, culling
// or scissor. The renderer's state objects go back at the next draw. The texture must not be a target. False when
// the texture is not on the device or the program cannot be made.
bool GR_Batch_DrawCopy(GPUTexture* texture);
// Releases the built-in programs, the copy program, their layouts and the quad indices (loss, shutdown); the next
// draw that needs one makes it anew.
void GR_Batch_Release();
