#version 450
// Writes the colour given in the push constants.
layout(push_constant) uniform SolidColor {
    vec4 color;
} pc;

layout(location = 0) out vec4 outColor;

void main() {
    outColor = pc.color;
}
