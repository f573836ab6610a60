#version 330 core
// One light: radial falloff with a bright centre, a cone with a soft edge, an optional cookie. Vertex colour and
// alpha are ignored, so the draw colour left by earlier code cannot tint the light.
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
uniform sampler2D u_light_cookie;
in vec2 v_world;
flat in vec2 v_axis;
out vec4 o_colour;

void main()
{
    vec2 offset = v_world - u_pos;
    float distance = length(offset);
    float d = distance / max(u_radius, 0.0001);
    float angle = degrees(acos(clamp(dot(offset, v_axis) / max(distance, 1e-6), -1.0, 1.0)));
    float cone = u_fov < 360.0 ? 1.0 - smoothstep(u_fov * 0.5 - 2.0, u_fov * 0.5 + 2.0, angle) : 1.0;
    if (d >= 1.0 || cone <= 0.0)
        discard;
    float falloff = pow(1.0 - d, max(u_falloff, 0.0001)) + u_center_brightness * (1.0 - smoothstep(0.0, 0.25, d));
    vec3 cookie = vec3(1.0);
    if (u_has_cookie > 0.5) {
        // The cookie spans the light's square, its origin on the light's centre; the trim maps frame to page.
        vec2 frame = offset / (2.0 * u_radius) + u_cookie_origin;
        vec2 trimmed = (frame - u_cookie_trim.xy) / max(u_cookie_trim.zw, vec2(0.0001));
        vec2 uv = mix(u_cookie_uvs.xy, u_cookie_uvs.zw, clamp(trimmed, 0.0, 1.0));
        cookie = texture(u_light_cookie, uv).rgb;
    }
    o_colour = vec4(u_light_color * u_intensity * falloff * cone * cookie, 1.0);
}
