#version 450
// UI overlay, legacy variant: one combined image sampler; its red channel is
// the coverage of the vertex colour.

layout(location = 0) in vec2 fragTexCoord;
layout(location = 1) in vec4 fragColor;

layout(set = 0, binding = 0) uniform sampler2D fontAtlas;

layout(location = 0) out vec4 outColor;

vec3 srgbToLinear(vec3 c) { return pow(c, vec3(2.2)); }

void main() {
    float coverage = texture(fontAtlas, fragTexCoord).r;
    outColor = vec4(srgbToLinear(fragColor.rgb), fragColor.a * coverage);
}
