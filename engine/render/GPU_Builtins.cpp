/*
 * Implements the script functions that read and change the GPU state: render states, blending,
 * fog, scissor, samplers, and saving or restoring the whole state. Most calls check the argument
 * count, convert the values to 32-bit words and hand them to RenderStateManager; getters read
 * those words back and convert them the other way. Built-ins that differ only in state and message
 * are driven by tables, with one template instance per row. Draw depth and sprite culling are
 * plain variables here, shared with the renderer through the accessors at the end. The
 * registration tables tie script names to handlers.
 */
#include "render/GPU_Builtins.h"

#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/RenderStateManager.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

namespace {

// Not a render state: gpu_set_depth and GR_SetDrawDepth write the same variable, and the last call
// wins.
float g_drawDepth = 0.0f;
// Stored in the opposite sense to the script functions: gpu_set_sprite_cull(true) makes this
// false. Culling is on at start.
bool g_spriteCullOff = false;

void SetNumber(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

uint32_t Flag(bool on)
{
    return on ? 1u : 0u;
}

// --- Setters of one render state

enum class Reader : uint8_t { Bool, Int };
// Comparison and StencilOp accept the same range, 1 to 8, and differ only in the error text.
enum class Check : uint8_t { None, Comparison, StencilOp };

struct OneSetter {
    const char* name;
    // Bool reduces the argument to 0 or 1. Int keeps the number, so gpu_set_blendenable(2) passes
    // on 2, although it is described as true/false.
    Reader reader;
    uint32_t kind;
    Check check;
    const char* countMessage;
};

// SET_ONE picks rows by position. A row inserted in the middle shifts those after it, which
// changes the registration order and leaves the last row unregistered until kStateRows gets one
// more index.
const OneSetter kOneSetters[] = {
    {"gpu_set_stencil_enable", Reader::Bool, kRS_StencilEnable, Check::None,
     "gpu_set_stencil_enable() - should be passed a single parameter"},
    {"gpu_set_stencil_func", Reader::Int, kRS_StencilFunc, Check::Comparison,
     "gpu_set_stencil_func() - should be given a single parameter"},
    {"gpu_set_stencil_ref", Reader::Int, kRS_StencilRef, Check::None,
     "gpu_set_stencil_ref() - should be given a single parameter"},
    {"gpu_set_stencil_read_mask", Reader::Int, kRS_StencilReadMask, Check::None,
     "gpu_set_stencil_read_mask() - should be given a single parameter"},
    {"gpu_set_stencil_write_mask", Reader::Int, kRS_StencilWriteMask, Check::None,
     "gpu_set_stencil_write_mask() - should be given a single parameter"},
    {"gpu_set_stencil_fail", Reader::Int, kRS_StencilFail, Check::StencilOp,
     "gpu_set_stencil_fail() - should be passed a single parameter"},
    {"gpu_set_stencil_depth_fail", Reader::Int, kRS_StencilZFail, Check::StencilOp,
     "gpu_set_stencil_depth_fail() - should be passed a single parameter"},
    {"gpu_set_stencil_pass", Reader::Int, kRS_StencilPass, Check::StencilOp,
     "gpu_set_stencil_pass() - should be passed a single parameter"},
    {"gpu_set_blendenable", Reader::Int, kRS_AlphaBlendEnable, Check::None,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_ztestenable", Reader::Int, kRS_ZEnable, Check::None,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_zfunc", Reader::Int, kRS_ZFunc, Check::None, "gpu_set_zfunc() - should be passed a single parameter"},
    {"gpu_set_zwriteenable", Reader::Bool, kRS_ZWriteEnable, Check::None,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_cullmode", Reader::Int, kRS_CullMode, Check::None,
     "gpu_set_cullmode() - should be passed a single parameter"},
    {"gpu_set_alphatestenable", Reader::Bool, kRS_AlphaTestEnable, Check::None,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_alphatestref", Reader::Int, kRS_AlphaRef, Check::None,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
};

// A handler receives no pointer to its table row, so the row index is a template argument and each
// row gets its own function.
template <size_t I>
void F_SetOne(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const OneSetter& setter = kOneSetters[I];
    // Set before any check, so the script gets -1 from a successful call as well as from a failed
    // one.
    SetNumber(result, -1);
    if (argc != 1) {
        Runtime_Error("%s", setter.countMessage);
        return;
    }
    // A negative integer keeps its bit pattern: -1 becomes 0xFFFFFFFF.
    uint32_t value = setter.reader == Reader::Bool ? Flag(ZZGB(args, 0)) : uint32_t(ZZGI32(args, 0));
    int32_t asInt = int32_t(value);
    // Tested as a signed number, so 0, 9 and -1 are all refused, and the state keeps its old
    // value.
    if (setter.check != Check::None && (asInt < 1 || asInt > 8)) {
        Runtime_Error("%s", setter.check == Check::Comparison
                                ? "Invalid argument cmp_func - should be one of the cmpfunc_* constants"
                                : "Invalid argument stencil_op - should be one of the stencilop_* constants");
        return;
    }
    RenderStateManager::SetRenderState(setter.kind, value);
}

// --- Getters of one render state

struct OneGetter {
    const char* name;
    uint32_t kind;
    // When true, the getter gives 1 for any non-zero word, so a state set to 2 through an Int
    // setter still reads as 1.
    bool asFlag;
};

// Used by position through GET_ONE. Indices 0 to 12 match those of kOneSetters; the four blend
// factors at 13 to 16 then push the alpha test rows to 17 and 18, where the setters have 13 and
// 14.
const OneGetter kOneGetters[] = {
    {"gpu_get_stencil_enable", kRS_StencilEnable, true},   {"gpu_get_stencil_func", kRS_StencilFunc, false},
    {"gpu_get_stencil_ref", kRS_StencilRef, false},         {"gpu_get_stencil_read_mask", kRS_StencilReadMask, false},
    {"gpu_get_stencil_write_mask", kRS_StencilWriteMask, false}, {"gpu_get_stencil_fail", kRS_StencilFail, false},
    {"gpu_get_stencil_depth_fail", kRS_StencilZFail, false}, {"gpu_get_stencil_pass", kRS_StencilPass, false},
    {"gpu_get_blendenable", kRS_AlphaBlendEnable, true},    {"gpu_get_ztestenable", kRS_ZEnable, true},
    {"gpu_get_zfunc", kRS_ZFunc, false},                     {"gpu_get_zwriteenable", kRS_ZWriteEnable, true},
    {"gpu_get_cullmode", kRS_CullMode, false},               {"gpu_get_blendmode_src", kRS_SrcBlend, false},
    {"gpu_get_blendmode_dest", kRS_DestBlend, false},        {"gpu_get_blendmode_srcalpha", kRS_SrcBlendAlpha, false},
    {"gpu_get_blendmode_destalpha", kRS_DestBlendAlpha, false},
    {"gpu_get_alphatestenable", kRS_AlphaTestEnable, true}, {"gpu_get_alphatestref", kRS_AlphaRef, false},
};

// Getters take no arguments; the message names the getter as registered.
bool NoArguments(int argc, const char* name)
{
    if (argc == 0)
        return true;
    // The callers return at once on false and leave result as they received it.
    Runtime_Error("%s() - shouldn't take any arguments", name);
    return false;
}

uint32_t State(uint32_t kind)
{
    return RenderStateManager::GetRenderState(kind);
}

template <size_t I>
void F_GetOne(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    const OneGetter& getter = kOneGetters[I];
    if (!NoArguments(argc, getter.name))
        return;
    uint32_t value = State(getter.kind);
    // The word is converted as unsigned, so 0xFFFFFFFF reads back as 4294967295 and not as -1.
    SetNumber(result, getter.asFlag ? double(value != 0) : double(value));
}

// --- Blend modes and equations

struct BlendModeRow {
    // The equation is in the stored numbering, not the script's: a 2 here reads back from
    // gpu_get_blendequation as 5.
    uint32_t src, dest, equation;
};
// Indexed by the script's blend mode. BlendModeOf repeats the factor pairs of the first four rows
// by hand, so a change to those must be made there too.
const BlendModeRow kBlendModes[6] = {{5, 6, 0}, {5, 2, 0}, {5, 4, 0}, {1, 4, 0}, {2, 2, 3}, {5, 2, 2}};

// Script equations 1 add, 2 maximum, 3 reverse subtract, 4 minimum, 5 subtract, stored as 0, 4, 1, 3, 2.
uint32_t StoredEquation(int32_t script)
{
    // Slot 0 only fills the gap, because script numbers start at 1. Zero and numbers outside 1 to
    // 5 become add without an error.
    constexpr uint32_t kStored[6] = {0, 0, 4, 1, 3, 2};
    return script >= 0 && script <= 5 ? kStored[script] : 0;
}

int32_t ScriptEquation(uint32_t stored)
{
    // The inverse of kStored: script 2 is stored as 4, and entry 4 here gives 2 again. A change to
    // one table needs the matching change in the other. Unknown stored values read as 1, add.
    constexpr int32_t kScript[5] = {1, 3, 5, 4, 2};
    return stored < 5 ? kScript[stored] : 1;
}

void F_SetBlendMode(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    if (argc != 1) {
        Runtime_Error("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    int32_t mode = ZZGI32(args, 0);
    // An unknown mode falls back to row 0 instead of raising an error.
    const BlendModeRow& row = kBlendModes[mode >= 0 && mode <= 5 ? mode : 0];
    RenderStateManager::SetRenderState(kRS_SrcBlend, row.src);
    RenderStateManager::SetRenderState(kRS_DestBlend, row.dest);
    RenderStateManager::SetRenderState(kRS_BlendOp, row.equation);
    // The alpha states get the same values as the colour states. BlendModeOf depends on this,
    // since it recognises a mode only when both pairs of factors agree.
    RenderStateManager::SetRenderState(kRS_SrcBlendAlpha, row.src);
    RenderStateManager::SetRenderState(kRS_DestBlendAlpha, row.dest);
    RenderStateManager::SetRenderState(kRS_BlendOpAlpha, row.equation);
    RenderStateManager::SetRenderState(kRS_SeparateAlpha, 0);
}

// n integers, from n arguments or from one array argument; false after the built-in's message.
bool ReadInts(int argc, RValue* args, int32_t n, bool arrayAtLeast, int32_t* out, const char* countMessage,
              const char* arrayMessage)
{
    // Separate arguments are tried first. The callers ask for 2 or 4 values, so a single argument
    // can only be the array form.
    if (argc == n) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = ZZGI32(args, i);
        return true;
    }
    if (argc != 1) {
        Runtime_Error("%s", countMessage);
        return false;
    }
    RefArray* array = args[0].Kind() == VALUE_ARRAY ? args[0].arr : nullptr;
    // With arrayAtLeast a longer array is accepted and its extra items are ignored:
    // gpu_set_blendmode_ext takes the first two of [5, 6, 9]. The other callers need the exact
    // length.
    bool fits = array && (arrayAtLeast ? array->length >= n : array->length == n);
    if (!fits) {
        Runtime_Error("%s", arrayMessage);
        return false;
    }
    // Array items are RValues like the arguments, so both forms go through the same integer
    // conversion.
    for (int32_t i = 0; i < n; ++i)
        out[i] = ZZGI32(array->items, i);
    return true;
}

void F_SetBlendModeExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    int32_t factors[2];
    if (!ReadInts(argc, args, 2, true, factors, "gpu_set_blendmode_ext() - should be passed two parameters",
                  "gpu_set_blendmode_ext() - invalid array (must be 2 values)"))
        return;
    // The blend equation is not touched, so one chosen earlier, for instance by gpu_set_blendmode,
    // stays in force with the new factors.
    RenderStateManager::SetRenderState(kRS_SrcBlend, uint32_t(factors[0]));
    RenderStateManager::SetRenderState(kRS_SrcBlendAlpha, uint32_t(factors[0]));
    RenderStateManager::SetRenderState(kRS_DestBlend, uint32_t(factors[1]));
    RenderStateManager::SetRenderState(kRS_DestBlendAlpha, uint32_t(factors[1]));
    RenderStateManager::SetRenderState(kRS_SeparateAlpha, 0);
}

void F_SetBlendModeExtSepAlpha(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    int32_t factors[4];
    if (!ReadInts(argc, args, 4, false, factors, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                  "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"))
        return;
    // The order of the script's values: source, destination, source alpha, destination alpha.
    // F_GetBlendModeExtSepAlpha returns them in the same order, so its array can be passed
    // straight back.
    const uint32_t kinds[4] = {kRS_SrcBlend, kRS_DestBlend, kRS_SrcBlendAlpha, kRS_DestBlendAlpha};
    for (int i = 0; i < 4; ++i)
        RenderStateManager::SetRenderState(kinds[i], uint32_t(factors[i]));
    RenderStateManager::SetRenderState(kRS_SeparateAlpha, 1);
}

void F_SetBlendEquation(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    if (argc != 1) {
        Runtime_Error("gpu_set_blendequation() - should be passed a single parameter");
        return;
    }
    uint32_t equation = StoredEquation(ZZGI32(args, 0));
    RenderStateManager::SetRenderState(kRS_BlendOp, equation);
    RenderStateManager::SetRenderState(kRS_BlendOpAlpha, equation);
    // One flag covers both factors and equations. This call therefore clears it even when
    // gpu_set_blendmode_ext_sepalpha had set it, while the alpha factors themselves stay stored.
    RenderStateManager::SetRenderState(kRS_SeparateAlpha, 0);
}

void F_SetBlendEquationSepAlpha(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    if (argc != 2) {
        Runtime_Error("gpu_set_blendequation() - should be passed two parameters");
        return;
    }
    RenderStateManager::SetRenderState(kRS_BlendOp, StoredEquation(ZZGI32(args, 0)));
    RenderStateManager::SetRenderState(kRS_BlendOpAlpha, StoredEquation(ZZGI32(args, 1)));
    // The flag is set even when both equations are equal; the factors keep their values.
    RenderStateManager::SetRenderState(kRS_SeparateAlpha, 1);
}

void F_SetColourWriteEnable(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    int32_t channels[4];
    if (!ReadInts(argc, args, 4, false, channels, "gpu_set_colourwriteenable() - should be passed four parameters",
                  "gpu_set_colourwriteenable() - invalid array (must be 4 values)"))
        return;
    uint32_t mask = 0;
    // Channel i becomes bit i, and any non-zero value counts as on: (1, 1, 1, 0) gives the mask 7.
    for (int i = 0; i < 4; ++i)
        mask |= Flag(channels[i] != 0) << i;
    RenderStateManager::SetRenderState(kRS_ColourWriteEnable, mask);
}

void F_SetFog(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    RValue* values = args;
    if (argc == 1) {
        RefArray* array = args[0].Kind() == VALUE_ARRAY ? args[0].arr : nullptr;
        if (!array || array->length != 4) {
            Runtime_Error("gpu_set_fog() - invalid array (must be 4 values)");
            return;
        }
        // From here the array's items are read exactly like four separate arguments.
        values = array->items;
    } else if (argc != 4) {
        Runtime_Error("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
        return;
    }
    int32_t enable = ZZGI32(values, 0);
    RenderStateManager::SetRenderState(kRS_FogEnable, uint32_t(enable));
    // Switching fog off needs no other values; the colour and distances set before stay stored for
    // the next time.
    if (enable == 0)
        return;
    // The top byte is forced to 0xFF, so the colour is stored fully opaque: 255 becomes
    // 0xFF0000FF.
    RenderStateManager::SetRenderState(kRS_FogColour, 0xFF000000u | uint32_t(ZZGI32(values, 1)));
    // Render states are 32-bit words, so the float's bits are stored unchanged: 1.0 becomes
    // 0x3F800000. An ordinary cast would lose the fraction; F_GetFog reverses this with the same
    // bit cast.
    RenderStateManager::SetRenderState(kRS_FogStart, std::bit_cast<uint32_t>(ZZGF(values, 2)));
    RenderStateManager::SetRenderState(kRS_FogEnd, std::bit_cast<uint32_t>(ZZGF(values, 3)));
}

void F_SetDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    if (argc != 1) {
        Runtime_Error("gpu_set_depth() - wrong number of parameters (takes a single numeric parameter)");
        return;
    }
    g_drawDepth = float(ZZGR(args, 0));
}

void F_SetSpriteCull(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    if (argc != 1) {
        Runtime_Error("gpu_set_sprite_cull() - should be given a single parameter");
        return;
    }
    g_spriteCullOff = !ZZGB(args, 0);
}

bool StructMember(ZZObjectBase* object, const char* name, int32_t* out)
{
    // A missing, unset or undefined member counts as absent, and the output is left unwritten.
    RValue* slot = object->FindVarSlotByName(name);
    if (!slot || slot->Kind() == VALUE_UNSET || slot->Kind() == VALUE_UNDEFINED)
        return false;
    *out = RValue_ToInt32(slot);
    return true;
}

void F_SetScissor(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    // The batch is flushed before the scissor changes, so that geometry already queued is drawn
    // with the old rectangle.
    GR_Batch_Flush();
    int32_t rect[4];
    if (argc >= 1 && args[0].Kind() == VALUE_OBJECT) {
        const char* names[4] = {"x", "y", "w", "h"};
        for (int i = 0; i < 4; ++i) {
            // One absent member ends the call without an error message. The rectangle is applied
            // only after all four are read, so the scissor is never half changed.
            if (!StructMember(args[0].obj, names[i], &rect[i]))
                return;
        }
    } else {
        for (int i = 0; i < 4; ++i)
            rect[i] = ZZGI32(args, i);
    }
    GR_D3D_SetScissor(rect[0], rect[1], rect[2], rect[3]);
}

void F_GetScissor(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ZZObjectBase* rect = ZZObjectBase_Alloc(4);
    Struct_InitObject(rect);
    // The result uses the member names F_SetScissor looks for, so a script can save the rectangle
    // and pass the struct back later.
    const char* names[4] = {"x", "y", "w", "h"};
    // The values come from the backend's own rectangle and not from a render state.
    for (int i = 0; i < 4; ++i)
        rect->AddInt(names[i], g_Display.backendScissor[i], 7);
    RValue_InitObject(&result, rect);
}

void F_PushState(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RenderStateManager::PushStates();
}

void F_PopState(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RenderStateManager::PopStates(false);
}

// gpu_get_state(): the id of a new map of every state the key tables name; the caller owns the map.
void F_GetState(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    SetNumber(result, -1);
    // Held from the map's creation until it is filled, because the map is used through a raw
    // pointer in between.
    DsMutexScope lock;
    int32_t id = DsMap_CreateFromPairs(0);
    // The callback captures nothing; the map reaches it through the void pointer argument, which
    // must therefore be the pointer given in the last argument.
    GpuState_Capture(
        [](void* map, const char* key, double value) { static_cast<CDS_Map*>(map)->AddKeyValue(key, value, nullptr); },
        DsMap_Get(id));
    // Replaces the -1 set at the start, now that the map is complete.
    SetNumber(result, id);
}

// gpu_set_state(map): each entry whose string key names a state sets it; other entries are ignored.
void F_SetState(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetNumber(result, -1);
    if (argc != 1) {
        Runtime_Error("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    // The lock covers the whole walk, since both the map pointer and the current node must stay
    // valid until the last entry is applied.
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(ZZGI32(args, 0));
    if (!map) {
        Runtime_Error("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // States are applied one at a time in the map's own order. A map holding only a few states
    // changes just those and leaves the others alone.
    for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
        const CDS_Map::KeyHold key(node);
        if (key->Kind() == VALUE_STRING && key->str && key->str->text)
            GpuState_Apply(key->str->text, RValue_ToReal(map->Value(node)));
    }
}

void F_DrawFlush(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    SetNumber(result, 0);
    GR_Batch_Flush();
}

void F_DrawTextureFlush(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    SetNumber(result, 0);
    // Queued draws may still refer to the textures released on the next line, so they must go out
    // first.
    GR_Batch_Flush();
    GR_Texture_ReleaseAll(false);
    Debug_QueueMessage(4, "Flushed all textures");
}

// --- Getters of several states

void F_GetSpriteCull(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (NoArguments(argc, "gpu_get_sprite_cull"))
        SetNumber(result, g_spriteCullOff ? 0 : 1);
}

void F_GetDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (NoArguments(argc, "gpu_get_depth"))
        SetNumber(result, g_drawDepth);
}

void F_GetFog(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Gives enable, colour, start and end in the order gpu_set_fog takes them. The colour comes
    // back as stored, including the 0xFF top byte that the setter adds.
    Array_FromReals(&result, 4, double(State(kRS_FogEnable) != 0), double(State(kRS_FogColour)),
                    double(std::bit_cast<float>(State(kRS_FogStart))), double(std::bit_cast<float>(State(kRS_FogEnd))));
}

// Works the mode out from the factors, since the mode number is not stored. The pairs 5,6 and 5,2
// and 5,4 give 0, 1 and 2, and 1,4 gives 3; other pairs give -1, as do alpha factors that differ
// from the colour ones. The equation plays no part.
int32_t BlendModeOf(uint32_t src, uint32_t dest)
{
    if (src != State(kRS_SrcBlendAlpha) || dest != State(kRS_DestBlendAlpha))
        return -1;
    if (src == 1)
        return dest == 4 ? 3 : -1;
    if (src == 5)
        return dest == 2 ? 1 : dest == 4 ? 2 : dest == 6 ? 0 : -1;
    return -1;
}

void F_GetBlendMode(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (NoArguments(argc, "gpu_get_blendmode"))
        SetNumber(result, BlendModeOf(State(kRS_SrcBlend), State(kRS_DestBlend)));
}

void F_GetBlendModeExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (NoArguments(argc, "gpu_get_blendmode_ext"))
        Array_FromReals(&result, 2, double(State(kRS_SrcBlend)), double(State(kRS_DestBlend)));
}

void F_GetBlendModeExtSepAlpha(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (NoArguments(argc, "gpu_get_blendmode_ext_sepalpha"))
        Array_FromReals(&result, 4, double(State(kRS_SrcBlend)), double(State(kRS_DestBlend)),
                        double(State(kRS_SrcBlendAlpha)), double(State(kRS_DestBlendAlpha)));
}

void F_GetBlendEquation(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    // Reports the colour equation only; a separate alpha equation shows up in
    // gpu_get_blendequation_sepalpha.
    if (NoArguments(argc, "gpu_get_blendequation"))
        SetNumber(result, ScriptEquation(State(kRS_BlendOp)));
}

void F_GetBlendEquationSepAlpha(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (NoArguments(argc, "gpu_get_blendequation_sepalpha"))
        Array_FromReals(&result, 2, double(ScriptEquation(State(kRS_BlendOp))),
                        double(ScriptEquation(State(kRS_BlendOpAlpha))));
}

void F_GetColourWriteEnable(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (!NoArguments(argc, "gpu_get_colorwriteenable_r"))
        return;
    uint32_t mask = State(kRS_ColourWriteEnable);
    // Unpacks the mask in the setter's channel order: 7 gives [1, 1, 1, 0].
    Array_FromReals(&result, 4, double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1),
                    double((mask >> 3) & 1));
}

// --- Sampler families: a setter for all stages, a stage setter, a getter of stage 0 and a stage getter.

enum class Family : uint8_t { Filter, Repeat, Int, Float, Aniso };

// One row describes four built-ins. The family decides how a script value turns into a word and
// back, while kind is the sampler state that is read, and for Filter and Repeat the first of the
// two that are written.
struct SamplerFamily {
    Family family;
    uint32_t kind;
    // The handlers pick their text by these fixed positions, 0 to 3.
    const char* messages[4]; // setter, stage setter, getter, stage getter
};

// The rows must stay in the order of FamilyIndex, whose values index this table; swapping two rows
// would make one built-in set another's state.
const SamplerFamily kFamilies[] = {
    {Family::Filter, kSS_MagFilter,
     {"gpu_set_texfilter() - should be passed a single parameter",
      "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
      "gpu_get_texfilter() - shouldn't take any arguments",
      "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"}},
    {Family::Repeat, kSS_AddressU,
     {"gpu_set_texrepeat() - should be passed a single parameter",
      "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
      "gpu_get_texrepeat() - shouldn't take any arguments",
      "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"}},
    {Family::Int, kSS_MipFilter,
     {"gpu_set_texmipfilter() - should be passed a single parameter",
      "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
      "gpu_get_texmipfilter() - shouldn't take any arguments",
      "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"}},
    {Family::Float, kSS_MipBias,
     {"gpu_set_texmipbias() - should be passed a single parameter",
      "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
      "gpu_get_texmipbias() - shouldn't take any parameters",
      "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"}},
    {Family::Float, kSS_MinMip,
     {"gpu_set_texminmip() - should be passed a single parameter",
      "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
      "gpu_get_texminmip() - shouldn't take any parameters",
      "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"}},
    {Family::Float, kSS_MaxMip,
     {"gpu_set_texmaxmip() - should be passed a single parameter",
      "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
      "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index"}},
    {Family::Aniso, kSS_MaxAniso,
     {"gpu_set_texmaxaniso() - should be passed a single parameter",
      "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
      "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index"}},
    {Family::Int, kSS_MipEnable,
     {"gpu_set_texmipenable() - should be passed a single parameter",
      "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
      "gpu_get_texmipenable() - shouldn't take any parameters",
      "gpu_get_texmipenable_ext() - should take stage index"}},
};

// Names the positions in kFamilies for the registration macros. A new family needs an entry here
// and a row there at the same position.
enum FamilyIndex : size_t { kFilter, kRepeat, kMipFilter, kMipBias, kMinMip, kMaxMip, kMaxAniso, kMipEnable };

// The words a setter value gives, by family; false when the value is refused.
bool SamplerWord(const SamplerFamily& family, RValue* args, int n, uint32_t* word)
{
    switch (family.family) {
    case Family::Filter:
        *word = ZZGB(args, n) ? 1 : 0;
        return true;
    // The word is inverted: 0 stands for repeating and 1 for not repeating. GetSamplerFamily turns
    // it round again.
    case Family::Repeat:
        *word = ZZGB(args, n) ? 0 : 1;
        return true;
    // The float's bits are stored, as for the fog distances, so a bias of -0.5 keeps its sign and
    // fraction.
    case Family::Float:
        *word = std::bit_cast<uint32_t>(ZZGF(args, n));
        return true;
    case Family::Aniso: {
        int32_t value = ZZGI32(args, n);
        // A value outside 1 to 16 gives a console message and not a script error, so the script
        // runs on with the old setting.
        if (value < 1 || value > 16) {
            g_DebugConsole.Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
            return false;
        }
        *word = uint32_t(value);
        return true;
    }
    // Passed on without a range check. The mip enable family also comes through here, so its value
    // is not reduced to 0 or 1.
    case Family::Int:
        *word = uint32_t(ZZGI32(args, n));
        return true;
    }
    return false;
}

void SetSamplerFamily(const SamplerFamily& family, uint32_t stage, uint32_t word)
{
    RenderStateManager::SetSamplerState(stage, family.kind, word);
    // Filter and Repeat each drive two sampler states: magnifying and minifying, or the U and V
    // directions. Both get the same word, so GetSamplerFamily needs to read only the first.
    if (family.family == Family::Filter)
        RenderStateManager::SetSamplerState(stage, kSS_MinFilter, word);
    if (family.family == Family::Repeat)
        RenderStateManager::SetSamplerState(stage, kSS_AddressV, word);
}

void GetSamplerFamily(const SamplerFamily& family, uint32_t stage, RValue& result)
{
    uint32_t word = RenderStateManager::GetSamplerState(stage, family.kind);
    switch (family.family) {
    case Family::Filter:
        // Only the word 1 counts as linear; any other word reads as false.
        SetNumber(result, word == 1 ? 1 : 0);
        break;
    case Family::Repeat:
        SetNumber(result, word == 0 ? 1 : 0);
        break;
    case Family::Float:
        SetNumber(result, std::bit_cast<float>(word));
        break;
    // Int and Aniso words are plain numbers, so they are returned as they are.
    default:
        SetNumber(result, word);
        break;
    }
}

double OutOfRangeResult(const SamplerFamily& family)
{
    // The answer for a wrong argument count or a stage that does not exist: false for the two
    // yes/no families, -1 for the numeric ones.
    return family.family == Family::Filter || family.family == Family::Repeat ? 0 : -1;
}

template <size_t F>
void F_SamplerSet(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const SamplerFamily& family = kFamilies[F];
    if (argc != 1) {
        Runtime_Error("%s", family.messages[0]);
        return;
    }
    uint32_t word;
    // The value is converted once, before the loop, so a refused value changes no stage at all.
    if (!SamplerWord(family, args, 0, &word))
        return;
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage)
        SetSamplerFamily(family, stage, word);
}

template <size_t F>
void F_SamplerSetExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const SamplerFamily& family = kFamilies[F];
    if (argc != 2) {
        Runtime_Error("%s", family.messages[1]);
        return;
    }
    uint32_t word;
    // The value is checked before the stage, so a bad anisotropy value is reported even when the
    // stage is out of range too.
    if (!SamplerWord(family, args, 1, &word))
        return;
    // A negative stage becomes a very large unsigned number, -1 becoming 4294967295, so the single
    // comparison below rejects both ends. Such a call is ignored without an error.
    uint32_t stage = uint32_t(ZZGI32(args, 0));
    if (stage < kTextureStageCount)
        SetSamplerFamily(family, stage, word);
}

template <size_t F>
void F_SamplerGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    const SamplerFamily& family = kFamilies[F];
    SetNumber(result, OutOfRangeResult(family));
    if (argc != 0) {
        Runtime_Error("%s", family.messages[2]);
        return;
    }
    // Stage 0 stands for all stages, which holds after the plain setter. A value set on another
    // stage alone is visible only through the _ext getter.
    GetSamplerFamily(family, 0, result);
}

