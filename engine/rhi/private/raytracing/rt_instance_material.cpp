/*
 * Builds the material record that closest-hit shaders read for an instance, in layers where a
 * later one overwrites an earlier one. The default texture slots are chosen from the settings
 * first and handed in with each instance. On top of them come the entity's parameters and its own
 * textures, then the global overrides. Neither function keeps state, so the result depends on the
 * arguments alone.
 */
#include "engine/rhi/private/raytracing/rt_instance_material.h"

#include "engine/core/components/render_components.h"

namespace kavo::rhi {

RTTextureSlots ChooseDefaultRTTextureSlots(const RendererSettings& settings, std::int32_t checkerSlot,
                                           std::int32_t normalMapSlot, std::int32_t ormSlot) {
    const auto pick = [](bool on, std::int32_t slot) {
        // The sign is tested before the cast, since -1 would turn into slot 4294967295.
        return on && slot >= 0 ? static_cast<std::uint32_t>(slot) : 0u;
    };
    RTTextureSlots slots;
    slots.albedo = pick(settings.ptAlbedoTex != 0, checkerSlot);
    slots.emissive = pick(settings.ptEmissiveTex != 0, checkerSlot);
    slots.normal = pick(settings.ptNormalTex != 0, normalMapSlot);
    slots.orm = pick(settings.ptOrmTex != 0, ormSlot);
    return slots;
}

RTInstanceMaterial MakeRTInstanceMaterial(const core::MaterialParams* params,
                                          const std::array<std::int32_t, 4>& ownSlots,
                                          const RTTextureSlots& defaults, const RendererSettings& settings) {
    RTTextureSlots slots = defaults;
    RTInstanceMaterial m;
    // Without parameters ownSlots is ignored as well, and the record keeps its initial values,
    // such as roughness 0.5.
    if (params != nullptr) {
        m.baseColor = glm::vec4(params->baseColor.r, params->baseColor.g, params->baseColor.b, params->clearcoat);
        m.metallic = params->metallic;
        m.roughness = params->roughness;
        m.transmission = params->transmission;
        m.emissive = glm::vec4(params->emissive, params->ior);
        m.extra = glm::vec4(params->thinFilmThickness, params->anisotropy, params->subsurface, params->hair);
        m.extra2 = glm::vec4(params->cloth, params->eye, params->dispersion, 0.0f);
        // An override puts its built-in texture on every instance, those with
        // textures of their own included.
        const bool overridden[4] = {settings.ptAlbedoTex != 0, settings.ptEmissiveTex != 0,
                                    settings.ptNormalTex != 0, settings.ptOrmTex != 0};
        // Same order as overridden and ownSlots, because one index walks all three arrays.
        std::uint32_t* targets[4] = {&slots.albedo, &slots.emissive, &slots.normal, &slots.orm};
        for (int i = 0; i < 4; ++i) {
            if (!overridden[i] && ownSlots[static_cast<std::size_t>(i)] >= 0) {
                *targets[i] = static_cast<std::uint32_t>(ownSlots[static_cast<std::size_t>(i)]);
            }
        }
    }
    // Slots stay below 4096, so their float copies are exact.
    m.textureSlot = slots.albedo;
    // Must follow the parameter block, which writes the whole of extra2 with w at 0.
    m.extra2.w = static_cast<float>(slots.emissive);
    m.extra3 = glm::vec4(static_cast<float>(slots.normal), static_cast<float>(slots.orm), 0.0f, 0.0f);

    // A negative setting means no override, so 0 is a real value: metallic 0 forces a non-metal.
    // These overrides also reach instances without parameters.
    if (settings.materialMetallic >= 0.0f) {
        m.metallic = settings.materialMetallic;
    }
    if (settings.materialRoughness >= 0.0f) {
        m.roughness = settings.materialRoughness;
    }
    // Black is a valid override, hence a flag instead of a sign test. The w component is kept, as
    // it holds the index of refraction.
    if (settings.materialEmissiveOverride) {
        m.emissive = glm::vec4(settings.materialEmissive, m.emissive.w);
    }
    if (settings.materialTransmission >= 0.0f) {
        m.transmission = settings.materialTransmission;
    }
    // Here 0 also means no override, unlike in the sign tests around it.
    if (settings.materialIor > 0.0f) {
        m.emissive.w = settings.materialIor;
    }
    if (settings.ptClearcoat >= 0.0f) {
        m.baseColor.w = settings.ptClearcoat;
    }
    if (settings.ptThinFilm >= 0.0f) {
        m.extra.x = settings.ptThinFilm;
    }
    if (settings.ptAniso >= 0.0f) {
        m.extra.y = settings.ptAniso;
    }
    if (settings.ptSss >= 0.0f) {
        m.extra.z = settings.ptSss;
    }
    if (settings.ptHair >= 0.0f) {
        m.extra.w = settings.ptHair;
    }
    if (settings.ptCloth >= 0.0f) {
        m.extra2.x = settings.ptCloth;
    }
    if (settings.ptEye >= 0.0f) {
        m.extra2.y = settings.ptEye;
    }
    if (settings.ptDispersion >= 0.0f) {
        m.extra2.z = settings.ptDispersion;
    }
    return m;
}

}  // namespace kavo::rhi
