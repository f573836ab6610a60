// The render state: 38 render states and, for each of the 8 texture stages, 10 sampler states, each a 32-bit word,
// with dirty tracking and the GPU state stack.
//
// Drawing code and scripts change only requested values. A state is dirty while its requested value differs from
// the value last handed to the backend (its applied value); the summary word is the render dirty mask with bit 0
// also set while any sampler state is dirty, so the vertex batch tests one word before it joins a request to the
// pending vertices. FlushDirty hands every dirty state to the backend (StateManagerM) and makes it applied.
// Float kinds (fog start and end, the three mip levels) hold the bits of a 32-bit float.
//
// The stack keeps up to 31 saved copies of the requested values and stage textures; applied values and dirty
// masks are never saved. A pop with nothing saved prints its message and changes nothing: restoring the never
// written bottom row would zero every state (colour writes and blending off) and hide all later drawing.
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;
class IBuffer;

constexpr uint32_t kRenderStateCount = 38;
constexpr uint32_t kTextureStageCount = 8;
constexpr uint32_t kSamplerStateCount = 10;
constexpr int32_t kGpuStateStackRows = 32;

// The render state kinds that have a reader or writer (the others only travel with the stack rows).
enum RenderStateKind : uint32_t {
    kRS_ZEnable = 1,
    kRS_FillMode = 2,
    kRS_ZWriteEnable = 4,
    kRS_AlphaTestEnable = 5,
    kRS_SrcBlend = 6,
    kRS_DestBlend = 7,
    kRS_CullMode = 8,
    kRS_ZFunc = 9,
    kRS_AlphaRef = 10,
    kRS_AlphaFunc = 11,
    kRS_AlphaBlendEnable = 12,
    kRS_FogEnable = 13,
    kRS_FogColour = 15,
    kRS_FogStart = 17, // float
    kRS_FogEnd = 18,   // float
    kRS_Lighting = 21,
    kRS_ColourWriteEnable = 24,
    kRS_StencilEnable = 25,
    kRS_StencilFail = 26,
    kRS_StencilZFail = 27,
    kRS_StencilPass = 28,
    kRS_StencilFunc = 29,
    kRS_StencilRef = 30,
    kRS_StencilReadMask = 31,
    kRS_StencilWriteMask = 32,
    kRS_SeparateAlpha = 33,
    kRS_SrcBlendAlpha = 34,
    kRS_DestBlendAlpha = 35,
    kRS_BlendOp = 36,
    kRS_BlendOpAlpha = 37,
};

enum SamplerStateKind : uint32_t {
    kSS_MagFilter = 0,
    kSS_MinFilter = 1,
    kSS_AddressU = 2,
    kSS_AddressV = 3,
    kSS_MipFilter = 4,
    kSS_MinMip = 5,  // float
    kSS_MaxMip = 6,  // float
    kSS_MipBias = 7, // float
    kSS_MaxAniso = 8,
    kSS_MipEnable = 9, // read by the texture binding of stage 0, not part of the sampler
};

// One saved copy of the stack.
struct GpuStateRow {
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kTextureStageCount * kSamplerStateCount];
    GPUTexture* textures[kTextureStageCount];
};

struct RenderStateManager {
    // kind 0..37 (callers pass constants or table entries).
    static void SetRenderState(uint32_t kind, uint32_t value);
    // Ignored for a stage above 7 or a kind above 9.
    static void SetSamplerState(uint32_t stage, uint32_t kind, uint32_t value);
    // Requested values; 0 out of range.
    static uint32_t GetRenderState(uint32_t kind);
    static uint32_t GetSamplerState(uint32_t stage, uint32_t kind);
    static uint32_t GetAppliedSamplerState(uint32_t stage, uint32_t kind);
    static void SetTexture(uint32_t stage, GPUTexture* texture);
    static GPUTexture* GetTexture(uint32_t stage);

    // Every state to its default, every dirty bit set; the stack is not touched.
    static void SetDefaults();
    static void PushStates();
    // With restoreTextures the batch is flushed and the saved stage textures are bound again.
    static void PopStates(bool restoreTextures);
    // Render kind of the latest saved row; 0 (with a message when the stack is empty) otherwise.
    static uint32_t PeekPrevState(uint32_t kind);
    // Writes the requested values of render kinds 1 to 37 as little-endian u32 (148 bytes); returns 37.
    static int32_t Serialise(IBuffer* buffer);

    // Hands every dirty state to the backend; Flush first marks every state dirty.
    static void FlushDirty();
    static void Flush();
    // A texture being freed leaves the stage textures and every saved row up to the depth.
    static void ForgetTexture(GPUTexture* texture);

    // What the batch and the tests read.
    static uint64_t SummaryWord();
    static uint64_t RenderDirtyMask();
    static uint64_t SamplerDirtyMask(int32_t word);
    static int32_t StackDepth();
};

// The gpu state as the key tables name it: 26 render keys, then 10 sampler keys each followed by the stage
// number 0..7 ("magfilter7"). Float keys give their float, the others their word as unsigned.
using GpuStateVisitor = void (*)(void* context, const char* key, double value);
void GpuState_Capture(GpuStateVisitor visit, void* context);
// Applies one entry: a key equal to a render key sets that kind; else the first sampler key the key begins with
// sets that kind on the stage its digits name (atoi: 0 without digits; stages outside 0..7 change nothing).
// Keys that match no row are ignored.
void GpuState_Apply(const char* key, double value);