template <size_t F>
void F_SamplerGetExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const SamplerFamily& family = kFamilies[F];
    // Written first, so an out-of-range stage, which raises no error, still returns a defined
    // value.
    SetNumber(result, OutOfRangeResult(family));
    if (argc != 1) {
        Runtime_Error("%s", family.messages[3]);
        return;
    }
    uint32_t stage = uint32_t(ZZGI32(args, 0));
    if (stage < kTextureStageCount)
        GetSamplerFamily(family, stage, result);
}

// --- Registration rows, in the order of the "3D.." group.

const BuiltinFunction kFlushRows[] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};

// The name and the handler come from the same index, so a script name cannot end up with another
// row's state.
#define SET_ONE(i) {kOneSetters[i].name, F_SetOne<i>, 1}
#define GET_ONE(i) {kOneGetters[i].name, F_GetOne<i>, 0}
// Neighbouring string literals join at compile time: "texfilter" gives gpu_set_texfilter and
// gpu_set_texfilter_ext. The name must therefore be a literal, not a variable.
#define FAMILY_SETTERS(name, f) {"gpu_set_" name, F_SamplerSet<f>, 1}, {"gpu_set_" name "_ext", F_SamplerSetExt<f>, 2}
#define FAMILY_GETTERS(name, f) {"gpu_get_" name, F_SamplerGet<f>, 0}, {"gpu_get_" name "_ext", F_SamplerGetExt<f>, 1}

