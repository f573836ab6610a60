#version 330 core
// Only the depth matters; zero leaves the lighting surface as it is under its blend.
out vec4 o_colour;

void main()
{
    o_colour = vec4(0.0);
}
