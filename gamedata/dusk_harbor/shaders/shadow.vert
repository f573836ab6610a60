#version 330 core
// Shadow volumes: vertices marked z = 1 go to infinity along the ray from the light (w = 0 through the matrix), so
// each wall edge sweeps the whole area behind it however near the light stands to a long wall. The depth sits one
// step in front of this light's quad and behind the next light's.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
layout(std140) uniform Shadow {
    vec2 u_pos;
    float u_z;
};
in vec3 in_Position;

const float kDepthStep = 1.0 / 65536.0;

void main()
{
    vec4 p = vec4(in_Position.xy, 0.0, 1.0);
    if (in_Position.z > 0.5)
        p = vec4(normalize(in_Position.xy - u_pos + vec2(1e-6)), 0.0, 0.0);
    vec4 clip = tq_Matrices[4] * p;
    float s = 0.9 + u_z * 2.0 * kDepthStep - kDepthStep;
    clip.z = s * clip.w;
    gl_Position = clip;
}
