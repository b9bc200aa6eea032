// Participating media of the path tracer: free flights through a scattering
// medium, Beer absorption in clear glass, and the fog of the open air.
// Include after rngFloat(): the height fog draws a varying number of random
// numbers.
#ifndef KAVO_PT_MEDIA_GLSL
#define KAVO_PT_MEDIA_GLSL

// An exponential free-flight distance with the mean free path `mfp`.
float FreeFlight(float u, float mfp) {
    return -log(max(1.0 - u, 1e-6)) * mfp;
}

// Transmittance through `distance` of clear glass whose colour is `albedo`:
// the albedo is taken as what survives 1/1.5 units of travel.
vec3 BeerAbsorption(vec3 albedo, float distance) {
    return exp(log(clamp(albedo, vec3(0.02), vec3(1.0))) * distance * 1.5);
}

// Whether the ray from `origin` along `dir` scatters in the fog before
// `segment`, and where (t). Uniform fog of extinction `sigma` takes one free
// flight; height fog (falloff > 0) is tracked with sigma as the majorant:
// up to 32 flights, each point kept with the density ratio exp(-falloff y).
bool FogScatter(vec3 origin, vec3 dir, float segment, float sigma, float falloff, out float t) {
    if (falloff <= 0.0) {
        t = FreeFlight(rngFloat(), 1.0 / sigma);
        return t < segment;
    }
    t = 0.0;
    for (int i = 0; i < 32; ++i) {
        t += FreeFlight(rngFloat(), 1.0 / sigma);
        if (t >= segment) {
            return false;
        }
        float y = origin.y + dir.y * t;
        if (rngFloat() < min(exp(-falloff * y), 1.0)) {
            return true;
        }
    }
    return false;
}

#endif
