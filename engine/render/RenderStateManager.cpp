/*
 * Keeps the requested and applied values of the render and sampler states in one static record,
 * g_state, and sends only what is marked dirty to the backend. Setters, stack pops and script keys
 * all end in SetRender or SetSampler, which store the requested value, adjust its dirty bit and
 * refresh the summary word. FlushDirty then walks the dirty bits, passes each requested value on
 * and records it as applied. SetDefaults, which also runs at static start-up, and Flush mark
 * everything dirty instead.
 */
#include "render/RenderStateManager.h"

#include "core/Console.h"
#include "data/IBuffer.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/StateManagerM.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSamplerSlots = kTextureStageCount * kSamplerStateCount;
constexpr int32_t kStackKept = kGpuStateStackRows - 1;

// Sampler states are flattened to slot = stage * 10 + kind, 80 in all, so their dirty bits need
// two words. Stage 6, kind 4 is slot 64, which is bit 0 of the second word.
struct RenderStateData {
    uint64_t renderDirty;
    uint64_t samplerDirty[2];
    uint32_t appliedRender[kRenderStateCount];
    uint32_t appliedSampler[kSamplerSlots];
    GPUTexture* textures[kTextureStageCount];
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kSamplerSlots];
    uint64_t summary;
    GpuStateRow stack[kGpuStateStackRows];
    // Count of saved rows, 0 to 31, and also the index of the row the next push writes.
    int32_t depth;
};

RenderStateData g_state;

constexpr uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The default of each render kind; the kinds marked kKeep are not reset (their requested value becomes their
// applied value).
constexpr uint64_t kKeep = 1ull << 32;
// Indexed by kind, so the order must follow RenderStateKind. Entries are 64 bits wide so that
// kKeep, bit 32, cannot equal a real 32-bit word, not even the 0xFFFFFFFF of the stencil masks.
constexpr uint64_t kRenderDefaults[kRenderStateCount] = {
    kKeep, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, FloatBits(0.0f), FloatBits(1.0f), 0,
    0,     0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 5, 6, kKeep, kKeep,
};

constexpr uint32_t kSamplerDefaults[kSamplerStateCount] = {1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f),
                                                           FloatBits(0.0f), 16, 2};

// The summary is stored, not computed on reading, so it has to be refreshed after a change to
// either mask.
void UpdateSummary()
{
    g_state.summary = g_state.renderDirty | ((g_state.samplerDirty[0] | g_state.samplerDirty[1]) != 0 ? 1 : 0);
}

// The dirty rule on one bit: dirty while the new value differs from the applied one.
void SetDirtyBit(uint64_t* word, uint32_t bit, bool dirty)
{
    if (dirty)
        *word |= 1ull << bit;
    else
        *word &= ~(1ull << bit);
}

// With 5 applied, requesting 2 sets the dirty bit and requesting 5 again clears it, so the next
// flush sends nothing for that kind. A request equal to the current one returns early and leaves
// the bit as it is.
void SetRender(uint32_t kind, uint32_t value)
{
    if (g_state.render[kind] == value)
        return;
    SetDirtyBit(&g_state.renderDirty, kind, value != g_state.appliedRender[kind]);
    g_state.render[kind] = value;
    UpdateSummary();
}

void SetSampler(uint32_t slot, uint32_t value)
{
    if (g_state.sampler[slot] == value)
        return;
    SetDirtyBit(&g_state.samplerDirty[slot / 64], slot % 64, value != g_state.appliedSampler[slot]);
    g_state.sampler[slot] = value;
    UpdateSummary();
}

// Static start-up: the states have their defaults before anything draws.
struct DefaultsAtLoad {
    // g_state is zero-initialised before this runs, so the kinds marked kKeep start at 0.
    DefaultsAtLoad() { RenderStateManager::SetDefaults(); }
} g_defaultsAtLoad;

// --- Key tables of gpu_get_state and gpu_set_state

