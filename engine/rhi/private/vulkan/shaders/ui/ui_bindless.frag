#version 450
// UI overlay, bindless variant: the font atlas slot is coverage in its red
// channel; any other slot is a colour texture tinted by the vertex colour.
#extension GL_EXT_nonuniform_qualifier : require

layout(location = 0) in vec2 fragTexCoord;
layout(location = 1) in vec4 fragColor;
layout(location = 2) flat in uint fragTextureSlot;

layout(push_constant) uniform PushConstants {
    vec2 screenSize;
    uint fontAtlasSlot;
    uint preRotation;
} pc;

layout(set = 0, binding = 0) uniform sampler2D uTextures[];

layout(location = 0) out vec4 outColor;

vec3 srgbToLinear(vec3 c) { return pow(c, vec3(2.2)); }

void main() {
    if (fragTextureSlot == pc.fontAtlasSlot) {
        float coverage = texture(uTextures[nonuniformEXT(fragTextureSlot)], fragTexCoord).r;
        outColor = vec4(srgbToLinear(fragColor.rgb), fragColor.a * coverage);
    } else {
        vec4 texel = texture(uTextures[nonuniformEXT(fragTextureSlot)], fragTexCoord);
        outColor = vec4(srgbToLinear(texel.rgb * fragColor.rgb), texel.a * fragColor.a);
    }
}
