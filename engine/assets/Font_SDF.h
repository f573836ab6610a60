// Signed-distance-field text and font effects: the one FreeType library of the font-file fonts with the current
// spread of its bitmap-to-distance module ("bsdf"), the three SDF shaders of the data file with their uniforms,
// the shader state around one pass of SDF text, and the effect settings of a font.
//
// An SDF glyph's texel holds the field value of the distance to the glyph's edge: 0.5 on the edge, 1 / (2 spread)
// less for every pixel outside. thr(d), the value d pixels outside the edge, is 1 - (d / (2 spread) + 0.5),
// limited to 0.001 .. 0.9999.
//
// Modes of a pass: 0 plain ("__zz_sdf_shader"), 1 core, outline and glow ("__zz_sdf_effect_shader"), 2 the drop
// shadow ("__zz_sdf_blur_shader"). A pass selects its mode's shader, sets its uniforms and samples the distance
// field linearly; while a script's shader is set the text is drawn with that shader and nothing of this is
// touched. Exactly one pass is active between Font_SDF_BeginDraw and Font_SDF_EndDraw; a second begin, or an end
// with none active, changes nothing. A shader the data file lacks leaves its passes on the shader state as it was.
//
// Text with a drop shadow is drawn twice (Font_EffectsActive): the shadow pass at the drop-shadow offset, then the
// main pass.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFontTQ;
class ZZObjectBase;
struct FontEffectParams;
struct FT_LibraryRec_;

// --- FreeType
// Makes the library (a previous one is freed by the caller first) and reads the module's spread into the current
// spread: "Error while initialising FreeType %d\n" and "Couldn't get SDF spread value from FreeType %d\n" on the
// debug console.
void Font_SDF_StartFreeType();
void Font_SDF_StopFreeType();
// Null when FreeType could not start.
FT_LibraryRec_* Font_FreeTypeLibrary();
// The spread new fonts take (8 until FreeType says otherwise).
int32_t Font_CurrentSpread();

// --- Shaders
// After every chunk of the data file: the three shaders found by name and their uniforms' handles cached.
void Font_InitSDFShaders();
// The end of a game, before its shaders are freed: none of them is used any more.
void Font_SDF_ForgetShaders();

// One uniform as a pass sets it.
struct FontSDFUniform {
    const char* name;
    int32_t count;
    float values[4];
};
// The uniforms of a mode for a font whose page texture is width x height texels.
std::vector<FontSDFUniform> Font_SDF_Uniforms(int32_t mode, const CFontTQ* font, const FontEffectParams& params,
                                              int32_t width, int32_t height);

// True when the font exists, no script shader is set, the font is an SDF font and the parameters (null: the
// font's own) ask for effects with a drop shadow.
bool Font_EffectsActive(const CFontTQ* font, const FontEffectParams* params);
void Font_SDF_BeginDraw(CFontTQ* font, bool shadowPass, const FontEffectParams* params);
void Font_SDF_EndDraw();
// The mode of the pass in progress, -1 when none.
int32_t Font_SDF_ActiveMode();

// --- Effect settings
// Reads every member the struct has of the settings (all but effectsEnabled) into the parameters: enables as
// bools, colours as unsigned integers ("Colour", else "Color" spelling), offsets as floats, the rest as floats
// limited to their ranges (a NaN takes the upper limit). Absent members leave their fields.
void Font_ApplyEffectStruct(FontEffectParams* params, ZZObjectBase* settings);
