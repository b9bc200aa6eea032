#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include <glm/vec4.hpp>

#include "engine/rhi/renderer_settings.h"

namespace kavo::core {
struct MaterialParams;
}

namespace kavo::rhi {

/// The material record the closest-hit shaders read per TLAS instance
/// (96 bytes, std430, the instance's position in the material buffer equals
/// its position in the instance buffer). Defaults are those of an entity
/// without MaterialParams, before the frame's default texture slots.
struct RTInstanceMaterial {
    glm::vec4 baseColor{1.0f, 1.0f, 1.0f, 0.0f};  // rgb base colour, w clearcoat
    float metallic = 0.0f;
    float roughness = 0.5f;
    std::uint32_t textureSlot = 0;  // bindless slot of the albedo texture
    float transmission = 0.0f;
    glm::vec4 emissive{0.0f, 0.0f, 0.0f, 1.5f};  // rgb emission, w index of refraction
    glm::vec4 extra{0.0f};   // thin-film thickness, anisotropy, subsurface, hair
    glm::vec4 extra2{0.0f};  // cloth, eye, dispersion, w emissive texture slot (as a float)
    glm::vec4 extra3{0.0f};  // x normal-map slot, y ORM slot (as floats), z and w 0
};
static_assert(sizeof(RTInstanceMaterial) == 96);
static_assert(std::is_trivially_copyable_v<RTInstanceMaterial>);

/// Bindless slots of the four material textures (albedo, emissive, normal, ORM).
struct RTTextureSlots {
    std::uint32_t albedo = 0;
    std::uint32_t emissive = 0;
    std::uint32_t normal = 0;
    std::uint32_t orm = 0;
};

/// The frame's default slots: the path-tracer checker (albedo, emissive),
/// wavy normal and ORM textures while their r.pt.*tex override is on and the
/// texture resolves (a slot of -1 does not), else slot 0.
[[nodiscard]] RTTextureSlots ChooseDefaultRTTextureSlots(const RendererSettings& settings, std::int32_t checkerSlot,
                                                         std::int32_t normalMapSlot, std::int32_t ormSlot);

/// One instance's material: the defaults, the entity's MaterialParams when
/// given (null: none), its own texture slots where the matching override is
/// off and the slot resolved (ownSlots in albedo, emissive, normal, ORM order;
/// -1 for a texture id of 0 or one that does not resolve), then the global
/// r.material.* and r.pt.* overrides.
[[nodiscard]] RTInstanceMaterial MakeRTInstanceMaterial(const core::MaterialParams* params,
                                                        const std::array<std::int32_t, 4>& ownSlots,
                                                        const RTTextureSlots& defaults,
                                                        const RendererSettings& settings);

}  // namespace kavo::rhi
