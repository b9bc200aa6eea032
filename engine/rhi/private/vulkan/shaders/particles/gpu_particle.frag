#version 450
// A soft disc, faded where it nears the scene behind it.

#include "gpu_particle_push.glsl"

layout(set = 0, binding = 1) uniform sampler2D uSceneDepth;

layout(location = 0) in vec2 inUV;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;

// View distance of a depth value under the engine's projection (near 0.1, far 500).
float linearizeZ(float d) {
    return 50.0 / (500.0 - 499.9 * d);
}

void main() {
    vec2 c = inUV * 2.0 - 1.0;
    float alpha = 1.0 - smoothstep(0.5, 1.0, dot(c, c));
    if (pc.softRange > 0.0) {
        float scene = linearizeZ(texelFetch(uSceneDepth, ivec2(gl_FragCoord.xy), 0).r);
        float frag = linearizeZ(gl_FragCoord.z);
        alpha *= clamp((scene - frag) / pc.softRange, 0.0, 1.0);
    }
    outColor = vec4(inColor.rgb, inColor.a * alpha);
    outNormal = vec4(0.0);
}
