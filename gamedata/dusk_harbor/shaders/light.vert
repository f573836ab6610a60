#version 330 core
// A light's quad: the pixel's room position for the fragment, and a depth that the light's own shadow volumes
// (drawn at this depth less one step) cover while earlier lights' volumes (deeper) do not. The quad is shrunk to
// the part of the light's square that it can light, so that no pixel it leaves as it is gets shaded: the box
// around its cone (a unit wider against rounding), or nothing for a light that adds no colour. The cone's axis
// is the same for every pixel, so it is worked out here once a corner.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
layout(std140) uniform LightDepth { float u_z; };
layout(std140) uniform Light {
    vec4 u_cookie_uvs;
    vec4 u_cookie_trim;
    vec3 u_light_color;
    vec2 u_pos;
    vec2 u_cookie_origin;
    float u_radius;
    float u_time;
    float u_intensity;
    float u_falloff;
    float u_center_brightness;
    float u_dir;
    float u_fov;
    float u_has_cookie;
};
in vec3 in_Position;
out vec2 v_world;
flat out vec2 v_axis;

const float kDepthStep = 1.0 / 65536.0;

// The unit direction at the angle (degrees, counter-clockwise on screen, where y grows downwards).
vec2 Direction(float angle)
{
    return vec2(cos(radians(angle)), -sin(radians(angle)));
}

// Whether the direction at the angle (degrees) lies within the cone's reach about its axis.
bool InCone(float angle, float reach)
{
    return abs(mod(angle - u_dir + 180.0, 360.0) - 180.0) <= reach;
}

// The corner, on the side of each axis that the square's own corner lies, of the box around the lit part of the
// light's square: its whole square, or the sector of its cone to the far edge of the cone's soft rim.
vec2 LitCorner(vec2 side)
{
    float reach = u_fov * 0.5 + 2.0;
    vec2 low = vec2(-1.0), high = vec2(1.0);
    if (reach < 180.0) {
        vec2 a = Direction(u_dir - reach), b = Direction(u_dir + reach);
        low = min(vec2(0.0), min(a, b));
        high = max(vec2(0.0), max(a, b));
        // The circle's own extremes within the cone: right, up (y grows downwards), left, down.
        if (InCone(0.0, reach)) high.x = 1.0;
        if (InCone(90.0, reach)) low.y = -1.0;
        if (InCone(180.0, reach)) low.x = -1.0;
        if (InCone(270.0, reach)) high.y = 1.0;
    }
    vec2 unit = vec2(side.x < 0.0 ? low.x : high.x, side.y < 0.0 ? low.y : high.y);
    float lit = any(greaterThan(u_light_color * u_intensity, vec3(0.0))) ? 1.0 : 0.0;
    return u_pos + (unit * u_radius + sign(side)) * lit;
}

void main()
{
    vec2 square = (tq_Matrices[2] * vec4(in_Position.xy, 0.0, 1.0)).xy;
    vec4 position = vec4(LitCorner(square - u_pos), 0.0, 1.0);
    vec4 clip = tq_Matrices[1] * (tq_Matrices[0] * position);
    float q = 0.9 + u_z * 2.0 * kDepthStep;
    clip.z = q * clip.w; // depth range 0..1
    gl_Position = clip;
    v_world = position.xy;
    v_axis = Direction(u_dir);
}
