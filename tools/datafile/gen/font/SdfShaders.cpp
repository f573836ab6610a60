/*
 * Assembles the three text shaders from string pieces. Entry joins the shared pixel head with one
 * mode's body and pairs the result with the common vertex stage. The bodies call Field, HalfEdge,
 * Inside and Over from that head, so they do not compile alone, and a change to the head reaches
 * all three shaders.
 */
#include "SdfShaders.h"

namespace datafile::gen {

namespace {

const char* const kVertex = R"(#version 330 core
layout(std140) uniform Transform { mat4 tq_Matrices[5]; };
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
out vec4 v_colour;
out vec2 v_texcoord;
void main()
{
    gl_Position = tq_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_texcoord = in_TextureCoord;
}
)";

// What every pixel stage shares: the field at the pixel and the half width of a smoothed edge.
const char* const kPixelHead = R"(#version 330 core
uniform sampler2D tq_BaseTexture;
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 o_colour;
float Field() { return texture(tq_BaseTexture, v_texcoord).a; }
float HalfEdge(vec2 distPerUV) { return clamp(0.5 * length(fwidth(v_texcoord) * distPerUV), 0.0001, 0.5); }
float Inside(float field, float threshold, float w) { return smoothstep(threshold - w, threshold + w, field); }
// Straight-alpha "over".
vec4 Over(vec4 top, vec4 bottom)
{
    float a = top.a + bottom.a * (1.0 - top.a);
    vec3 c = (top.rgb * top.a + bottom.rgb * bottom.a * (1.0 - top.a)) / max(a, 0.00001);
    return vec4(c, a);
}
)";

// With w = 0.1 the alpha rises from 0 at a field of 0.4 through half at 0.5 to full at 0.6.
// HalfEdge's lower limit keeps the two ends of that ramp apart.
const char* const kPlain = R"(
layout(std140) uniform SdfPlain { vec2 tq_SDF_Dist_UV; };
void main()
{
    float w = HalfEdge(tq_SDF_Dist_UV);
    o_colour = vec4(v_colour.rgb, v_colour.a * Inside(Field(), 0.5, w));
}
)";

// Layers are laid from the bottom up: glow, outline, core. The vertex alpha is applied once, after
// they are merged, so lower layers do not show through the core as text fades.
const char* const kEffect = R"(
layout(std140) uniform SdfEffect {
    vec2 tq_SDF_Dist_UV;
    float tq_SDF_DrawGlow;
    vec2 tq_SDF_Glow_MinMax;
    vec4 tq_SDF_Glow_Col;
    float tq_SDF_DrawOutline;
    float tq_SDF_Outline_Thresh;
    vec4 tq_SDF_Outline_Col;
    float tq_SDF_Core_Thresh;
    vec4 tq_SDF_Core_Col;
};
void main()
{
    float field = Field();
    float w = HalfEdge(tq_SDF_Dist_UV);
    vec4 colour = vec4(0.0);
    if (tq_SDF_DrawGlow > 0.5) {
        float glow = smoothstep(tq_SDF_Glow_MinMax.x, tq_SDF_Glow_MinMax.y, field);
        colour = vec4(tq_SDF_Glow_Col.rgb, tq_SDF_Glow_Col.a * glow);
    }
    if (tq_SDF_DrawOutline > 0.5)
        colour = Over(vec4(tq_SDF_Outline_Col.rgb, tq_SDF_Outline_Col.a * Inside(field, tq_SDF_Outline_Thresh, w)),
                      colour);
    vec4 core = vec4(tq_SDF_Core_Col.rgb * v_colour.rgb, tq_SDF_Core_Col.a * Inside(field, tq_SDF_Core_Thresh, w));
    colour = Over(core, colour);
    o_colour = vec4(colour.rgb, colour.a * v_colour.a);
}
)";

// The max keeps the upper end above the lower one, since smoothstep is undefined when they are
// equal.
const char* const kBlur = R"(
layout(std140) uniform SdfBlur {
    vec2 tq_SDF_Blur_MinMax;
    vec4 tq_SDF_Blur_Col;
};
void main()
{
    float shadow = smoothstep(tq_SDF_Blur_MinMax.x, max(tq_SDF_Blur_MinMax.y, tq_SDF_Blur_MinMax.x + 0.0001), Field());
    o_colour = vec4(tq_SDF_Blur_Col.rgb, tq_SDF_Blur_Col.a * shadow * v_colour.a);
}
)";

// The head comes first because GLSL wants the #version line before other code; the bodies carry
// none.
ShaderEntry Entry(const char* name, const char* body)
{
    return ShaderEntry{name, kShaderTypeGLSL, kVertex, std::string(kPixelHead) + body,
                       {"in_Position", "in_Colour", "in_TextureCoord"}};
}

} // namespace

std::vector<ShaderEntry> SdfShaderEntries()
{
    return {Entry("__zz_sdf_shader", kPlain), Entry("__zz_sdf_effect_shader", kEffect),
            Entry("__zz_sdf_blur_shader", kBlur)};
}

} // namespace datafile::gen
