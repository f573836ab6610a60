// The renderer's built-in shaders in GLSL 330 core: four vertex shaders (VertexPC, VertexTCP, VertexPNCT unlit
// and lit) and the untextured and textured pixel shaders, reading the built-in constant buffers whose layouts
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

// The description of one built-in program: sources, inputs by semantic, block and sampler slots.
GfxProgramDesc GR_BuiltinProgramDesc(GR_BuiltinProgram program);
