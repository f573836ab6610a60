// The three shaders the runner draws signed-distance-field text with, as a game's data file carries them: shader
// entries named "__zz_sdf_shader" (plain glyphs), "__zz_sdf_effect_shader" (core, outline and glow) and
// "__zz_sdf_blur_shader" (the soft drop shadow), GLSL 330 core.
//
// The glyph's texture holds the distance field in alpha: 0.5 on the outline, more inside, less outside, changing
// by 1 / (2 x spread) a texel. Every shader reads the uniforms the runner sets for its mode ("tq_SDF_..." in one
// uniform block) and samples "tq_BaseTexture"; edges are smoothed over about one screen pixel, measured through
// the screen-space change of the texture coordinates times "tq_SDF_Dist_UV" (the field's change per unit of
// texture coordinate, times 0.8). The vertex colour's alpha scales the result; plain glyphs and the core also
// take its colour.
#pragma once

#include "datafile/Chunk_SHDR.h"

#include <vector>

namespace datafile::gen {

// The entries in mode order (plain, effect, blur), each with the inputs in_Position, in_Colour and
// in_TextureCoord of the textured vertex layout.
std::vector<ShaderEntry> SdfShaderEntries();

} // namespace datafile::gen
