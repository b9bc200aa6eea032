#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/particles/vfx/vfx_module_type.h"

namespace kavo::rhi {

/// One step of an emitter's particle behaviour: a type and generic
/// parameters that the type reads in its own way (see VFXModuleType).
struct VFXModule {
    VFXModuleType type = VFXModuleType::SpawnPositionBox;
    glm::vec3 vectorA{0.0f, 0.0f, 0.0f};
    glm::vec3 vectorB{0.0f, 0.0f, 0.0f};
    glm::vec4 colorA{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 colorB{1.0f, 1.0f, 1.0f, 1.0f};
    float scalarA = 1.0f;
    float scalarB = 0.0f;
    std::vector<float> gradientKeys;        // key times, 0..1 ascending
    std::vector<glm::vec4> gradientValues;  // one value per key
    std::int32_t targetEmitter = 0;         // sub-emitters: index into the asset's emitters
};

}  // namespace kavo::rhi
