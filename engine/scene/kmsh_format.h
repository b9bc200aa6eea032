#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scene/model_data.h"

namespace kavo::scene {

/// Version of the cooked model layout that SerializeModel writes and
/// DeserializeModel accepts.
inline constexpr std::uint32_t kKmshVersion = 1;

/// The cooked model file (".kmesh") bytes of a model: magic "KMSH", version,
/// name, materials, meshes, the skeleton when there is one, and the clips,
/// little-endian and unpadded. Never fails.
[[nodiscard]] std::vector<std::uint8_t> SerializeModel(const ModelData& model);

/// Rebuilds a model from cooked model file bytes. `loaded` is set only when
/// the whole file parses; otherwise the result is an empty model. Only an
/// unsupported version is logged; a wrong magic and structural faults
/// (truncation, counts above their limits, indices out of range) are silent,
/// and the caller falls back to the source model.
[[nodiscard]] ModelData DeserializeModel(const std::uint8_t* data, std::size_t size);

}  // namespace kavo::scene