// A count of -1 marks built-ins that do not declare one fixed number, such as those taking either
// separate values or one array. Some handlers appear under two spellings, color and colour or
// texfilter and tex_filter; both names act on the same state, and error messages use one spelling
// for both.
const BuiltinFunction kStateRows[] = {
    {"gpu_set_sprite_cull", F_SetSpriteCull, 1},
    SET_ONE(0), SET_ONE(1), SET_ONE(2), SET_ONE(3), SET_ONE(4), SET_ONE(5), SET_ONE(6), SET_ONE(7), SET_ONE(8),
    {"gpu_set_depth", F_SetDepth, 1},
    SET_ONE(9), SET_ONE(10), SET_ONE(11),
    {"gpu_set_fog", F_SetFog, -1},
    SET_ONE(12),
    {"gpu_set_blendmode", F_SetBlendMode, 1},
    {"gpu_set_blendmode_ext", F_SetBlendModeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha, -1},
    {"gpu_set_blendequation", F_SetBlendEquation, 1},
    {"gpu_set_blendequation_sepalpha", F_SetBlendEquationSepAlpha, 2},
    {"gpu_set_colorwriteenable", F_SetColourWriteEnable, -1},
    {"gpu_set_colourwriteenable", F_SetColourWriteEnable, -1},
    SET_ONE(13), SET_ONE(14),
    FAMILY_SETTERS("texfilter", kFilter), FAMILY_SETTERS("texrepeat", kRepeat),
    FAMILY_SETTERS("tex_filter", kFilter), FAMILY_SETTERS("tex_repeat", kRepeat),
    FAMILY_SETTERS("tex_mip_filter", kMipFilter), FAMILY_SETTERS("tex_mip_bias", kMipBias),
    FAMILY_SETTERS("tex_min_mip", kMinMip), FAMILY_SETTERS("tex_max_mip", kMaxMip),
    FAMILY_SETTERS("tex_max_aniso", kMaxAniso), FAMILY_SETTERS("tex_mip_enable", kMipEnable),
    {"gpu_get_sprite_cull", F_GetSpriteCull, 0},
    GET_ONE(0), GET_ONE(1), GET_ONE(2), GET_ONE(3), GET_ONE(4), GET_ONE(5), GET_ONE(6), GET_ONE(7), GET_ONE(8),
    {"gpu_get_depth", F_GetDepth, 0},
    GET_ONE(9), GET_ONE(10), GET_ONE(11),
    {"gpu_get_fog", F_GetFog, 0},
    GET_ONE(12),
    {"gpu_get_blendmode", F_GetBlendMode, 0},
    {"gpu_get_blendmode_ext", F_GetBlendModeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha, 0},
    GET_ONE(13), GET_ONE(14), GET_ONE(15), GET_ONE(16),
    {"gpu_get_blendequation", F_GetBlendEquation, 0},
    {"gpu_get_blendequation_sepalpha", F_GetBlendEquationSepAlpha, 0},
    {"gpu_get_colorwriteenable", F_GetColourWriteEnable, 0},
    {"gpu_get_colourwriteenable", F_GetColourWriteEnable, 0},
    GET_ONE(17), GET_ONE(18),
    FAMILY_GETTERS("texfilter", kFilter), FAMILY_GETTERS("texrepeat", kRepeat),
    FAMILY_GETTERS("tex_filter", kFilter), FAMILY_GETTERS("tex_repeat", kRepeat),
    FAMILY_GETTERS("tex_mip_filter", kMipFilter), FAMILY_GETTERS("tex_mip_bias", kMipBias),
    FAMILY_GETTERS("tex_min_mip", kMinMip), FAMILY_GETTERS("tex_max_mip", kMaxMip),
    FAMILY_GETTERS("tex_max_aniso", kMaxAniso), FAMILY_GETTERS("tex_mip_enable", kMipEnable),
    {"gpu_push_state", F_PushState, 0},
    {"gpu_pop_state", F_PopState, 0},
    {"gpu_get_state", F_GetState, 0},
    {"gpu_set_state", F_SetState, 1},
    {"gpu_set_scissor", F_SetScissor, -1},
    {"gpu_get_scissor", F_GetScissor, 0},
};

#undef SET_ONE
#undef GET_ONE
#undef FAMILY_SETTERS
#undef FAMILY_GETTERS

template <size_t N>
void AddRows(const BuiltinFunction (&rows)[N])
{
    // Rows are added strictly in table order, so moving a row in a table moves its place in the
    // registration.
    for (const BuiltinFunction& row : rows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

} // namespace

void GPU_RegisterFlushBuiltins()
{
    AddRows(kFlushRows);
}

void GPU_RegisterStateBuiltins()
{
    AddRows(kStateRows);
}

float GR_GetDrawDepth()
{
    return g_drawDepth;
}

// Writes the value directly, with no argument checks; gpu_get_depth reports it from then on.
void GR_SetDrawDepth(float depth)
{
    g_drawDepth = depth;
}

bool GR_SpriteCullOff()
{
    return g_spriteCullOff;
}

// Takes the inverted sense: true here has the effect of gpu_set_sprite_cull(false).
void GR_SetSpriteCullOff(bool off)
{
    g_spriteCullOff = off;
}
