#version 330 core
// A light's quad: the pixel's room position for the fragment, and a depth that the light's own shadow volumes
// (drawn at this depth less one step) cover while earlier lights' volumes (deeper) do not.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
layout(std140) uniform LightDepth { float u_z; };
in vec3 in_Position;
out vec2 v_world;

const float kDepthStep = 1.0 / 65536.0;

void main()
{
    vec4 position = vec4(in_Position.xy, 0.0, 1.0);
    vec4 clip = tq_Matrices[4] * position;
    float q = 0.9 + u_z * 2.0 * kDepthStep;
    clip.z = q * clip.w; // depth range 0..1
    gl_Position = clip;
    v_world = (tq_Matrices[2] * position).xy;
}
