#version 330 core
// The fog zone draws its sprite stretched over the view through a world matrix that turns it with the camera:
// the fragment needs the room position each pixel stands for.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
in vec3 in_Position;
in vec2 in_TextureCoord;
out vec2 v_world;

void main()
{
    vec4 position = vec4(in_Position, 1.0);
    gl_Position = tq_Matrices[4] * position;
    v_world = (tq_Matrices[2] * position).xy;
}
