#version 330 core
// One direction of a 9-tap Gaussian; the spacing grows with the blur amount. Alpha is kept.
layout(std140) uniform Blur {
    vec2 u_texel_size;
    vec2 u_direction;
    float u_blur_amount;
};
uniform sampler2D tq_BaseTexture;
in vec2 v_texcoord;
out vec4 o_colour;

const float kWeights[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main()
{
    vec2 step = u_direction * u_texel_size * (1.0 + 4.0 * u_blur_amount);
    vec4 centre = texture(tq_BaseTexture, v_texcoord);
    vec3 sum = centre.rgb * kWeights[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(tq_BaseTexture, v_texcoord + step * float(i)).rgb * kWeights[i];
        sum += texture(tq_BaseTexture, v_texcoord - step * float(i)).rgb * kWeights[i];
    }
    o_colour = vec4(sum, centre.a);
}
