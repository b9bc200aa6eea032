#version 460
#extension GL_GOOGLE_include_directive : require

// The probe atlases' update from this frame's 64 rays per probe. One
// invocation per atlas texel; the mode picks the atlas and whether the pass
// writes tile interiors (0 irradiance, 1 depth, 4 radiance) or copies their
// borders (2, 3, 5), which must run after the interiors are written.

#include "ddgi_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D rayData;
layout(set = 0, binding = 1, rgba16f) uniform image2D irradianceAtlas;
layout(set = 0, binding = 2, rgba16f) uniform image2D depthAtlas;
layout(set = 0, binding = 3, rgba16f) uniform image2D radianceAtlas;

layout(push_constant) uniform BlendPush {
    float blendWeight;
    int mode;
    float maxDist;
    int frameIndex;
    mat4 rayRotation;
} pc;

vec4 LoadAtlas(int mode, ivec2 texel) {
    if (mode == 1) {
        return imageLoad(depthAtlas, texel);
    }
    if (mode == 4) {
        return imageLoad(radianceAtlas, texel);
    }
    return imageLoad(irradianceAtlas, texel);
}

void StoreAtlas(int mode, ivec2 texel, vec4 value) {
    if (mode == 1) {
        imageStore(depthAtlas, texel, value);
    } else if (mode == 4) {
        imageStore(radianceAtlas, texel, value);
    } else {
        imageStore(irradianceAtlas, texel, value);
    }
}

// The interior texel a border texel copies: a corner takes the diagonally
// opposite interior corner, an edge texel the mirrored texel of the adjacent
// interior row or column (x' = interior + 1 - x along the edge).
ivec2 BorderSource(ivec2 local, int interior) {
    int last = interior + 1;
    bool edgeX = local.x == 0 || local.x == last;
    bool edgeY = local.y == 0 || local.y == last;
    if (edgeX && edgeY) {
        return ivec2(local.x == 0 ? interior : 1, local.y == 0 ? interior : 1);
    }
    if (edgeY) {
        return ivec2(last - local.x, local.y == 0 ? 1 : interior);
    }
    return ivec2(local.x == 0 ? 1 : interior, last - local.y);
}

// This frame's 64 ray directions, one per invocation of the 8 x 8 group,
// and the rays of the (at most 2 x 2) probes whose tiles the group covers:
// read once per group instead of once per texel and ray.
shared vec3 rayDirections[64];
shared vec4 groupRays[4 * 64];

void main() {
    int mode = pc.mode;
    bool depthMode = mode == 1 || mode == 3;
    int interior = depthMode ? 16 : 8;
    int tile = interior + 2;
    ivec2 atlasSize = depthMode ? ivec2(576, 144) : ivec2(320, 80);
    bool borderPass = mode == 2 || mode == 3 || mode == 5;
    ivec2 firstTile = ivec2(gl_WorkGroupID.xy) * 8 / tile;
    if (!borderPass) {
        rayDirections[gl_LocalInvocationIndex] = DDGIRayDirection(pc.rayRotation, gl_LocalInvocationIndex);
        for (uint k = gl_LocalInvocationIndex; k < 256u; k += 64u) {
            uint slot = k / 64u;
            ivec2 t = min(firstTile + ivec2(int(slot & 1u), int(slot >> 1)), ivec2(31, 7));
            uint probe = uint(t.x) + kDDGIProbesX * kDDGIProbesY * uint(t.y);
            groupRays[k] = imageLoad(rayData, ivec2(int(k % 64u), int(probe)));
        }
    }
    barrier();

    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (texel.x >= atlasSize.x || texel.y >= atlasSize.y) {
        return;
    }
    ivec2 tileIndex = texel / tile;
    ivec2 local = texel - tileIndex * tile;
    bool border = local.x == 0 || local.y == 0 || local.x == interior + 1 || local.y == interior + 1;

    if (mode == 2 || mode == 3 || mode == 5) {
        if (!border) {
            return;
        }
        int source = mode == 2 ? 0 : (mode == 3 ? 1 : 4);
        StoreAtlas(source, texel, LoadAtlas(source, tileIndex * tile + BorderSource(local, interior)));
        return;
    }
    if (border) {
        return;
    }

    ivec2 slotXY = tileIndex - firstTile;
    uint slot = uint(slotXY.x + 2 * slotXY.y) * 64u;
    vec3 direction = OctDecode((vec2(local - 1) + 0.5) / float(interior));
    float power = mode == 0 ? 1.0 : (mode == 4 ? 8.0 : 50.0);
    vec3 sum = vec3(0.0);
    float weightSum = 0.0;
    for (uint r = 0u; r < kDDGIRays; ++r) {
        vec4 ray = groupRays[slot + r];
        float cosine = max(0.0, dot(direction, rayDirections[r]));
        float weight = power == 1.0 ? cosine : pow(cosine, power);
        if (weight <= 0.0) {
            continue;
        }
        if (mode == 1) {
            float d = ray.a == 0.0 ? pc.maxDist : min(abs(ray.a), pc.maxDist);
            sum += weight * vec3(d, d * d, 0.0);
        } else {
            sum += weight * ray.rgb;
        }
        weightSum += weight;
    }
    vec4 previous = LoadAtlas(mode, texel);
    vec3 estimate;
    if (weightSum > 0.0) {
        estimate = sum / weightSum;
    } else if (mode == 1) {
        estimate = vec3(pc.maxDist, pc.maxDist * pc.maxDist, 0.0);
    } else {
        estimate = previous.rgb;  // no ray faces this texel: nothing new to say
    }
    float w = clamp(pc.blendWeight, 0.0, 1.0);
    // Alpha turns 1 with the first write; weight 0 leaves the texel exactly as it was.
    StoreAtlas(mode, texel, vec4(mix(previous.rgb, estimate, w), mix(previous.a, 1.0, w)));
}
