// The vertex shader of filter passes in tests and benchmarks: the renderer's matrices block, the position through
// the last (world-view-projection) matrix, the texture coordinate handed on as v_texcoord.
#pragma once

inline const char* const kFilterVertexShader = R"(#version 330 core
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
out vec2 v_texcoord;
void main() { gl_Position = tq_Matrices[4] * vec4(in_Position, 1.0); v_texcoord = in_TextureCoord; }
)";
