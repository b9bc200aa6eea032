// Where a direction lands in the sky-view table. Every pass that reads the
// table along a direction of the scene goes through this one mapping, so the
// sky, and what takes its colour from the sky, agree on which way is which.
#ifndef KAVO_SKY_VIEW_UV_GLSL
#define KAVO_SKY_VIEW_UV_GLSL

// u: longitude from +x towards +z over one full turn; v: latitude from
// straight down (0) to straight up (1). d need not be unit length; straight up
// or down (no horizontal part, where atan is undefined) reads longitude 0.
vec2 SkyViewUV(vec3 d) {
    const float kSkyPi = 3.14159265358979;
    float lon = (d.x == 0.0 && d.z == 0.0) ? 0.0 : atan(d.z, d.x);
    if (lon < 0.0) {
        lon += 2.0 * kSkyPi;
    }
    float len = length(d);
    float lat = asin(clamp(len > 0.0 ? d.y / len : 0.0, -1.0, 1.0));
    return vec2(lon / (2.0 * kSkyPi), (lat + 0.5 * kSkyPi) / kSkyPi);
}

#endif
