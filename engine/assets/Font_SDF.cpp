/*
 * Runs the shader state around a pass of distance-field text and keeps the FreeType library that
 * such fonts share. Font_InitSDFShaders caches the shaders and uniform handles by mode;
 * Font_SDF_BeginDraw then picks a mode, sends the values from Font_SDF_Uniforms and saves the
 * sampler filters, which Font_SDF_EndDraw puts back. All of this meets in g_sdf, where activeMode
 * tells whether there is anything to undo. A separate table, kEffectKeys, maps struct members to
 * FontEffectParams fields and serves both reading and writing of the settings.
 */
#include "assets/Font_SDF.h"

#include "assets/CFontTQ.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "script/Builtin_Args.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kModeCount = 3;
// The position in this array is the mode number, which also indexes the shaders, the uniforms and
// kModeUniforms.
constexpr const char* kShaderNames[kModeCount] = {"__zz_sdf_shader", "__zz_sdf_effect_shader",
                                                  "__zz_sdf_blur_shader"};

struct CachedUniform {
    const char* name;
    int32_t handle;
};

// A handle or shader stays unset until Font_InitSDFShaders runs. savedFilters holds the
// magnification filter first, then the minification filter, and means something only while
// activeMode is not -1.
struct SDFState {
    FT_Library library = nullptr;
    int32_t currentSpread = 8;
    Shader* shaders[kModeCount] = {};
    std::vector<CachedUniform> uniforms[kModeCount];
    int32_t activeMode = -1;
    uint32_t savedFilters[2] = {};
};

SDFState g_sdf;

// Nine is the length of the longest row; shorter rows end in nulls, which the loader skips. The
// names must match those in Font_SDF_Uniforms, because the handles are looked up by text.
const char* const kModeUniforms[kModeCount][9] = {
    {"tq_SDF_Dist_UV"},
    {"tq_SDF_Dist_UV", "tq_SDF_DrawGlow", "tq_SDF_Glow_MinMax", "tq_SDF_Glow_Col", "tq_SDF_DrawOutline",
     "tq_SDF_Outline_Thresh", "tq_SDF_Outline_Col", "tq_SDF_Core_Thresh", "tq_SDF_Core_Col"},
    {"tq_SDF_Blur_MinMax", "tq_SDF_Blur_Col"},
};

// The lowest byte becomes the first component. 0x0080FF gives 1.0, about 0.502 and 0.0, followed
// by the separate alpha.
FontSDFUniform Colour(const char* name, uint32_t colour, float alpha)
{
    return {name, 4, {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                      float((colour >> 16) & 0xFF) / 255.0f, alpha}};
}

FontSDFUniform Flag(const char* name, uint8_t on)
{
    return {name, 1, {on ? 1.0f : 0.0f}};
}

int32_t HandleOf(int32_t mode, const char* name)
{
    for (const CachedUniform& uniform : g_sdf.uniforms[mode]) {
        if (std::strcmp(uniform.name, name) == 0)
            return uniform.handle;
    }
    return -1;
}

// The sampler of the shader's base texture: the stage the pass filters linearly.
uint32_t BaseStage(const Shader* shader)
{
    // A shader without a base texture slot falls back to stage 0.
    return shader->baseTextureSlot >= 0 ? uint32_t(shader->baseTextureSlot) : 0;
}

// --- Effect settings read from a struct

enum class Reading { Bool, Colour, Offset, Limited };

// low and high count only for Limited. offset is the field's byte position in FontEffectParams,
// and the field's type must fit the reading: one byte for Bool, a uint32_t for Colour, a float for
// the other two.
struct EffectKey {
    const char* name;
    const char* alternative; // the "Color" spelling of a colour
    Reading reading;
    float low, high;
    size_t offset;
};

