// Planet and atmosphere model shared by the atmosphere look-up-table shaders.
// Lengths in metres, coefficients per metre, planet-centred coordinates, +y up.

const float kGroundRadius = 6371000.0;
const float kTopRadius = 6471000.0;
const float kAtmosphereHeight = 100000.0;
const vec3 kRayleighScattering = vec3(5.5e-6, 13.0e-6, 22.4e-6);
const float kRayleighScaleHeight = 7994.0;
const vec3 kMieScattering = vec3(21e-6);  // grey; also the Mie extinction
const float kMieScaleHeight = 1200.0;
const float kMieG = 0.76;
const float kPi = 3.14159265358979;
const float kIsotropicPhase = 0.0795774683;  // 1 / 4pi

// Ray-sphere distances for origin o, direction d and radius r; -1 when the
// ray's line misses the sphere. c is formed as a product of the length
// difference: o.o - r*r cancels catastrophically in 32-bit floats at
// planetary radii.
float SphereDiscriminant(vec3 o, vec3 d, float r, out float a, out float b) {
    a = dot(d, d);
    b = 2.0 * dot(o, d);
    float len = length(o);
    float c = (len - r) * (len + r);
    return b * b - 4.0 * a * c;
}

float RaySphereExit(vec3 o, vec3 d, float r) {
    float a;
    float b;
    float disc = SphereDiscriminant(o, d, r, a, b);
    if (disc < 0.0) {
        return -1.0;
    }
    return (-b + sqrt(disc)) / (2.0 * a);
}

float RaySphereEnter(vec3 o, vec3 d, float r) {
    float a;
    float b;
    float disc = SphereDiscriminant(o, d, r, a, b);
    if (disc < 0.0) {
        return -1.0;
    }
    return (-b - sqrt(disc)) / (2.0 * a);
}

float RaySphereIntersect(vec3 o, vec3 d, float r) { return RaySphereExit(o, d, r); }

float RayleighPhase(float c) { return 0.0596831031 * (1.0 + c * c); }

float MiePhase(float c, float g) {
    float g2 = g * g;
    return (1.0 - g2) / (12.566371 * pow(1.0 + g2 - 2.0 * g * c, 1.5));
}

// Coordinates of the transmittance and multi-scattering tables for height h
// and zenith cosine c.
vec2 AtmosphereLutCoord(float h, float c) {
    return vec2(clamp(c * 0.5 + 0.5, 0.0, 1.0), clamp(h / kAtmosphereHeight, 0.0, 1.0));
}
