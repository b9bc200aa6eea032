#version 460
#extension GL_GOOGLE_include_directive : require

// Sky radiance in every direction (longitude x, latitude y) seen from a
// fixed observer 100 m above the ground. The ground is black: rays that meet
// it integrate only up to it.

#include "atmosphere_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image2D outLUT;
layout(set = 0, binding = 1) uniform sampler2D uTransmittanceLUT;
layout(set = 0, binding = 2) uniform sampler2D uMultiscatterLUT;

layout(push_constant) uniform PushData {
    vec4 sunDirIntensity;  // xyz sun direction, w strength
} pc;

void IntegrateSky(vec3 d, vec3 sunDir, out vec3 sumR, out vec3 sumM) {
    sumR = vec3(0.0);
    sumM = vec3(0.0);
    vec3 o = vec3(0.0, kGroundRadius + 100.0, 0.0);
    float tMax = RaySphereIntersect(o, d, kTopRadius);
    if (tMax < 0.0) {
        return;
    }
    float tEarth = RaySphereEnter(o, d, kGroundRadius);
    if (tEarth > 0.0 && tEarth < tMax) {
        tMax = tEarth;
    }
    const int kSteps = 16;
    float segment = tMax / float(kSteps);
    float opticalR = 0.0;
    float opticalM = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        vec3 p = o + d * ((float(i) + 0.5) * segment);
        float h = length(p) - kGroundRadius;
        float dR = exp(-h / kRayleighScaleHeight) * segment;
        float dM = exp(-h / kMieScaleHeight) * segment;
        opticalR += dR;
        opticalM += dM;
        float c = dot(p / length(p), sunDir);
        vec2 coord = AtmosphereLutCoord(h, c);
        vec3 tSun = textureLod(uTransmittanceLUT, coord, 0.0).rgb;
        vec3 viewTransmittance = exp(-(kRayleighScattering * opticalR + kMieScattering * opticalM));
        vec3 attenuation = tSun * viewTransmittance;
        sumR += dR * attenuation;
        sumM += dM * attenuation;
        vec3 multi = textureLod(uMultiscatterLUT, coord, 0.0).rgb;
        sumR += multi * dR * kIsotropicPhase * viewTransmittance;
        sumM += multi * dM * kIsotropicPhase * viewTransmittance;
    }
}

void main() {
    ivec2 size = imageSize(outLUT);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (texel.x >= size.x || texel.y >= size.y) {
        return;
    }
    float lon = 2.0 * kPi * (float(texel.x) + 0.5) / float(size.x);
    float lat = kPi * (float(texel.y) + 0.5) / float(size.y) - 0.5 * kPi;
    vec3 d = vec3(cos(lat) * cos(lon), sin(lat), cos(lat) * sin(lon));
    vec3 sunDir = normalize(pc.sunDirIntensity.xyz);
    float strength = max(pc.sunDirIntensity.w, 0.001);

    vec3 sumR;
    vec3 sumM;
    IntegrateSky(d, sunDir, sumR, sumM);
    float cosTheta = dot(d, sunDir);
    vec3 color = strength * (sumR * kRayleighScattering * RayleighPhase(cosTheta) +
                             sumM * kMieScattering * MiePhase(cosTheta, kMieG));
    imageStore(outLUT, texel, vec4(color, 1.0));
}
