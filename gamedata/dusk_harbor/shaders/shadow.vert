#version 330 core
// Shadow volumes: vertices marked z = 1 are pushed far away from the light, so each wall edge sweeps the area
// behind it. The depth sits one step in front of this light's quad and behind the next light's.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
layout(std140) uniform Shadow {
    vec2 u_pos;
    float u_z;
};
in vec3 in_Position;

const float kDepthStep = 1.0 / 65536.0;

void main()
{
    vec2 p = in_Position.xy;
    if (in_Position.z > 0.5) {
        vec2 away = p - u_pos;
        p += normalize(away + vec2(1e-6)) * 10000.0;
    }
    vec4 clip = tq_Matrices[4] * vec4(p, 0.0, 1.0);
    float s = 0.9 + u_z * 2.0 * kDepthStep - kDepthStep;
    clip.z = s * clip.w;
    gl_Position = clip;
}