struct GpuStateKey {
    const char* key;
    uint32_t kind;
    bool isFloat;
};

const GpuStateKey kRenderKeys[] = {
    {"blendenable", kRS_AlphaBlendEnable, false},   {"ztestenable", kRS_ZEnable, false},
    {"zfunc", kRS_ZFunc, false},                     {"zwriteenable", kRS_ZWriteEnable, false},
    {"fogenable", kRS_FogEnable, false},             {"fogcolor", kRS_FogColour, false},
    {"fogstart", kRS_FogStart, true},                {"fogend", kRS_FogEnd, true},
    {"cullmode", kRS_CullMode, false},               {"srcblend", kRS_SrcBlend, false},
    {"destblend", kRS_DestBlend, false},             {"srcblendalpha", kRS_SrcBlendAlpha, false},
    {"destblendalpha", kRS_DestBlendAlpha, false},   {"sepalphaenable", kRS_SeparateAlpha, false},
    {"colorwriteenable", kRS_ColourWriteEnable, false}, {"alphatestenable", kRS_AlphaTestEnable, false},
    {"alphatestref", kRS_AlphaRef, false},           {"alphatestfunc", kRS_AlphaFunc, false},
    {"stencilenable", kRS_StencilEnable, false},     {"stencilfunc", kRS_StencilFunc, false},
    {"stencilref", kRS_StencilRef, false},           {"stencilreadmask", kRS_StencilReadMask, false},
    {"stencilwritemask", kRS_StencilWriteMask, false}, {"stencilfail", kRS_StencilFail, false},
    {"stencilzfail", kRS_StencilZFail, false},       {"stencilpass", kRS_StencilPass, false},
};

const GpuStateKey kSamplerKeys[] = {
    {"magfilter", kSS_MagFilter, false}, {"minfilter", kSS_MinFilter, false}, {"mipfilter", kSS_MipFilter, false},
    {"addressu", kSS_AddressU, false},   {"addressv", kSS_AddressV, false},   {"mipmip", kSS_MinMip, true},
    {"maxmip", kSS_MaxMip, true},       {"mipbias", kSS_MipBias, true},      {"maxaniso", kSS_MaxAniso, false},
    {"mipenable", kSS_MipEnable, false},
};

double WordToValue(uint32_t word, bool isFloat)
{
    return isFloat ? double(std::bit_cast<float>(word)) : double(word);
}

// Undoes WordToValue: 0xFFFFFFFF reads out as 4294967295.0, passes through int64 and wraps to -1
// as an int, which is 0xFFFFFFFF again. A direct cast from double to int32 would be undefined for
// that value.
uint32_t ValueToWord(double value, bool isFloat)
{
    if (isFloat)
        return FloatBits(float(value));
    // A 32-bit int as the argument readers take it: truncated, out-of-range values wrap.
    return uint32_t(int32_t(int64_t(value)));
}

} // namespace

void RenderStateManager::SetRenderState(uint32_t kind, uint32_t value)
{
    SetRender(kind, value);
}

void RenderStateManager::SetSamplerState(uint32_t stage, uint32_t kind, uint32_t value)
{
    // The kind needs its own check: kind 10 of stage 0 would otherwise land on slot 10, which is
    // stage 1, kind 0.
    if (stage >= kTextureStageCount || kind >= kSamplerStateCount)
        return;
    SetSampler(stage * kSamplerStateCount + kind, value);
}

uint32_t RenderStateManager::GetRenderState(uint32_t kind)
{
    return kind < kRenderStateCount ? g_state.render[kind] : 0;
}

uint32_t RenderStateManager::GetSamplerState(uint32_t stage, uint32_t kind)
{
    if (stage >= kTextureStageCount || kind >= kSamplerStateCount)
        return 0;
    return g_state.sampler[stage * kSamplerStateCount + kind];
}

