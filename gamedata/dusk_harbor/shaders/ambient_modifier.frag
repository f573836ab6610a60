#version 330 core
// Colour grading of the lit scene: the base texture is the lighting surface over the view, u_color_surface the
// scene. Light reveals colour: the grade weakens where the light rises above the ambient level.
layout(std140) uniform Grading {
    vec2 u_texel_size;
    float u_ambient_level;
    float u_modifier_type;
    float u_modifier_intensity;
    float u_modifier_reveal;
};
uniform sampler2D tq_BaseTexture;
uniform sampler2D u_color_surface;
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 o_colour;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 Grade(vec3 c, int type)
{
    float y = Luma(c);
    if (type == 1) return vec3(y);
    if (type == 2) return vec3(y * 1.07, y * 0.74, y * 0.43);
    if (type == 3) return vec3(0.1, 1.0, 0.2) * (y * 1.6);
    if (type == 4) return mix(vec3(0.1, 0.0, 0.6), mix(vec3(1.0, 0.2, 0.0), vec3(1.0, 1.0, 0.3), y), y);
    if (type == 5) return mix(vec3(y), c, 0.5) * vec3(1.05, 0.95, 0.8) + vec3(0.04, 0.02, 0.0);
    if (type == 6) return c * vec3(0.8, 0.95, 1.2);
    if (type == 7) return c * vec3(1.2, 1.0, 0.8);
    return c;
}

void main()
{
    vec3 scene = texture(u_color_surface, gl_FragCoord.xy * u_texel_size).rgb;
    vec3 light = texture(tq_BaseTexture, v_texcoord).rgb;
    vec3 lit = scene * light;
    vec3 graded = Grade(lit, int(u_modifier_type + 0.5));
    float reveal = u_modifier_reveal * clamp(Luma(light) - u_ambient_level, 0.0, 1.0);
    float weight = clamp(u_modifier_intensity * (1.0 - reveal), 0.0, 1.0);
    o_colour = vec4(mix(lit, graded, weight), 1.0);
}
