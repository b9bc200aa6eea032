#version 460
#extension GL_GOOGLE_include_directive : require

// Aerial perspective: for each screen cell (x, y) and distance slice (z),
// the single-scattered light between the camera and the slice (rgb) and the
// luminance of the transmittance over that distance (a). Slices crowd near
// the camera: slice z ends at ((z + 0.5) / depth)^2 x max distance.

#include "atmosphere_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image3D outLUT;
layout(set = 0, binding = 1) uniform sampler2D uTransmittanceLUT;

layout(push_constant) uniform PushData {
    mat4 invViewProj;
    vec4 cameraWorldPos;
    vec4 sunDirIntensity;
    vec4 params;  // x max distance (metres), y density
} pc;

void main() {
    ivec3 size = imageSize(outLUT);
    ivec3 cell = ivec3(gl_GlobalInvocationID.xyz);
    if (cell.x >= size.x || cell.y >= size.y || cell.z >= size.z) {
        return;
    }
    float u = (float(cell.x) + 0.5) / float(size.x);
    float v = (float(cell.y) + 0.5) / float(size.y);
    vec4 farPoint = pc.invViewProj * vec4(2.0 * u - 1.0, 2.0 * v - 1.0, 1.0, 1.0);
    farPoint /= farPoint.w;
    vec3 camera = pc.cameraWorldPos.xyz;
    vec3 d = normalize(farPoint.xyz - camera);

    float slice = (float(cell.z) + 0.5) / float(size.z);
    float dist = slice * slice * max(pc.params.x, 1.0);
    // The flat ground y = 0 stops rays from a camera above it.
    if (d.y < -0.0001 && camera.y > 0.0) {
        dist = min(dist, camera.y / -d.y);
    }

    vec3 o = camera + vec3(0.0, kGroundRadius, 0.0);
    vec3 sunDir = normalize(pc.sunDirIntensity.xyz);
    float strength = max(pc.sunDirIntensity.w, 0.001);
    float cosTheta = dot(d, sunDir);
    float phaseR = RayleighPhase(cosTheta);
    float phaseM = MiePhase(cosTheta, kMieG);
    float density = max(pc.params.y, 0.0001);

    const int kSteps = 16;
    float segment = dist / float(kSteps);
    vec3 scattered = vec3(0.0);
    vec3 transmittance = vec3(1.0);
    for (int i = 0; i < kSteps; ++i) {
        vec3 p = o + d * ((float(i) + 0.5) * segment);
        float r = length(p);
        float h = clamp(r - kGroundRadius, 0.0, kAtmosphereHeight);
        float dR = exp(-h / kRayleighScaleHeight) * segment * density;
        float dM = exp(-h / kMieScaleHeight) * segment * density;
        float c = dot(p / max(r, 0.001), sunDir);
        vec3 tSun = textureLod(uTransmittanceLUT, AtmosphereLutCoord(h, c), 0.0).rgb;
        scattered += (kRayleighScattering * dR * phaseR + kMieScattering * dM * phaseM) * strength * tSun *
                     transmittance;
        transmittance *= exp(-(kRayleighScattering * dR + kMieScattering * dM));
    }
    imageStore(outLUT, cell, vec4(scattered, dot(transmittance, vec3(0.299, 0.587, 0.114))));
}
