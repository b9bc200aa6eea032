#pragma once

#include <cstdint>
#include <span>

#include <glm/vec4.hpp>

#include "engine/rhi/reflection_probe_snapshot.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// Folds the enabled probes gathered from the World (position and influence
/// radius, World order, at most four used) into the probe table and the
/// snapshot. With k > 0 probes, table entries 0..k-1 and the count are
/// overwritten on every call; the snapshot is replaced when the set differs
/// from it (exact comparison, so a NaN always differs). With none, a
/// non-empty snapshot is emptied once and the table keeps its values.
/// Returns true when the set changed, i.e. the probes must be captured again.
[[nodiscard]] bool SyncProbeTable(std::span<const glm::vec4> gathered, RendererSettings& settings,
                                  ReflectionProbeSnapshot& snapshot);

}  // namespace kavo::rhi
