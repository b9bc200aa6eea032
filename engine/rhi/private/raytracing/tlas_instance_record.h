#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Most instances (and materials) one TLAS build takes.
inline constexpr std::uint32_t kMaxTLASInstances = 256;

static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64);

/// The TLAS instance of one entity: the top three rows of its local matrix
/// (no parent transform), custom index = mesh slot, mask 0xFF, binding-table
/// record offset 0, triangle facing cull disabled, the slot's BLAS address.
[[nodiscard]] VkAccelerationStructureInstanceKHR MakeTLASInstance(const glm::mat4& local, std::uint32_t meshSlot,
                                                                  std::uint64_t blasAddress);

}  // namespace kavo::rhi
