#version 330 core
uniform sampler2D tq_BaseTexture;
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 o_colour;

void main()
{
    o_colour = texture(tq_BaseTexture, v_texcoord) * v_colour;
}
