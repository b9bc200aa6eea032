#version 450
#extension GL_GOOGLE_include_directive : require

// Sky colour for the view ray through this pixel, read from the sky-view
// table as a latitude-longitude map.

#include "sky_push.glsl"

layout(set = 0, binding = 0) uniform sampler2D uSkyViewLUT;

const float kPi = 3.14159265358979;

// Longitude from +x towards +z, latitude from straight down (0) to straight up (1).
vec2 LatLongFromDir(vec3 d) {
    float lon = atan(d.z, d.x);
    if (lon < 0.0) {
        lon += 2.0 * kPi;
    }
    float lat = asin(clamp(d.y, -1.0, 1.0));
    return vec2(lon / (2.0 * kPi), (lat + 0.5 * kPi) / kPi);
}

vec3 SampleSky(vec3 d) { return textureLod(uSkyViewLUT, LatLongFromDir(d), 0.0).rgb; }

#include "sky_body.glsl"
