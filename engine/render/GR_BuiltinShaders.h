// The renderer's built-in shaders in GLSL 330 core: four vertex shaders (VertexPC, VertexTCP, VertexPNCT unlit
// and lit) and the untextured and textured pixel shaders (each full and plain), reading the built-in constant buffers whose layouts
// StateManagerM.h gives. Matrices arrive as the row-major bytes of row-vector matrices, which a GLSL mat4 reads as
// their transpose, so `matrix * vec4(p, 1.0)` is the engine's p x M.
#pragma once

#include "platform/gpu/GfxTypes.h"

enum GR_BuiltinProgram : int {
    kProgramPC,        // VertexPC with the untextured pixel shader
    kProgramTCP,       // VertexTCP with the textured pixel shader
    kProgramPNCT,      // VertexPNCT unlit, textured
    kProgramPNCTLit,   // VertexPNCT lit, textured
    kBuiltinProgramCount,
};

// Each program in forms that leave out what a draw does not need, with the same colours. The full pixel shader
// applies the pixel material's alpha test and fog and samples the texture; the plain bit leaves out the alpha test
// and fog (both off: nearly every draw), the untextured bit the sampling (the texture is the white page, whose
// texel times the colour is the colour). A software rasteriser takes its fast paths (whole rectangles, no
// per-pixel branches) only for a shader without discard, and an untextured pixel costs it a fraction of a sampled
// one. The untextured bit changes nothing for kProgramPC.
enum GR_PixelForm : int {
    kPixelFull = 0,
    kPixelPlain = 1,
    kPixelUntextured = 2,
    kPixelFormCount = 4,
};

// The description of one built-in program: sources, inputs by semantic, block and sampler slots.
GfxProgramDesc GR_BuiltinProgramDesc(GR_BuiltinProgram program, GR_PixelForm form);
// The copy program: no vertex inputs, two triangles over the viewport (six vertices) whose texture coordinates
// put texel centres on pixel centres, and each pixel the texel sampled there from sampler slot 0: with point
// sampling, the texel at its place.
GfxProgramDesc GR_CopyProgramDesc();
