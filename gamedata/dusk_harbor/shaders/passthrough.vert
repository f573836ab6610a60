#version 330 core
// The sprite path: position through world-view-projection, texture and colour passed on.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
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
