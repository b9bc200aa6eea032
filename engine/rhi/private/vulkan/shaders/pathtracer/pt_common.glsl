// What the path tracer's ray-generation and closest-hit shaders share: the
// surface record a hit returns, and the push block.
#ifndef KAVO_PT_COMMON_GLSL
#define KAVO_PT_COMMON_GLSL

// The whole surface at a hit, filled by the closest-hit shader so that the
// lobes only read it. hitT is -1 after a miss.
struct PTSurface {
    vec3 position;
    float hitT;
    vec3 normal;  // world space, facing the incoming ray
    float frontFace;  // 1 when the ray hit the front side
    vec3 tangent;     // world space, orthogonal to the normal
    float metallic;
    vec3 albedo;
    float roughness;
    vec3 emissive;
    float ior;
    vec2 uv;
    float clearcoat;
    float thinFilm;
    float anisotropy;
    float subsurface;
    float hair;
    float cloth;
    float eye;
    float dispersion;
    float transmission;
    float pad;
};

#endif
