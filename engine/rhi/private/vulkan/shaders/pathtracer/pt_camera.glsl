// The path tracer's thin-lens camera: a point on the aperture, a polygon of
// blades or a disk.
#ifndef KAVO_PT_CAMERA_GLSL
#define KAVO_PT_CAMERA_GLSL

#include "pt_microfacet.glsl"

// A uniform point of the regular `blades`-gon of circumradius R (corners at
// angles 2 pi k / blades), from three random numbers.
vec2 LensPolygonPoint(float R, int blades, float u1, float u2, float u3) {
    float n = float(blades);
    float k = min(floor(u1 * n), n - 1.0);
    float a0 = 2.0 * kPtPi * k / n;
    float a1 = 2.0 * kPtPi * (k + 1.0) / n;
    vec2 c0 = R * vec2(cos(a0), sin(a0));
    vec2 c1 = R * vec2(cos(a1), sin(a1));
    if (u2 + u3 > 1.0) {
        u2 = 1.0 - u2;
        u3 = 1.0 - u3;
    }
    return c0 * u2 + c1 * u3;
}

// A uniform point of the disk of radius R.
vec2 LensDiskPoint(float R, float u1, float u2) {
    float r = R * sqrt(u1);
    float phi = 2.0 * kPtPi * u2;
    return vec2(r * cos(phi), r * sin(phi));
}

#endif
