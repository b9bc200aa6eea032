// The debug colour of a meshlet id: the id hashed and spread over red, green
// and blue, so that neighbouring meshlets stand apart. The mesh shader's
// colorize mode, the resolve and the composite's visibility view show one id
// in one colour.

#ifndef KAVO_MESHLET_HASH_COLOR_GLSL
#define KAVO_MESHLET_HASH_COLOR_GLSL

vec3 MeshletHashColor(uint m) {
    uint h = m * 747796405u + 2891336453u;
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    h ^= h >> 16;
    return vec3(float(h & 255u), float((h >> 8) & 255u), float((h >> 16) & 255u)) / 255.0;
}

#endif
