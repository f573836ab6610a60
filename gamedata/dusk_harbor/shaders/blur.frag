#version 330 core
// One direction of a Gaussian blur in five taps (the weights are the Gaussian's areas about each tap); the spacing
// grows with the blur amount. The lighting surface is read without filtering, so each tap is one texel: five reach
// about as wide as nine closer ones, at little more than half the reads. Alpha is kept.
layout(std140) uniform Blur {
    vec2 u_texel_size;
    vec2 u_direction;
    float u_blur_amount;
};
uniform sampler2D tq_BaseTexture;
in vec2 v_texcoord;
out vec4 o_colour;

const vec2 kOffsets = vec2(1.3, 3.2);
const vec3 kWeights = vec3(0.2996, 0.2588, 0.0914);

void main()
{
    vec2 step = u_direction * u_texel_size * (1.0 + 4.0 * u_blur_amount);
    vec4 centre = texture(tq_BaseTexture, v_texcoord);
    vec3 near = texture(tq_BaseTexture, v_texcoord + step * kOffsets.x).rgb +
                texture(tq_BaseTexture, v_texcoord - step * kOffsets.x).rgb;
    vec3 far = texture(tq_BaseTexture, v_texcoord + step * kOffsets.y).rgb +
               texture(tq_BaseTexture, v_texcoord - step * kOffsets.y).rgb;
    o_colour = vec4(centre.rgb * kWeights.x + near * kWeights.y + far * kWeights.z, centre.a);
}