#define EFFECT_FIELD(field) offsetof(FontEffectParams, field)
// A new setting needs just a row here to be both read and written. Thickness is the one limited
// value that may be negative, which thins the glyph instead of widening it.
const EffectKey kEffectKeys[] = {
    {"thickness", nullptr, Reading::Limited, -32, 32, EFFECT_FIELD(thickness)},
    {"coreColour", "coreColor", Reading::Colour, 0, 0, EFFECT_FIELD(coreColour)},
    {"coreAlpha", nullptr, Reading::Limited, 0, 1, EFFECT_FIELD(coreAlpha)},
    {"glowEnable", nullptr, Reading::Bool, 0, 0, EFFECT_FIELD(glowEnable)},
    {"glowStart", nullptr, Reading::Limited, 0, 64, EFFECT_FIELD(glowStart)},
    {"glowEnd", nullptr, Reading::Limited, 0, 64, EFFECT_FIELD(glowEnd)},
    {"glowColour", "glowColor", Reading::Colour, 0, 0, EFFECT_FIELD(glowColour)},
    {"glowAlpha", nullptr, Reading::Limited, 0, 1, EFFECT_FIELD(glowAlpha)},
    {"outlineEnable", nullptr, Reading::Bool, 0, 0, EFFECT_FIELD(outlineEnable)},
    {"outlineDistance", nullptr, Reading::Limited, 0, 64, EFFECT_FIELD(outlineDistance)},
    {"outlineColour", "outlineColor", Reading::Colour, 0, 0, EFFECT_FIELD(outlineColour)},
    {"outlineAlpha", nullptr, Reading::Limited, 0, 1, EFFECT_FIELD(outlineAlpha)},
    {"dropShadowEnable", nullptr, Reading::Bool, 0, 0, EFFECT_FIELD(dropShadowEnable)},
    {"dropShadowSoftness", nullptr, Reading::Limited, 0, 64, EFFECT_FIELD(dropShadowSoftness)},
    {"dropShadowOffsetX", nullptr, Reading::Offset, 0, 0, EFFECT_FIELD(dropShadowOffsetX)},
    {"dropShadowOffsetY", nullptr, Reading::Offset, 0, 0, EFFECT_FIELD(dropShadowOffsetY)},
    {"dropShadowColour", "dropShadowColor", Reading::Colour, 0, 0, EFFECT_FIELD(dropShadowColour)},
    {"dropShadowAlpha", nullptr, Reading::Limited, 0, 1, EFFECT_FIELD(dropShadowAlpha)},
};
#undef EFFECT_FIELD

// v not below high (NaN included) gives high, else not above low gives low.
float Limit(float v, float low, float high)
{
    // The test is negated on purpose: v >= high would be false for NaN and let it fall through to
    // low. With the range 0 to 1, 1.5 gives 1 and -0.2 gives 0.
    if (!(v < high))
        return high;
    return v > low ? v : low;
}

// The first spelling wins when both are set. A member that exists but is unset counts as absent,
// so its field is left alone.
RValue* Member(ZZObjectBase* settings, const EffectKey& key)
{
    RValue* value = settings->FindVarSlotByName(key.name);
    if ((!value || value->Kind() == VALUE_UNSET) && key.alternative)
        value = settings->FindVarSlotByName(key.alternative);
    return value && value->Kind() != VALUE_UNSET ? value : nullptr;
}

void Store(FontEffectParams* params, const EffectKey& key, RValue* value)
{
    // The offset counts bytes, so it is added to a byte pointer before the cast to the field's
    // type.
    auto* field = reinterpret_cast<uint8_t*>(params) + key.offset;
    switch (key.reading) {
    case Reading::Bool:
        *field = ZZGB(value, 0) ? 1 : 0;
        break;
    case Reading::Colour:
        *reinterpret_cast<uint32_t*>(field) = ZZGU32(value, 0);
        break;
    case Reading::Offset:
        *reinterpret_cast<float*>(field) = ZZGF(value, 0);
        break;
    case Reading::Limited:
        *reinterpret_cast<float*>(field) = Limit(ZZGF(value, 0), key.low, key.high);
        break;
    }
}

} // namespace

// --- FreeType

void Font_SDF_StartFreeType()
{
    // FreeType returns 0 for success. On failure the library stays null and the current spread
    // keeps its value.
    if (const FT_Error error = FT_Init_FreeType(&g_sdf.library)) {
        g_DebugConsole.Output("Error while initialising FreeType %d\n", error);
        g_sdf.library = nullptr;
        return;
    }
    FT_Int spread = 0;
    // If the property cannot be read the library is still usable, and the spread stays as it was.
    if (const FT_Error error = FT_Property_Get(g_sdf.library, "bsdf", "spread", &spread))
        g_DebugConsole.Output("Couldn't get SDF spread value from FreeType %d\n", error);
    else
        g_sdf.currentSpread = spread;
}

void Font_SDF_StopFreeType()
{
    // The null test and the reset below make a second stop, or a stop after a failed start, do
    // nothing.
    if (g_sdf.library)
        FT_Done_FreeType(g_sdf.library);
    g_sdf.library = nullptr;
}

FT_LibraryRec_* Font_FreeTypeLibrary()
{
    return g_sdf.library;
}

int32_t Font_CurrentSpread()
{
    return g_sdf.currentSpread;
}

// --- Shaders

void Font_InitSDFShaders()
{
    // Each list is cleared before it is filled, so a repeated call does not leave old handles in
    // front of the new ones. A missing shader is stored as null with handles of -1, and BeginDraw
    // then leaves that mode alone.
    for (int32_t mode = 0; mode < kModeCount; ++mode) {
        Shader* shader = Shader_Data(Shader_Find(kShaderNames[mode]));
        g_sdf.shaders[mode] = shader;
        g_sdf.uniforms[mode].clear();
        for (const char* name : kModeUniforms[mode]) {
            if (name)
                g_sdf.uniforms[mode].push_back({name, shader ? Shader_FindUniform(shader, name) : -1});
        }
    }
    g_sdf.activeMode = -1;
}

