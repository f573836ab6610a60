#version 330 core
// Full-surface passes that read no vertex colour.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
in vec3 in_Position;
in vec2 in_TextureCoord;
out vec2 v_texcoord;

void main()
{
    gl_Position = tq_Matrices[4] * vec4(in_Position, 1.0);
    v_texcoord = in_TextureCoord;
}
