#version 460
#extension GL_GOOGLE_include_directive : require

// Transmittance from a point towards the top of the atmosphere, by view
// zenith cosine (x) and height (y); black where the ray meets the ground.

#include "atmosphere_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image2D outLUT;

void main() {
    ivec2 size = imageSize(outLUT);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (texel.x >= size.x || texel.y >= size.y) {
        return;
    }
    // The first and last texels sit exactly on the ends of each range.
    float u = float(texel.x) / float(max(size.x - 1, 1));
    float v = float(texel.y) / float(max(size.y - 1, 1));
    float cosZ = 2.0 * u - 1.0;
    float h = v * kAtmosphereHeight;
    vec3 p = vec3(0.0, kGroundRadius + h, 0.0);
    vec3 d = vec3(sqrt(max(0.0, 1.0 - cosZ * cosZ)), cosZ, 0.0);

    float tExit = RaySphereExit(p, d, kTopRadius);
    float tEarth = RaySphereEnter(p, d, kGroundRadius);
    // A downward ray meets the ground. At height 0 the entry distance is
    // exactly 0, which a strict "tEarth > 0" would miss, marching the ray
    // through the planet and reporting a clear path instead of none.
    if (tEarth >= 0.0 && tEarth < tExit && cosZ < 0.0) {
        imageStore(outLUT, texel, vec4(0.0, 0.0, 0.0, 1.0));
        return;
    }

    const int kSteps = 64;
    float dx = max(tExit, 0.0) / float(kSteps);
    float depthR = 0.0;
    float depthM = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        vec3 s = p + d * ((float(i) + 0.5) * dx);
        float hs = length(s) - kGroundRadius;
        if (hs < 0.0) {
            continue;
        }
        depthR += exp(-hs / kRayleighScaleHeight) * dx;
        depthM += exp(-hs / kMieScaleHeight) * dx;
    }
    vec3 transmittance = exp(-(kRayleighScattering * depthR + kMieScattering * depthM));
    imageStore(outLUT, texel, vec4(transmittance, 1.0));
}
