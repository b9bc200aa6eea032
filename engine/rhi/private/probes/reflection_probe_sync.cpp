/*
 * Compares the gathered probes with the last snapshot by index, so the same probes in another
 * order count as a change, and refreshes the settings table whether or not anything changed.
 */
#include "engine/rhi/private/probes/reflection_probe_sync.h"

#include <algorithm>

#include <glm/vec3.hpp>

#include "engine/rhi/private/probes/probe_capture_views.h"

namespace kavo::rhi {

bool SyncProbeTable(std::span<const glm::vec4> gathered, RendererSettings& settings,
                    ReflectionProbeSnapshot& snapshot) {
    const std::uint32_t k = static_cast<std::uint32_t>(std::min<std::size_t>(gathered.size(), kMaxReflectionProbes));
    if (k == 0) {
        if (snapshot.count == 0) {
            return false;
        }
        snapshot = ReflectionProbeSnapshot{};
        return true;
    }
    // The count catches a removed last probe, which the loop, ending at k, would not see.
    bool changed = k != snapshot.count;
    for (std::uint32_t i = 0; i < k; ++i) {
        const glm::vec4& probe = gathered[i];
        settings.reflectionProbePositions[i] = glm::vec3(probe);
        settings.reflectionProbeRadii[i] = probe.w;
        // operator== is false for a NaN, so such a probe is always new.
        if (!(probe.x == snapshot.entries[i].x && probe.y == snapshot.entries[i].y &&
              probe.z == snapshot.entries[i].z && probe.w == snapshot.entries[i].w)) {
            changed = true;
        }
    }
    settings.reflectionProbeCount = k;
    if (changed) {
        // Starting from an empty snapshot drops old entries past k when the set shrinks, say from
        // three probes to one.
        snapshot = ReflectionProbeSnapshot{};
        std::copy_n(gathered.begin(), k, snapshot.entries.begin());
        snapshot.count = k;
    }
    return changed;
}

}  // namespace kavo::rhi
