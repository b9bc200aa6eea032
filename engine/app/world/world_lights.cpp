/*
 * Rebuilds the renderer's local lights from the world's entities on each call. Every light kind is
 * visited twice, once for entities with a Transform and once with Exclude for those without, so no
 * entity is submitted twice. Point and spot lights go through small lambdas that copy the
 * component's fields, while area lights are handed to the renderer with a position and three axes.
 */
#include "engine/app/world/world_lights.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {

void HandWorldLightsToRenderer(core::World& world, rhi::Renderer& renderer) {
    // The passes below append, so without clearing, last frame's lights would pile up.
    renderer.pointLights.clear();
    renderer.spotLights.clear();
    renderer.areaLights.clear();
    const auto pointEntry = [](const core::PointLight& l, const glm::vec3& position) {
        return rhi::PointLightEntry{position,
                                    l.color,
                                    l.intensity,
                                    l.radius,
                                    l.attenuationConstant,
                                    l.attenuationLinear,
                                    l.attenuationQuadratic,
                                    l.castShadows};
    };
    // The light's own offset is added as it is: the Transform's rotation does not turn it.
    world.ForEach<Transform, core::PointLight>([&](Transform& t, core::PointLight& l) {
        renderer.pointLights.push_back(pointEntry(l, t.position + l.position));
    });
    world.ForEach<core::PointLight, core::Exclude<Transform>>(
        [&](core::PointLight& l) { renderer.pointLights.push_back(pointEntry(l, l.position)); });
    const auto spotEntry = [](const core::SpotLight& l, const glm::vec3& position, const glm::vec3& direction) {
        return rhi::SpotLightEntry{position,         direction,        l.color, l.intensity,
                                   l.innerConeAngle, l.outerConeAngle, l.range, l.castShadows};
    };
    world.ForEach<Transform, core::SpotLight>([&](Transform& t, core::SpotLight& l) {
        const glm::quat& rotation = t.rotation;
        renderer.spotLights.push_back(spotEntry(l, t.position + l.position, rotation * l.direction));
    });
    world.ForEach<core::SpotLight, core::Exclude<Transform>>(
        [&](core::SpotLight& l) { renderer.spotLights.push_back(spotEntry(l, l.position, l.direction)); });
    // An area light takes its position from the Transform alone; its axes are the rotated unit x,
    // y and z.
    world.ForEach<Transform, core::AreaLight>([&](Transform& t, core::AreaLight& l) {
        const glm::quat& rotation = t.rotation;
        renderer.SubmitAreaLight(l, t.position, rotation * glm::vec3(1, 0, 0), rotation * glm::vec3(0, 1, 0),
                                 rotation * glm::vec3(0, 0, 1));
    });
    // With no Transform the light sits at the world origin, facing along the unrotated axes.
    world.ForEach<core::AreaLight, core::Exclude<Transform>>([&](core::AreaLight& l) {
        renderer.SubmitAreaLight(l, glm::vec3(0.0f), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    });
}

}  // namespace kavo::app