uint32_t RenderStateManager::GetAppliedSamplerState(uint32_t stage, uint32_t kind)
{
    if (stage >= kTextureStageCount || kind >= kSamplerStateCount)
        return 0;
    return g_state.appliedSampler[stage * kSamplerStateCount + kind];
}

void RenderStateManager::SetTexture(uint32_t stage, GPUTexture* texture)
{
    // Only the pointer is recorded. Textures have no dirty bit, so FlushDirty does not bind them.
    if (stage < kTextureStageCount)
        g_state.textures[stage] = texture;
}

GPUTexture* RenderStateManager::GetTexture(uint32_t stage)
{
    return stage < kTextureStageCount ? g_state.textures[stage] : nullptr;
}

void RenderStateManager::SetDefaults()
{
    // Requested and applied values become equal below, so these bits alone cause the defaults to
    // reach the backend.
    g_state.renderDirty = ~0ull;
    g_state.samplerDirty[0] = g_state.samplerDirty[1] = ~0ull;
    for (uint32_t kind = 0; kind < kRenderStateCount; ++kind) {
        if (kRenderDefaults[kind] == kKeep)
            g_state.render[kind] = g_state.appliedRender[kind];
        else
            g_state.render[kind] = g_state.appliedRender[kind] = uint32_t(kRenderDefaults[kind]);
    }
    // One row of ten defaults serves every stage: slot 23 is stage 2, kind 3, and takes entry 3.
    for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
        g_state.sampler[slot] = g_state.appliedSampler[slot] = kSamplerDefaults[slot % kSamplerStateCount];
    for (GPUTexture*& texture : g_state.textures)
        texture = nullptr;
    g_state.summary = ~0ull;
}

void RenderStateManager::PushStates()
{
    GpuStateRow& row = g_state.stack[g_state.depth];
    std::memcpy(row.render, g_state.render, sizeof row.render);
    std::memcpy(row.sampler, g_state.sampler, sizeof row.sampler);
    std::memcpy(row.textures, g_state.textures, sizeof row.textures);
    // With 31 rows saved, the copy above has gone into row 31 but is not counted, so the next pop
    // restores row 30.
    if (g_state.depth < kStackKept)
        ++g_state.depth;
    else
        g_DebugConsole.Output("GPU state stack has run out of space\n");
}

void RenderStateManager::PopStates(bool restoreTextures)
{
    if (g_state.depth == 0) {
        g_DebugConsole.Output("Attempting to drop below bottom of GPU state stack\n");
        return;
    }
    // Restoring through the setters keeps the dirty rule: a value that changes back to the applied
    // one ends up clean and is not sent again.
    const GpuStateRow& row = g_state.stack[--g_state.depth];
    for (uint32_t kind = 0; kind < kRenderStateCount; ++kind)
        SetRender(kind, row.render[kind]);
    for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
        SetSampler(slot, row.sampler[slot]);
    if (!restoreTextures)
        return;
    GR_Batch_Flush();
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage)
        GR_D3D_SetTexture(stage, row.textures[stage]);
}