void Font_SDF_ForgetShaders()
{
    for (int32_t mode = 0; mode < kModeCount; ++mode) {
        g_sdf.shaders[mode] = nullptr;
        g_sdf.uniforms[mode].clear();
    }
    // Without this a late Font_SDF_EndDraw would go on to change the selected shader for a pass
    // that is gone.
    g_sdf.activeMode = -1;
}

namespace {

float Font_SDF_Threshold(float distance, float spread)
{
    // With a spread of 8, a distance of 0 gives 0.5, 4 gives 0.25, and 8 gives 0, which is raised
    // to 0.001. Negative distances lie inside the glyph and give more than 0.5. The spread must
    // not be 0.
    const float value = 1.0f - (distance * (1.0f / (2.0f * spread)) + 0.5f);
    if (value < 0.001f)
        return 0.001f;
    return value > 0.9999f ? 0.9999f : value;
}

} // namespace

std::vector<FontSDFUniform> Font_SDF_Uniforms(int32_t mode, const CFontTQ* font, const FontEffectParams& p,
                                              int32_t width, int32_t height)
{
    const auto s = float(font->sdfSpread);
    const float t = p.thickness;
    // Scales with the page and shrinks with the spread: a page 1024 texels wide at spread 8 gives
    // 1024 * 0.4 / 8 = 51.2.
    const FontSDFUniform distance{"tq_SDF_Dist_UV", 2, {float(width) * 0.4f / s, float(height) * 0.4f / s}};
    switch (mode) {
    case 0:
        return {distance};
    case 1:
        // Every distance is counted from the thickened edge, so thickness moves core, outline and
        // glow together. The glow's minimum comes from glowEnd, because the field falls with
        // distance: start 0 and end 8 at thickness 0 and spread 8 give 0.001 and 0.5.
        return {distance,
                Flag("tq_SDF_DrawGlow", p.glowEnable),
                {"tq_SDF_Glow_MinMax", 2,
                 {Font_SDF_Threshold(t + p.glowEnd, s), Font_SDF_Threshold(t + p.glowStart, s)}},
                Colour("tq_SDF_Glow_Col", p.glowColour, p.glowAlpha),
                Flag("tq_SDF_DrawOutline", p.outlineEnable),
                {"tq_SDF_Outline_Thresh", 1, {Font_SDF_Threshold(t + p.outlineDistance, s)}},
                Colour("tq_SDF_Outline_Col", p.outlineColour, p.outlineAlpha),
                {"tq_SDF_Core_Thresh", 1, {Font_SDF_Threshold(t, s)}},
                Colour("tq_SDF_Core_Col", p.coreColour, p.coreAlpha)};
    default:
        // The softness is split evenly around the thickened edge. Softness 4 at thickness 0 and
        // spread 8 gives 0.375 and 0.625. The upper value uses the same formula without the
        // limits.
        return {{"tq_SDF_Blur_MinMax", 2,
                 {Font_SDF_Threshold(t + p.dropShadowSoftness / 2.0f, s),
                  0.5f - (t - p.dropShadowSoftness / 2.0f) / (2.0f * s)}},
                Colour("tq_SDF_Blur_Col", p.dropShadowColour, p.dropShadowAlpha)};
    }
}

// Tells the caller whether a shadow pass is needed. It refuses under a script's shader because
// BeginDraw would not select the shadow shader then.
bool Font_EffectsActive(const CFontTQ* font, const FontEffectParams* params)
{
    if (!font || Shader_Selected() || !font->IsSDF())
        return false;
    const FontEffectParams& p = params ? *params : font->effects;
    return p.effectsEnabled && p.dropShadowEnable;
}

