#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_reflection_effect.h"

namespace kavo::rhi {

class Renderer;

/// What a material-evaluating effect (reflections, refraction, diffuse GI)
/// pushes this frame: the renderer's camera, sun, ambient and probe state,
/// with the effect's frame counter, ray length and index of refraction (0
/// when the effect does not refract).
[[nodiscard]] RTReflectionPushInputs MakeRTMaterialPushInputs(const Renderer& renderer, std::uint32_t frameCounter,
                                                              float maxDistance, float refractionIor = 0.0f);

/// The five sets such an effect binds: its own set 0, the closest-hit
/// geometry set, the bindless textures, this frame's RT material set (the
/// one BuildTLAS filled) and the sky set. False while any is missing.
[[nodiscard]] bool CollectRTMaterialSets(const Renderer& renderer, VkDescriptorSet set0,
                                         std::array<VkDescriptorSet, 5>& sets);

}  // namespace kavo::rhi