uint32_t RenderStateManager::PeekPrevState(uint32_t kind)
{
    if (g_state.depth < 1) {
        g_DebugConsole.Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    return kind < kRenderStateCount ? g_state.stack[g_state.depth - 1].render[kind] : 0;
}

int32_t RenderStateManager::Serialise(IBuffer* buffer)
{
    RValue word;
    for (uint32_t kind = 1; kind < kRenderStateCount; ++kind) {
        // A double holds any 32-bit word exactly. Float kinds are written as their raw bits, not
        // as their numeric value.
        RValue_InitReal(&word, double(g_state.render[kind]));
        buffer->Write(BUFFER_U32, &word);
    }
    return int32_t(kRenderStateCount - 1);
}

void RenderStateManager::FlushDirty()
{
    // Each step drops the lowest set bit, so kinds come in ascending order. A full mask also has
    // bits 38 to 63 set, and the first of them ends the loop because no valid kind can follow.
    for (uint64_t mask = g_state.renderDirty; mask != 0; mask &= mask - 1) {
        uint32_t kind = uint32_t(std::countr_zero(mask));
        if (kind >= kRenderStateCount)
            break;
        GR_D3D_SetRenderState(kind, g_state.render[kind]);
        g_state.appliedRender[kind] = g_state.render[kind];
    }
    g_state.renderDirty = 0;
    for (uint32_t word = 0; word < 2; ++word) {
        for (uint64_t mask = g_state.samplerDirty[word]; mask != 0; mask &= mask - 1) {
            uint32_t slot = word * 64 + uint32_t(std::countr_zero(mask));
            if (slot >= kSamplerSlots)
                break;
            GR_D3D_SetSamplerState(slot / kSamplerStateCount, slot % kSamplerStateCount, g_state.sampler[slot]);
            g_state.appliedSampler[slot] = g_state.sampler[slot];
        }
        g_state.samplerDirty[word] = 0;
    }
    g_state.summary = 0;
}

void RenderStateManager::Flush()
{
    // Resends even states whose requested and applied values agree, which FlushDirty alone would
    // pass over. The summary needs no update here because FlushDirty ends by zeroing it.
    g_state.renderDirty = ~0ull;
    g_state.samplerDirty[0] = g_state.samplerDirty[1] = ~0ull;
    FlushDirty();
}

void RenderStateManager::ForgetTexture(GPUTexture* texture)
{
    for (GPUTexture*& stage : g_state.textures) {
        if (stage == texture)
            stage = nullptr;
    }
    // The row at the current depth is included because a push onto a full stack fills row 31
    // without counting it. Higher rows may keep the pointer, since a push overwrites the whole row
    // before a pop can reach it.
    for (int32_t row = 0; row <= g_state.depth && row < kGpuStateStackRows; ++row) {
        for (GPUTexture*& stage : g_state.stack[row].textures) {
            if (stage == texture)
                stage = nullptr;
        }
    }
}

uint64_t RenderStateManager::SummaryWord()
{
    return g_state.summary;
}

uint64_t RenderStateManager::RenderDirtyMask()
{
    return g_state.renderDirty;
}

uint64_t RenderStateManager::SamplerDirtyMask(int32_t word)
{
    return word == 0 || word == 1 ? g_state.samplerDirty[word] : 0;
}

int32_t RenderStateManager::StackDepth()
{
    return g_state.depth;
}

void GpuState_Capture(GpuStateVisitor visit, void* context)
{
    for (const GpuStateKey& key : kRenderKeys)
        visit(context, key.key, WordToValue(g_state.render[key.kind], key.isFloat));
    // Reused for every sampler entry, so a visitor that keeps the key must copy its text.
    char name[255];
    for (const GpuStateKey& key : kSamplerKeys) {
        for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
            std::snprintf(name, sizeof name, "%s%d", key.key, int(stage));
            visit(context, name, WordToValue(g_state.sampler[stage * kSamplerStateCount + key.kind], key.isFloat));
        }
    }
}

void GpuState_Apply(const char* key, double value)
{
    for (const GpuStateKey& row : kRenderKeys) {
        // Render keys must match whole, because "srcblend" is also the beginning of
        // "srcblendalpha".
        if (std::strcmp(key, row.key) == 0) {
            RenderStateManager::SetRenderState(row.kind, ValueToWord(value, row.isFloat));
            return;
        }
    }
    for (const GpuStateKey& row : kSamplerKeys) {
        size_t length = std::strlen(row.key);
        // No sampler key is the beginning of another, so at most one row can match, whatever the
        // table order.
        if (std::strncmp(key, row.key, length) == 0) {
            int stage = std::atoi(key + length);
            // A negative number turns into a huge unsigned stage, which SetSamplerState ignores
            // like any other above 7.
            RenderStateManager::SetSamplerState(uint32_t(stage), row.kind, ValueToWord(value, row.isFloat));
            return;
        }
    }
}
