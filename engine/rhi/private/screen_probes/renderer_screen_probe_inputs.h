#pragma once

#include "engine/rhi/private/screen_probes/screen_probes.h"

namespace kavo::rhi {

class DistanceFields;
class SurfaceCache;

/// The surface cache and each frame slot's entity records, as the probe
/// sets' bindings 3 and 4 read them.
[[nodiscard]] ScreenProbeCacheSources ProbeCacheSources(const SurfaceCache& cache, const DistanceFields& sdf);

}  // namespace kavo::rhi
