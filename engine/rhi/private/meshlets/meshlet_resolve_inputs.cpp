/*
 * Packs the resolve's matrix and settings into push constants and picks the buffer behind each
 * mesh-array element; MeshArrayFallbackSlot has to run first, because ChooseMeshArraySource takes
 * its answer unchecked.
 */
#include "engine/rhi/private/meshlets/meshlet_resolve_inputs.h"

namespace kavo::rhi {

MeshletResolvePush MakeMeshletResolvePush(const glm::mat4& viewProj, const RendererSettings& settings) {
    MeshletResolvePush push;
    push.viewProj = viewProj;
    push.colorize = glm::vec4(settings.meshletColorize ? 1.0f : 0.0f, settings.pomShadow ? 1.0f : 0.0f,
                              settings.clouds, 0.0f);
    return push;
}

std::optional<std::uint32_t> MeshArrayFallbackSlot(
    std::uint32_t slotCount, const std::function<bool(std::uint32_t slot, std::uint32_t buffer)>& has) {
    for (std::uint32_t s = 0; s < slotCount; ++s) {
        if (has(s, 0)) {
            return s;
        }
    }
    return std::nullopt;
}

MeshArraySource ChooseMeshArraySource(std::uint32_t slot, std::uint32_t binding, std::uint32_t fallback,
                                      const std::function<bool(std::uint32_t slot, std::uint32_t buffer)>& has) {
    const std::uint32_t source = has(slot, 0) ? slot : fallback;
    // With fallback 2, slot 5 holding positions but no tangents gives {5, 0} for binding 6, while
    // slot 9 without positions gives {2, 6} if slot 2 has tangents.
    if (binding >= kMeshArrayBindings || !has(source, binding)) {
        return MeshArraySource{source, 0};
    }
    return MeshArraySource{source, binding};
}

}  // namespace kavo::rhi
