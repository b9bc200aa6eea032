/*
 * Fills one Vulkan instance record from an entity's matrix, mesh slot and bottom-level structure
 * address, making no Vulkan calls.
 */
#include "engine/rhi/private/raytracing/tlas_instance_record.h"

namespace kavo::rhi {

VkAccelerationStructureInstanceKHR MakeTLASInstance(const glm::mat4& local, std::uint32_t meshSlot,
                                                    std::uint64_t blasAddress) {
    VkAccelerationStructureInstanceKHR instance{};
    // GLM is column-major: element [row r][column c] of the 3x4 is local[c][r].
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Translation sits in GLM's column 3, so local[3][0] lands in matrix[0][3]. The
            // matrix's fourth row is dropped, which loses nothing for affine transforms.
            instance.transform.matrix[r][c] = local[c][r];
        }
    }
    // The custom index is a 24-bit field, so higher bits are cut off.
    instance.instanceCustomIndex = meshSlot & 0xFFFFFFu;
    instance.mask = 0xFF;
    instance.instanceShaderBindingTableRecordOffset = 0;
    instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    instance.accelerationStructureReference = blasAddress;
    return instance;
}

}  // namespace kavo::rhi
