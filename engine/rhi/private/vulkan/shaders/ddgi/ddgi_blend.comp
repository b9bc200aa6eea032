#version 460
#extension GL_GOOGLE_include_directive : require

// The probe atlases' update from this frame's 64 rays per probe. The mode
// picks the atlas: 0 irradiance, 1 depth, 4 radiance.
//
// Each 8 x 8 workgroup updates the tile of one probe only (four texels for
// each of 16 invocations of an 8 x 8 irradiance or radiance interior, four
// for each invocation of a 16 x 16 depth interior), so the probe, its 64
// rays and their directions are the same for every invocation of the group:
// they are read once into shared memory and then read at addresses that do
// not vary across the group. The groups are laid out as the tiles are, one
// per probe. The same group then copies its interior into the tile's border
// from shared memory: no other group touches the tile, so the borders need
// neither a pass of their own nor a barrier between the two.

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

const uint kProbeCount = kDDGIProbesX * kDDGIProbesY * kDDGIProbesZ;
const uint kTileColumns = kDDGIProbesX * kDDGIProbesY;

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

// The top-left texel of a probe's tile: tile column x + 8y, tile row z.
ivec2 TileCorner(uint probe, int tile) {
    return ivec2(int(probe % kTileColumns), int(probe / kTileColumns)) * tile;
}

