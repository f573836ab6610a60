#version 330 core
// Drifting fog inside one zone, lit by the lighting surface: the zone's own sprite pixels are not read.
layout(std140) uniform Fog {
    vec2 u_fog_pos;
    vec2 u_fog_scale;
    vec2 u_move_dir;
    vec2 u_drift;
    vec2 u_cam_pos;
    vec2 u_view_size;
    vec3 u_fog_color;
    float u_time;
    float u_density;
    float u_softness;
    float u_speed;
    float u_shape;
    float u_noise_scale;
    float u_base_density;
    float u_pattern_size;
    float u_pattern_amount;
    float u_pattern_type;
    float u_radial_move;
    float u_cam_angle;
    float u_fog_saturation;
    float u_fog_min_brightness;
    float u_light_strength;
    float u_light_power;
    float u_ambient_darkness;
};
uniform sampler2D u_light_map;
in vec2 v_world;
in vec2 v_light_uv;
out vec4 o_colour;

// A lattice point's random value from multiplies and fractions alone: a sine costs the rasteriser many times
// more, and the noise reads four points an octave.
float Hash(vec2 p)
{
    vec3 h = fract(p.xyx * 0.1031);
    h += dot(h, h.yzx + 33.33);
    return fract((h.x + h.y) * h.z);
}

float Noise(vec2 p)
{
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(Hash(i), Hash(i + vec2(1.0, 0.0)), u.x), mix(Hash(i + vec2(0.0, 1.0)), Hash(i + vec2(1.0, 1.0)), u.x),
               u.y);
}

float Fbm(vec2 p)
{
    float sum = 0.0, amplitude = 0.5;
    for (int i = 0; i < 4; ++i) {
        sum += Noise(p) * amplitude;
        p *= 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

// Shape 0 is a rectangle, anything else an ellipse; the softness widens the edge.
float ZoneMask(vec2 local)
{
    vec2 q = abs(local) / max(u_fog_scale * 0.5, vec2(1.0));
    float d = u_shape < 0.5 ? max(q.x, q.y) : length(q);
    float edge = clamp(u_softness, 0.01, 1.0);
    return 1.0 - smoothstep(1.0 - edge, 1.0, d);
}

float Pattern(vec2 p, float t)
{
    int type = int(mod(u_pattern_type, 4.0));
    vec2 q = p / max(u_pattern_size * 64.0, 1.0);
    if (type == 0) return 1.0;
    if (type == 1) return 0.5 + 0.5 * sin(q.x * 6.2831 + t);
    if (type == 2) return 0.5 + 0.5 * sin(length(q) * 6.2831 - t);
    return Fbm(q * 2.0 + vec2(t * 0.1));
}

void main()
{
    vec2 local = v_world - u_fog_pos - u_drift;
    float t = u_time * u_speed;
    vec2 flow = u_move_dir * t * 40.0 + normalize(local + vec2(0.001)) * u_radial_move * t * 10.0;
    float n = Fbm((local - flow) / 96.0 * u_noise_scale);
    float pattern = mix(1.0, Pattern(local, t), clamp(u_pattern_amount, 0.0, 1.0));
    float density = max(n * pattern * u_density, u_base_density * 0.25 * u_density) * ZoneMask(local);

    float light = pow(max(texture(u_light_map, v_light_uv).r, 0.0), u_light_power) * u_light_strength;
    float brightness = max(u_fog_min_brightness, light) - u_ambient_darkness;
    vec3 grey = vec3(dot(u_fog_color, vec3(0.299, 0.587, 0.114)));
    vec3 colour = mix(grey, u_fog_color, clamp(u_fog_saturation, 0.0, 1.0)) * max(brightness, 0.0);
    o_colour = vec4(colour, clamp(density, 0.0, 1.0));
}
