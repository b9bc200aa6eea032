#version 460
#extension GL_GOOGLE_include_directive : require
// One card of the surface cache: each texel marches a ray from outside the
// mesh's distance volume along the card's axis and stores the lit colour of
// the hit (sun at the hit normal plus sky) with alpha 1; a miss stores
// alpha 0, so a reader can tell "no surface here" from a black surface.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image2DArray outCache;
layout(set = 0, binding = 1) uniform sampler3D meshSDFs[569];
layout(set = 0, binding = 2) uniform sampler2D skyViewLUT;

layout(push_constant) uniform PushData {
    vec4 sunDirIntensity;
    vec4 sunColor;
    vec4 meshTint;
    uvec4 dispatch;
} pc;

const float kExtent = 1.5;
const float PI = 3.14159265;

void FaceRay(uint face, vec2 p, out vec3 origin, out vec3 direction) {
    if (face == 0u) {
        origin = vec3(kExtent, p.y, p.x);
        direction = vec3(-1.0, 0.0, 0.0);
    } else if (face == 1u) {
        origin = vec3(-kExtent, p.y, p.x);
        direction = vec3(1.0, 0.0, 0.0);
    } else if (face == 2u) {
        origin = vec3(p.x, kExtent, p.y);
        direction = vec3(0.0, -1.0, 0.0);
    } else if (face == 3u) {
        origin = vec3(p.x, -kExtent, p.y);
        direction = vec3(0.0, 1.0, 0.0);
    } else if (face == 4u) {
        origin = vec3(p.x, p.y, kExtent);
        direction = vec3(0.0, 0.0, -1.0);
    } else {
        origin = vec3(p.x, p.y, -kExtent);
        direction = vec3(0.0, 0.0, 1.0);
    }
}

float SampleMeshSDF(uint mesh, vec3 q) {
    return textureLod(meshSDFs[mesh], (q + kExtent) / (2.0 * kExtent), 0.0).r;
}

// The hit distance along the ray, or -1 for a miss.
float TraceMeshSDF(uint mesh, vec3 origin, vec3 direction) {
    float t = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 q = origin + direction * t;
        if (any(greaterThan(abs(q), vec3(kExtent)))) {
            return -1.0;
        }
        float d = SampleMeshSDF(mesh, q);
        if (d < 0.01) {
            return t;
        }
        t += max(d, 0.02);
        if (t > 3.5) {
            return -1.0;
        }
    }
    return -1.0;
}

#include "../common/sky_view_uv.glsl"

// The sky through the sky pass's own mapping (its sun-side glow on the
// side where the sun is).
vec3 SkySample(vec3 d) {
    return textureLod(skyViewLUT, SkyViewUV(d), 0.0).rgb;
}

void main() {
    uint size = pc.dispatch.z;
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (texel.x >= size || texel.y >= size) {
        return;
    }
    uint mesh = pc.dispatch.x;
    uint face = pc.dispatch.y;
    vec2 uv = (vec2(texel) + 0.5) / float(size);
    vec2 p = (uv * 2.0 - 1.0) * kExtent;
    vec3 origin;
    vec3 direction;
    FaceRay(face, p, origin, direction);

    vec3 colour = vec3(0.0);
    float coverage = 0.0;
    float t = TraceMeshSDF(mesh, origin, direction);
    if (t >= 0.0) {
        vec3 hit = origin + direction * t;
        const float h = 0.05;
        vec3 gradient = vec3(SampleMeshSDF(mesh, hit + vec3(h, 0, 0)) - SampleMeshSDF(mesh, hit - vec3(h, 0, 0)),
                             SampleMeshSDF(mesh, hit + vec3(0, h, 0)) - SampleMeshSDF(mesh, hit - vec3(0, h, 0)),
                             SampleMeshSDF(mesh, hit + vec3(0, 0, h)) - SampleMeshSDF(mesh, hit - vec3(0, 0, h)));
        // An empty volume (every slot without a shape) is flat zero: its
        // gradient has no direction, and normalising it would write NaNs.
        float gradientLength = length(gradient);
        vec3 normal = gradientLength > 1e-8 ? gradient / gradientLength : vec3(0.0, 1.0, 0.0);
        float nDotL = max(dot(normal, pc.sunDirIntensity.xyz), 0.0);
        // Radiance leaving a Lambertian surface: the sun's irradiance times
        // albedo / pi, as the scene pass shades it; the sky term is already
        // a radiance (the sky the normal faces) and takes the albedo alone.
        colour = pc.meshTint.rgb *
                 (pc.sunColor.rgb * pc.sunDirIntensity.w * nDotL / PI + SkySample(normal) * pc.sunColor.w);
        coverage = 1.0;
    }
    imageStore(outCache, ivec3(texel, int(mesh * 6u + face)), vec4(colour, coverage));
}