void Font_SDF_BeginDraw(CFontTQ* font, bool shadowPass, const FontEffectParams* params)
{
    if (!font)
        return;
    const int32_t page = font->TexturePageId();
    // The page's size is needed for the uniforms, so without a usable texture the pass ends before
    // any state is touched.
    const TexturePage* row = page >= 0 ? GR_Texture_Get(page, false, false, false, true) : nullptr;
    if (!row || row->textureWidth == 0 || row->textureHeight == 0)
        return;
    // The spread is a property of the whole library, so it is switched when a font with another
    // one is drawn. This comes before the script shader test, so such a font gets its spread under
    // a script's shader too. On failure currentSpread is unchanged and the next pass tries again.
    if (font->HasGlyphCache() && font->sdfSpread != g_sdf.currentSpread) {
        FT_Int spread = font->sdfSpread;
        if (!g_sdf.library || FT_Property_Set(g_sdf.library, "bsdf", "spread", &spread) != 0)
            g_DebugConsole.Output("Could not set spread value of %d for SDF rendering of font %s\n", font->sdfSpread,
                                  font->fontName ? font->fontName : "unknown");
        else
            g_sdf.currentSpread = font->sdfSpread;
    }
    const FontEffectParams& p = params ? *params : font->effects;
    if (Shader_Selected())
        return;
    // Effects off gives mode 0 even for a shadow pass. A shadow pass for a font without a drop
    // shadow falls back to mode 1.
    const int32_t mode = !p.effectsEnabled ? 0 : shadowPass && p.dropShadowEnable ? 2 : 1;
    Shader* shader = g_sdf.shaders[mode];
    if (!shader || g_sdf.activeMode != -1)
        return;
    Shader_Select(shader);
    Shader_Apply();
    for (const FontSDFUniform& uniform : Font_SDF_Uniforms(mode, font, p, row->textureWidth, row->textureHeight))
        Shader_SetUniformFloats(HandleOf(mode, uniform.name), uniform.count, uniform.values);
    const uint32_t stage = BaseStage(shader);
    // Both filters are read before they are overwritten, since EndDraw has no other record of
    // them.
    g_sdf.savedFilters[0] = RenderStateManager::GetSamplerState(stage, kSS_MagFilter);
    g_sdf.savedFilters[1] = RenderStateManager::GetSamplerState(stage, kSS_MinFilter);
    RenderStateManager::SetSamplerState(stage, kSS_MagFilter, 1);
    RenderStateManager::SetSamplerState(stage, kSS_MinFilter, 1);
    // Set last: every early return above leaves -1, so the matching EndDraw does nothing.
    g_sdf.activeMode = mode;
}

void Font_SDF_EndDraw()
{
    if (g_sdf.activeMode == -1)
        return;
    if (const Shader* shader = g_sdf.shaders[g_sdf.activeMode]) {
        // The stage is worked out from the pass's own shader, so the filters go back to the stage
        // they were taken from.
        const uint32_t stage = BaseStage(shader);
        RenderStateManager::SetSamplerState(stage, kSS_MagFilter, g_sdf.savedFilters[0]);
        RenderStateManager::SetSamplerState(stage, kSS_MinFilter, g_sdf.savedFilters[1]);
    }
    // Selecting none is the right way back, because BeginDraw starts a pass only when no shader
    // was selected.
    Shader_Select(nullptr);
    Shader_Apply();
    g_sdf.activeMode = -1;
}

int32_t Font_SDF_ActiveMode()
{
    return g_sdf.activeMode;
}

void Font_ApplyEffectStruct(FontEffectParams* params, ZZObjectBase* settings)
{
    if (!params || !settings)
        return;
    for (const EffectKey& key : kEffectKeys) {
        if (RValue* value = Member(settings, key))
            Store(params, key, value);
    }
}

// --- The font's SDF switches and its settings as a struct

void CFontTQ::SetSDF(bool enable)
{
    if (!HasGlyphCache())
        return;
    sdfEnabled = enable;
    // Cached glyphs are either plain bitmaps or distance fields, so a change of kind discards
    // them. Setting the same value again keeps the cache.
    if (uint8_t(enable) != cache.renderSDF) {
        cache.renderSDF = enable;
        cache.ResetSlots();
    }
}

void CFontTQ::SetSDFSpread(int32_t spread)
{
    if (!HasGlyphCache())
        return;
    sdfSpread = spread;
    if (spread != cache.spread) {
        cache.spread = spread;
        // Plain glyphs do not depend on the spread. The new value is stored either way and applies
        // once SDF rendering is turned on.
        if (cache.renderSDF)
            cache.ResetSlots();
    }
}

// Writes a new struct holding each setting under its first spelling, so Font_ApplyEffectStruct can
// read it back. effectsEnabled has no key and is not included.
void CFontTQ::GetEffectParams(RValue& result) const
{
    ZZObjectBase* settings = ZZObjectBase_Alloc(20);
    Struct_InitObject(settings);
    RValue_InitObject(&result, settings);
    for (const EffectKey& key : kEffectKeys) {
        const uint8_t* field = reinterpret_cast<const uint8_t*>(&effects) + key.offset;
        switch (key.reading) {
        case Reading::Bool:
            settings->AddBool(key.name, *field, 7);
            break;
        case Reading::Colour:
            // A double holds every 32-bit unsigned value exactly, so colours come back unchanged.
            settings->AddReal(key.name, double(*reinterpret_cast<const uint32_t*>(field)), 7);
            break;
        // Offset and Limited fields are both floats and are written as they stand, with no
        // limiting on the way out.
        default:
            settings->AddReal(key.name, double(*reinterpret_cast<const float*>(field)), 7);
            break;
        }
    }
}
