#version 460
#extension GL_GOOGLE_include_directive : require

// Renders one page of the terrain's runtime virtual texture into its atlas
// slot: the terrain material (the layer colours blended by the splat map) at
// each texel's centre. A page of level m covers 2^m finest pages, so its
// texels sample the splat map 2^m times as far apart. A texel whose splat
// weights are all zero is written transparent: the terrain then takes the
// height-and-slope layer, which only its own fragments know.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform writeonly image2D uAtlas;
// The terrain's splat map (its set 0), the white texture without a landscape.
layout(set = 1, binding = 0) uniform sampler2D uSplatMap;

#include "terrain_material.glsl"

layout(push_constant) uniform PC {
    uint pageX;
    uint pageY;
    uint atlasSlotX;
    uint atlasSlotY;
    uint pageSize;
    uint mipLevel;
    uint pageTableSize;  // finest-level pages per side of the virtual texture
    uint _pad1;
} pc;

void main() {
    const uvec2 local = gl_GlobalInvocationID.xy;
    if (local.x >= pc.pageSize || local.y >= pc.pageSize) {
        return;
    }
    const ivec2 texel = ivec2(pc.atlasSlotX * pc.pageSize + local.x, pc.atlasSlotY * pc.pageSize + local.y);
    const float scale = float(1u << min(pc.mipLevel, 15u));
    const float finestTexels = float(max(pc.pageTableSize, 1u)) * float(pc.pageSize);
    const vec2 uv = ((vec2(pc.pageX, pc.pageY) * float(pc.pageSize) + vec2(local) + 0.5) * scale) / finestTexels;
    vec3 albedo;
    const bool weighted = TerrainSplatBlend(textureLod(uSplatMap, uv, 0.0), albedo);
    imageStore(uAtlas, texel, vec4(albedo, weighted ? 1.0 : 0.0));
}
