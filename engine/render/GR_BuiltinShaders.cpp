/*
 * Builds the GLSL text of the built-in programs from shared pieces and describes how their inputs,
 * uniform blocks and samplers bind. A table row picks the vertex body and tells which attributes
 * it reads, while the form bits pick the pixel pieces. The pieces are joined in a fixed order,
 * because the first of each shader carries the #version line and the declarations the later ones
 * use. Nothing here touches the device: the functions only return descriptions, which must name
 * exactly what the joined text declares.
 */
#include "render/GR_BuiltinShaders.h"

#include "render/StateManagerM.h"

namespace {

// FogFactor leaves its result unclamped, so that it interpolates linearly over the triangle and is
// clamped per pixel in Finish. With fogstart 100 and rcpfogrange 0.01, a view depth of 150 gives
// 0.5.
const char* const kVertexHead = R"(#version 330 core
layout(std140) uniform ModelViewProjectionConstantBuffer {
    mat4 worldmat;
    mat4 worldviewmat;
    mat4 worldviewprojmat;
};
layout(std140) uniform MaterialConstantBuffer {
    uint lightingenable;
    uint fogenable;
    float fogstart;
    float rcpfogrange;
};
in vec3 in_Position;
in vec4 in_Colour;
out vec4 v_colour;
out vec2 v_texcoord;
out float v_fog;

float FogFactor(vec4 position)
{
    return fogenable != 0u ? ((worldviewmat * position).z - fogstart) * rcpfogrange : 0.0;
}
)";

const char* const kVertexPC = R"(
void main()
{
    vec4 position = vec4(in_Position, 1.0);
    gl_Position = worldviewprojmat * position;
    v_colour = in_Colour;
    v_texcoord = vec2(0.0);
    v_fog = FogFactor(position);
}
)";

const char* const kVertexTextured = R"(
in vec2 in_TexCoord;
void main()
{
    vec4 position = vec4(in_Position, 1.0);
    gl_Position = worldviewprojmat * position;
    v_colour = in_Colour;
    v_texcoord = in_TexCoord;
    v_fog = FogFactor(position);
}
)";

// Directional lights give the direction the light travels, hence the dot with -n, and d likewise
// runs from a point light to the vertex. Ambient is added after the product with the vertex
// colour, so it is not tinted by it, and the vertex alpha passes through unlit.
const char* const kVertexLit = R"(
struct Light {
    vec3 posdir;
    float range;
    vec4 diffusecol;
};
layout(std140) uniform LightingConstantBuffer {
    vec4 ambientcol;
    Light m_dirlights[8];
    Light m_pointlights[8];
};
in vec3 in_Normal;
in vec2 in_TexCoord;
void main()
{
    vec4 position = vec4(in_Position, 1.0);
    gl_Position = worldviewprojmat * position;
    vec4 colour = in_Colour;
    if (lightingenable != 0u) {
        vec3 n = normalize(mat3(worldmat) * in_Normal);
        vec3 p = (worldmat * position).xyz;
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 8; ++i)
            sum += max(dot(-n, m_dirlights[i].posdir), 0.0) * m_dirlights[i].diffusecol;
        for (int i = 0; i < 8; ++i) {
            vec3 d = p - m_pointlights[i].posdir;
            float dist = length(d);
            float inside = dist < m_pointlights[i].range ? 1.0 : 0.0;
            sum += inside * max(dot(-n, d / dist), 0.0) * m_pointlights[i].diffusecol;
        }
        colour.rgb = min(sum.rgb * colour.rgb + ambientcol.rgb, vec3(1.0));
    }
    v_colour = colour;
    v_texcoord = in_TexCoord;
    v_fog = FogFactor(position);
}
)";

const char* const kPixelInputs = R"(#version 330 core
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 o_colour;
)";

// The alpha test discards on equality too: with alpharef 0.5 a pixel of alpha 0.5 is dropped. Fog
// changes only rgb, so blending still sees the tested alpha.
const char* const kPixelFinish = R"(
in float v_fog;
layout(std140) uniform PixelMaterialConstantBuffer {
    uint ps_fogenable;
    float fogcol_r;
    float fogcol_g;
    float fogcol_b;
    uint alphatestenable;
    float alpharef;
    float ps_pad0;
    float ps_pad1;
};

