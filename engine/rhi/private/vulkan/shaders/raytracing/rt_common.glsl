// Conventions shared by the ray-generation shaders of the ray-traced effects.
// Include after `#extension GL_EXT_ray_tracing : require`. Images and
// samplers are the effect's own bindings, so they are passed in.
#ifndef KAVO_RT_COMMON_GLSL
#define KAVO_RT_COMMON_GLSL

#include "../common/sky_view_uv.glsl"

const float kRTPi = 3.14159265358979;

// The head of every effect's push block: the inverse of the view-projection
// the depth buffer was drawn with (TAA jitter included), the camera position
// with the effect frame counter in w,
// then x ray length, y temporal blend weight, z and w per effect.
#define RT_PUSH_HEAD \
    mat4 invViewProj; \
    vec4 cameraPos;   \
    vec4 params;

ivec2 RTPixel() {
    return ivec2(gl_LaunchIDEXT.xy);
}

vec2 RTPixelUV() {
    return (vec2(gl_LaunchIDEXT.xy) + 0.5) / vec2(gl_LaunchSizeEXT.xy);
}

float FetchSceneDepth(sampler2D sceneDepth, ivec2 pixel) {
    return texelFetch(sceneDepth, pixel, 0).r;
}

bool IsSkyDepth(float depth) {
    return depth >= 1.0;
}

// The normal G-buffer: xyz the encoded normal, w the surface roughness. The
// scene writes w of at least 11/255; below 0.04 nothing was drawn there.
bool HasSurface(vec4 normalTexel) {
    return normalTexel.w >= 0.04;
}

vec3 DecodeSceneNormal(vec4 normalTexel) {
    return normalize(normalTexel.xyz * 2.0 - 1.0);
}

vec3 ReconstructWorld(mat4 invViewProj, vec2 uv, float depth) {
    vec4 world = invViewProj * vec4(uv * 2.0 - 1.0, depth, 1.0);
    return world.xyz / max(world.w, 0.000001);
}

// Where a ray leaving the surface seen at P starts. The depth buffer holds
// the rasterised triangles, not the smooth surface the normal G-buffer
// describes, and its precision falls with distance: a fixed few millimetres
// leave rays starting under a facet or a distant floor, which then hit the
// surface they leave. The push grows with the distance from the camera.
vec3 RTSurfaceOrigin(vec3 P, vec3 N, vec3 cameraPos) {
    return P + N * (0.01 + 0.002 * distance(P, cameraPos));
}

uint RTSeed(ivec2 pixel, float frame) {
    return uint(pixel.x) * 1973u + uint(pixel.y) * 9277u + uint(frame) * 26699u;
}

float hash11(uint x) {
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x = x ^ (x >> 4);
    x *= 668265261u;
    x = x ^ (x >> 15);
    return float(x & 0xFFFFFFu) / 16777216.0;
}

void OrthoBasis(vec3 N, out vec3 T, out vec3 B) {
    float s = N.z >= 0.0 ? 1.0 : -1.0;
    float a = -1.0 / (s + N.z);
    float b = N.x * N.y * a;
    T = vec3(1.0 + s * N.x * N.x * a, s * b, -s * N.x);
    B = vec3(b, s + N.y * N.y * a, -N.y);
}

// A cosine-weighted direction around the unit normal N from two uniform
// numbers: phi = 2 pi r1, cos theta = sqrt(r2).
vec3 CosineDirection(vec3 N, float r1, float r2) {
    float phi = 2.0 * kRTPi * r1;
    float cosTheta = sqrt(r2);
    float sinTheta = sqrt(1.0 - r2);
    vec3 local = vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
    vec3 T;
    vec3 B;
    OrthoBasis(N, T, B);
    return normalize(T * local.x + B * local.y + N * local.z);
}

// The sky along a direction, through the sky pass's own mapping into the
// sky-view table, so a traced ray that escapes sees the sky drawn behind it.
vec3 SampleSky(sampler2D skyViewLUT, vec3 d) {
    return textureLod(skyViewLUT, SkyViewUV(d), 0.0).rgb;
}

// The new value written over the history with the blend weight (params.y).
vec4 TemporalBlend(vec4 previous, vec4 current, float weight) {
    return mix(previous, current, weight);
}

#endif