uint GroupIndex() {
    return gl_WorkGroupID.x + gl_NumWorkGroups.x * gl_WorkGroupID.y;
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

// Border texel k of a tile, walking the top row, the bottom row, then the
// left and the right column without their corners (4 x (tile - 1) texels).
ivec2 BorderTexel(int k, int tile) {
    int last = tile - 1;
    if (k < 2 * tile) {
        return ivec2(k % tile, k < tile ? 0 : last);
    }
    k -= 2 * tile;
    int side = tile - 2;
    return ivec2(k < side ? 0 : last, (k < side ? k : k - side) + 1);
}

// This frame's 64 ray directions and the group's probe's 64 rays, one of
// each per invocation of the 8 x 8 group.
shared vec3 rayDirections[64];
shared vec4 probeRays[64];
// The group's blended interior, row by row, for the border copy.
shared vec4 blendedInterior[256];

// Reads the group's rays; false for the groups past the last probe.
bool LoadProbeRays(uint probe) {
    if (probe >= kProbeCount) {
        return false;
    }
    rayDirections[gl_LocalInvocationIndex] = DDGIRayDirection(pc.rayRotation, gl_LocalInvocationIndex);
    probeRays[gl_LocalInvocationIndex] = imageLoad(rayData, ivec2(int(gl_LocalInvocationIndex), int(probe)));
    barrier();
    return true;
}

vec3 InteriorDirection(ivec2 local, float interior) {
    return OctDecode((vec2(local - 1) + 0.5) / interior);
}

// Stores the blended texel and returns what was stored.
vec4 StoreBlended(int mode, ivec2 texel, vec3 sum, float weightSum) {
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
    vec4 blended = vec4(mix(previous.rgb, estimate, w), mix(previous.a, 1.0, w));
    StoreAtlas(mode, texel, blended);
    return blended;
}

// After every interior texel of the group's tile is in blendedInterior: the
// tile's 4 x (tile - 1) border texels, one or two per invocation. The copy
// stores the same float the interior texel was stored from, so the border
// holds the interior's exact bits.
void CopyBorder(int mode, uint probe, int interior) {
    barrier();
    int tile = interior + 2;
    int perimeter = 4 * (tile - 1);
    ivec2 corner = TileCorner(probe, tile);
    for (int k = int(gl_LocalInvocationIndex); k < perimeter; k += 64) {
        ivec2 local = BorderTexel(k, tile);
        ivec2 source = BorderSource(local, interior) - 1;
        StoreAtlas(mode, corner + local, blendedInterior[source.y * interior + source.x]);
    }
}

// Cosine weights to the power 1 (irradiance) and 8 (radiance), the power by
// repeated squaring. The first 16 invocations blend four texels each, rows
// y, y + 2, y + 4 and y + 6 of the 8 x 8 interior, so that one read of a ray
// from shared memory serves four texels; the other invocations only wait for
// the border copy. A ray whose weight is zero adds nothing, not even a
// non-finite value.
void BlendColourInterior(int mode, uint probe) {
    if (gl_LocalInvocationIndex < 16u) {
        ivec2 base = ivec2(int(gl_LocalInvocationIndex & 7u), int(gl_LocalInvocationIndex >> 3u)) + 1;
        ivec2 locals[4] = ivec2[](base, base + ivec2(0, 2), base + ivec2(0, 4), base + ivec2(0, 6));
        vec3 d0 = InteriorDirection(locals[0], 8.0);
        vec3 d1 = InteriorDirection(locals[1], 8.0);
        vec3 d2 = InteriorDirection(locals[2], 8.0);
        vec3 d3 = InteriorDirection(locals[3], 8.0);
        // The four directions by component, so one ray's cosines are one vec4.
        vec4 dx = vec4(d0.x, d1.x, d2.x, d3.x);
        vec4 dy = vec4(d0.y, d1.y, d2.y, d3.y);
        vec4 dz = vec4(d0.z, d1.z, d2.z, d3.z);
        vec4 sumR = vec4(0.0);
        vec4 sumG = vec4(0.0);
        vec4 sumB = vec4(0.0);
        vec4 weightSum = vec4(0.0);
        for (uint r = 0u; r < kDDGIRays; ++r) {
            vec3 ray = rayDirections[r];
            vec4 weight = max(vec4(0.0), dx * ray.x + dy * ray.y + dz * ray.z);
            if (mode == 4) {
                vec4 c2 = weight * weight;
                vec4 c4 = c2 * c2;
                weight = c4 * c4;
            }
            vec3 radiance = probeRays[r].rgb;
            bvec4 counts = greaterThan(weight, vec4(0.0));
            sumR += mix(vec4(0.0), weight * radiance.r, counts);
            sumG += mix(vec4(0.0), weight * radiance.g, counts);
            sumB += mix(vec4(0.0), weight * radiance.b, counts);
            weightSum += weight;
        }
        ivec2 corner = TileCorner(probe, 10);
        for (int i = 0; i < 4; ++i) {
            ivec2 local = locals[i];
            blendedInterior[(local.y - 1) * 8 + local.x - 1] =
                StoreBlended(mode, corner + local, vec3(sumR[i], sumG[i], sumB[i]), weightSum[i]);
        }
    }
    CopyBorder(mode, probe, 8);
}

// Depth moments with cosine weights to the power 50. Each invocation blends
// four texels, one in each 8 x 8 quarter of the 16 x 16 interior, so that a
// ray read from shared memory serves four texels.
void BlendDepthInterior(uint probe) {
    ivec2 base = ivec2(gl_LocalInvocationID.xy) + 1;
    ivec2 locals[4] = ivec2[](base, base + ivec2(8, 0), base + ivec2(0, 8), base + ivec2(8, 8));
    vec3 d0 = InteriorDirection(locals[0], 16.0);
    vec3 d1 = InteriorDirection(locals[1], 16.0);
    vec3 d2 = InteriorDirection(locals[2], 16.0);
    vec3 d3 = InteriorDirection(locals[3], 16.0);
    // The four directions by component, so one ray's cosines are one vec4.
    vec4 dx = vec4(d0.x, d1.x, d2.x, d3.x);
    vec4 dy = vec4(d0.y, d1.y, d2.y, d3.y);
    vec4 dz = vec4(d0.z, d1.z, d2.z, d3.z);
    vec4 sumD = vec4(0.0);
    vec4 sumD2 = vec4(0.0);
    vec4 weightSum = vec4(0.0);
    for (uint r = 0u; r < kDDGIRays; ++r) {
        float a = probeRays[r].a;
        float d = a == 0.0 ? pc.maxDist : min(abs(a), pc.maxDist);
        vec3 ray = rayDirections[r];
        vec4 c = max(vec4(0.0), dx * ray.x + dy * ray.y + dz * ray.z);
        // Below 1/4 the weight is under 2^-100 and its products are
        // denormal, which the CPU executes many times slower. Every
        // direction has a ray with a cosine of at least 0.94 (weight
        // above 0.05), so such a weight is below the float resolution
        // of any sum it joins: zero adds exactly the same.
        c = mix(c, vec4(0.0), lessThan(c, vec4(0.25)));
        vec4 c2 = c * c;
        vec4 c4 = c2 * c2;
        vec4 c8 = c4 * c4;
        vec4 c16 = c8 * c8;
        vec4 weight = c16 * c16 * c16 * c2;
        bvec4 counts = greaterThan(weight, vec4(0.0));
        sumD += mix(vec4(0.0), weight * d, counts);
        sumD2 += mix(vec4(0.0), weight * (d * d), counts);
        weightSum += weight;
    }
    ivec2 corner = TileCorner(probe, 18);
    for (int i = 0; i < 4; ++i) {
        ivec2 local = locals[i];
        blendedInterior[(local.y - 1) * 16 + local.x - 1] =
            StoreBlended(1, corner + local, vec3(sumD[i], sumD2[i], 0.0), weightSum[i]);
    }
    CopyBorder(1, probe, 16);
}

void main() {
    // One group per probe; a group past the last probe would have nothing to do.
    uint probe = GroupIndex();
    if (LoadProbeRays(probe)) {
        if (pc.mode == 1) {
            BlendDepthInterior(probe);
        } else {
            BlendColourInterior(pc.mode, probe);
        }
    }
}
