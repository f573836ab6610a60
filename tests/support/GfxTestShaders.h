// The small GLSL program of the graphics tests and benchmark: a vertex stage that places vertices (position,
// colour, texture coordinates) with one world-view-projection matrix, and a pixel stage that outputs the colour or
// the texel times the colour.
#pragma once

inline const char* kTestVertexShader = R"(#version 330 core
layout(std140) uniform Transform { mat4 worldViewProj; };
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec4 v_colour;
out vec2 v_texcoord;
void main()
{
    gl_Position = worldViewProj * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_texcoord = in_TexCoord;
}
)";

inline const char* kTestColourShader = R"(#version 330 core
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 o_colour;
void main() { o_colour = v_colour; }
)";

inline const char* kTestTextureShader = R"(#version 330 core
uniform sampler2D baseTexture;
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 o_colour;
void main() { o_colour = texture(baseTexture, v_texcoord) * v_colour; }
)";
