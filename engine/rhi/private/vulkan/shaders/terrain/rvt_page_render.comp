#version 460

// Renders one page of the runtime virtual texture's test pattern into its
// atlas slot. The pattern gives each page of the finest level one colour,
// ((x * 17) mod 256, (y * 31) mod 256, 128, 255) / 255 in effect; a page of a
// coarser level shows the same picture: each of its texels takes the colour
// of the finest-level page under the texel's centre.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform writeonly image2D uAtlas;

layout(push_constant) uniform PC {
    uint pageX;
    uint pageY;
    uint atlasSlotX;
    uint atlasSlotY;
    uint pageSize;
    uint mipLevel;
    uint _pad0;
    uint _pad1;
} pc;

void main() {
    const uvec2 local = gl_GlobalInvocationID.xy;
    if (local.x >= pc.pageSize || local.y >= pc.pageSize) {
        return;
    }
    const ivec2 texel = ivec2(pc.atlasSlotX * pc.pageSize + local.x, pc.atlasSlotY * pc.pageSize + local.y);
    const uint scale = 1u << min(pc.mipLevel, 15u);
    const uvec2 finest = ((uvec2(pc.pageX, pc.pageY) * pc.pageSize + local) * scale + scale / 2u) / pc.pageSize;
    const vec4 color = vec4(float((finest.x * 17u) % 256u) / 255.0, float((finest.y * 31u) % 256u) / 255.0, 0.5, 1.0);
    imageStore(uAtlas, texel, color);
}
