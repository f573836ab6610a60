#version 330 core
// The fog zone draws its sprite stretched over the view through a world matrix that turns it with the camera, but
// fog shows only inside the zone: each corner of that quad is moved to the same corner of the zone's rectangle in
// the room (a unit wider, so no pixel whose centre lies inside is lost to rounding), and pixels outside it are
// never shaded. The fragment gets the room position each pixel stands for and the lighting surface's texel over
// it, an affine function of that position and so interpolated exactly.
layout(std140) uniform Matrices { mat4 tq_Matrices[5]; };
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
in vec3 in_Position;
in vec2 in_TextureCoord;
out vec2 v_world;
out vec2 v_light_uv;

// The corner of the zone's rectangle on the same sides of its centre as the sprite's corner of the view's centre.
vec2 ZoneCorner(vec2 local)
{
    vec2 reach = max(u_fog_scale * 0.5, vec2(1.0)) + 1.0;
    return u_fog_pos + u_drift + vec2(local.x < 0.0 ? -reach.x : reach.x, local.y < 0.0 ? -reach.y : reach.y);
}

void main()
{
    vec4 corner = tq_Matrices[2] * vec4(in_Position, 1.0);
    corner.xy = ZoneCorner(in_Position.xy);
    gl_Position = tq_Matrices[1] * (tq_Matrices[0] * corner);
    v_world = corner.xy;
    float c = cos(radians(u_cam_angle)), s = sin(radians(u_cam_angle));
    vec2 d = v_world - u_cam_pos;
    v_light_uv = vec2(c * d.x - s * d.y, s * d.x + c * d.y) / u_view_size + 0.5;
}
