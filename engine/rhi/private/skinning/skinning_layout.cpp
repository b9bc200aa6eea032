/*
 * Computes the shader's layout block and the dispatch size for a mesh, and decides which queue
 * skins it.
 */
#include "engine/rhi/private/skinning/skinning_layout.h"

#include "engine/rhi/mesh_vertex.h"

namespace kavo::rhi {

SkinningLayout MakeSkinningLayout(std::uint32_t vertexCount, std::uint32_t megabufferVertexBase) {
    SkinningLayout layout;
    layout.vertexCount = vertexCount;
    // Converts vertices to 4-byte words: base 24 becomes 24 * 25 = 600.
    layout.destBaseDwords = megabufferVertexBase * static_cast<std::uint32_t>(sizeof(MeshVertex) / 4);
    return layout;
}

std::uint32_t SkinningWorkgroupCount(std::uint32_t vertexCount) {
    // Rounds up, in 64 bits so the addition cannot wrap: 65 vertices need 2 groups, 0 need none.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(vertexCount) + kSkinningGroupSize - 1) /
                                      kSkinningGroupSize);
}

bool UseAsyncSkinning(bool asyncSwitch, bool deviceHasAsyncQueue) {
    return asyncSwitch && deviceHasAsyncQueue;
}

}  // namespace kavo::rhi