vec4 Finish(vec4 c)
{
    if (alphatestenable != 0u && alpharef >= c.a)
        discard;
    if (ps_fogenable != 0u)
        c.rgb = mix(c.rgb, vec3(fogcol_r, fogcol_g, fogcol_b), clamp(v_fog, 0.0, 1.0));
    return c;
}
)";

// The plain form's Finish: what the full one does with the alpha test and fog off.
const char* const kPixelPlainFinish = R"(
vec4 Finish(vec4 c) { return c; }
)";

const char* const kPixelColourMain = R"(
void main() { o_colour = Finish(v_colour); }
)";

const char* const kPixelSampledMain = R"(
uniform sampler2D simpleTexture;
void main() { o_colour = Finish(texture(simpleTexture, v_texcoord) * v_colour); }
)";

struct ProgramRow {
    const char* vertexBody;
    bool textured;
    bool normal;
    bool lit;
};

// Indexed by GR_BuiltinProgram, so the rows must keep the order of that enum. Unlit VertexPNCT
// shares the body of VertexTCP and leaves its normal unread; the inputs are found by semantic, so
// the different vertex order does not matter.
const ProgramRow kPrograms[kBuiltinProgramCount] = {
    {kVertexPC, false, false, false},
    {kVertexTextured, true, false, false},
    {kVertexTextured, true, false, false},
    {kVertexLit, true, true, true},
};

} // namespace

GfxProgramDesc GR_BuiltinProgramDesc(GR_BuiltinProgram program, GR_PixelForm form)
{
    const ProgramRow& row = kPrograms[program];
    const bool plain = form & kPixelPlain;
    const bool sampled = row.textured && !(form & kPixelUntextured);
    GfxProgramDesc desc;
    desc.vertexSource = std::string(kVertexHead) + row.vertexBody;
    desc.pixelSource = std::string(kPixelInputs) + (plain ? kPixelPlainFinish : kPixelFinish) +
                       (sampled ? kPixelSampledMain : kPixelColourMain);
    desc.inputs = {{"in_Position", "POSITION", 0}, {"in_Colour", "COLOR", 0}};
    if (row.normal)
        desc.inputs.push_back({"in_Normal", "NORMAL", 0});
    // This asks the row and not the form: the vertex body still declares in_TexCoord when the
    // pixel shader does not sample.
    if (row.textured)
        desc.inputs.push_back({"in_TexCoord", "TEXCOORD", 0});
    desc.constantBuffers = {{"ModelViewProjectionConstantBuffer", 0}, {"MaterialConstantBuffer", 1}};
    // The plain Finish declares no pixel material block, so there is none to bind.
    if (!plain)
        desc.constantBuffers.push_back({"PixelMaterialConstantBuffer", int32_t(kPixelMaterialSlot)});
    if (row.lit)
        desc.constantBuffers.push_back({"LightingConstantBuffer", 2});
    if (sampled)
        desc.samplers = {{"simpleTexture", 0}};
    return desc;
}

GfxProgramDesc GR_CopyProgramDesc()
{
    GfxProgramDesc desc;
    // The corners come from gl_VertexID, so no vertex buffer is read. Corner (-1, 1) gets texture
    // coordinate (0, 0) and corner (1, -1) gets (1, 1), which puts the first texel row at the top
    // of the viewport.
    desc.vertexSource = R"(#version 330 core
const vec2 corners[6] = vec2[6](vec2(-1.0, 1.0), vec2(1.0, 1.0), vec2(1.0, -1.0),
                                vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(-1.0, -1.0));
out vec2 v_texcoord;
void main()
{
    vec2 corner = corners[gl_VertexID];
    gl_Position = vec4(corner, 0.0, 1.0);
    v_texcoord = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
}
)";
    desc.pixelSource = R"(#version 330 core
uniform sampler2D source;
in vec2 v_texcoord;
out vec4 o_colour;
void main() { o_colour = texture(source, v_texcoord); }
)";
    desc.samplers = {{"source", 0}};
    return desc;
}
