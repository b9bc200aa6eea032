#version 450
#extension GL_GOOGLE_include_directive : require

// Sky without the atmosphere tables (their creation failed): a blue gradient
// that brightens with the sun's height and fades to night below the horizon,
// so the sky still follows the time of day.

#include "sky_push.glsl"

vec3 SampleSky(vec3 d) {
    vec3 sunDir = normalize(pc.sunDirIntensity.xyz);
    float strength = max(pc.sunDirIntensity.w, 0.0);
    float day = smoothstep(-0.2, 0.3, sunDir.y);
    float up = clamp(d.y, 0.0, 1.0);
    vec3 zenith = vec3(0.15, 0.3, 0.7);
    vec3 horizon = mix(vec3(0.9, 0.5, 0.3), vec3(0.6, 0.75, 0.95), smoothstep(0.0, 0.4, sunDir.y));
    vec3 sky = mix(horizon, zenith, pow(up, 0.5)) * day * strength * 0.02;
    // The ground is black, as in the tables.
    return d.y < 0.0 ? vec3(0.0) : sky;
}

#include "sky_body.glsl"
