/*
 * Turns the arena's definition into drawn entities and returns their ids for later animation.
 * BuildArenaScenery works through sun, boxes, orliths, spires and dressing, loading models by name
 * and spawning them through SpawnModelVisual or SpawnVisualEntity. The order of the boxes, orliths
 * and dressing follows the arena's lists, so an index into one fits the other. Crystals, glow
 * rings and spire columns get only a starting look here, which PoseOrlith and PoseSpireColumn then
 * change.
 */
#include "projects/OrlithHold/Source/presentation/scenery.h"

#include <algorithm>
#include <cstdint>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "projects/OrlithHold/Source/presentation/game_models.h"
#include "projects/OrlithHold/Source/presentation/visual_entity.h"
#include "projects/OrlithHold/Source/rules/arena_def.h"

namespace orlith {

namespace {

constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
// The pale stone of an orlith nobody holds.
constexpr glm::vec4 kNeutralStone{0.75f, 0.75f, 0.78f, 1.0f};
// A box whose model is missing: plain grey, so it reads as a stand-in.
constexpr glm::vec4 kPlaceholderGrey{0.46f, 0.45f, 0.43f, 1.0f};
constexpr glm::vec3 kOne{1.0f, 1.0f, 1.0f};
constexpr glm::vec3 kNoGlow{0.0f, 0.0f, 0.0f};
// The crystal floats above its pedestal.
constexpr float kCrystalHeight = 2.2f;

// A team number outside the arena's teams gives white, so dressing that belongs to no team keeps
// its model's own colours.
glm::vec4 TeamColour(const ArenaDef& arena, std::uint8_t team) {
    return team < arena.teams.size() ? glm::vec4(arena.teams[team].color, 1.0f) : kWhite;
}

}  // namespace

kavo::EntityID SpawnModelVisual(kavo::core::World& world, const ModelRef& model, const glm::vec3& position,
                                const glm::vec3& scale, const glm::vec4& colour, const glm::vec3& emissive, float yaw) {
    const kavo::EntityID entity =
        SpawnVisualEntity(world, model.meshSlot, position, scale, colour, emissive, model.texture);
    // A new entity already has no turn, so the transform is written again only when there is one.
    if (yaw != 0.0f) {
        SetVisualTransform(world, entity, position, scale, yaw);
    }
    return entity;
}

glm::vec4 PlatformColour(const ArenaDef& arena, const std::string& platformName) {
    glm::vec4 colour = kWhite;
    if (platformName.find("Base") == std::string::npos) {
        return colour;
    }
    for (const TeamDef& team : arena.teams) {
        // An empty team name is skipped because it would count as a prefix of every platform name.
        // The loop does not stop at a match, so a later team overrides an earlier one.
        if (!team.name.empty() && platformName.rfind(team.name, 0) == 0) {
            // Mixes mostly white with a little team colour: a channel at 1 stays 1.0, and a
            // channel at 0 becomes 0.78.
            colour = glm::vec4(glm::vec3(0.78f) + 0.22f * team.color, 1.0f);
        }
    }
    return colour;
}

Scenery BuildArenaScenery(kavo::core::World& world, const ArenaDef& arena, GameModels& models) {
    Scenery scenery;

    scenery.sun = world.CreateEntity();
    world.AddComponent(scenery.sun, kavo::Transform{});
    kavo::core::DirectionalLight sun;
    sun.direction = glm::normalize(glm::vec3(0.45f, 0.62f, -0.4f));
    sun.color = glm::vec3(1.0f, 0.9f, 0.76f);
    sun.intensity = 2.2f;
    sun.castShadows = true;
    world.AddComponent(scenery.sun, sun);
    // The sun is built by hand rather than by SpawnVisualEntity, so it needs its own tag to stay
    // out of saved scenes.
    world.AddComponent(scenery.sun, kavo::core::Transient{});

    // Shared by platforms and cover. The first use of a name keeps its facing; the second and all
    // later ones are turned half round.
    std::vector<std::string> usedNames;
    const auto placeBox = [&](const ArenaBox& box, const std::string& modelName, const glm::vec4& colour) {
        const bool repeated = std::find(usedNames.begin(), usedNames.end(), modelName) != usedNames.end();
        usedNames.push_back(modelName);
        const ModelRef model = models.Load(modelName, kCubeMeshSlot);
        if (model.found) {
            // Repeated pieces face the other way, so the ruins do not look stamped.
            const float yaw = repeated ? glm::pi<float>() : 0.0f;
            scenery.boxes.push_back(SpawnModelVisual(world, model, box.center, kOne, colour, kNoGlow, yaw));
        } else {
            scenery.boxes.push_back(
                SpawnVisualEntity(world, static_cast<std::uint32_t>(kCubeMeshSlot), box.center, box.size, kPlaceholderGrey, kNoGlow));
        }
    };
    for (const ArenaBox& platform : arena.platforms) {
        placeBox(platform, PlatformModelName(platform.size), PlatformColour(arena, platform.name));
    }
    for (const ArenaBox& cover : arena.cover) {
        placeBox(cover, CoverModelName(cover.size), kWhite);
    }

    // Every orlith uses the same pedestal and crystal, so they are loaded once; the pad and its
    // glow depend on the radius and are loaded inside the loop.
    const ModelRef pedestal = models.Load("orlith_pedestal", kCylinderMeshSlot);
    const ModelRef crystal = models.Load("orlith_crystal", kSphereMeshSlot);
    for (const OrlithDef& orlith : arena.orliths) {
        const std::string padName = OrlithPadModelName(orlith.radius);
        OrlithVisual visual;
        visual.pad = SpawnModelVisual(world, models.Load(padName, kCylinderMeshSlot), orlith.position, kOne, kWhite, kNoGlow, 0.0f);
        visual.glow = SpawnModelVisual(world, models.Load(padName + "_glow", kCylinderMeshSlot), orlith.position, kOne, kNeutralStone,
                                 kNoGlow, 0.0f);
        visual.pedestal = SpawnModelVisual(world, pedestal, orlith.position, kOne, kWhite, kNoGlow, 0.0f);
        // A starting place only: PoseOrlith rewrites the crystal's height, turn and colour.
        visual.crystal = SpawnModelVisual(world, crystal, orlith.position + glm::vec3(0.0f, kCrystalHeight, 0.0f), kOne,
                                    kNeutralStone, kNoGlow, 0.0f);
        scenery.orliths.push_back(visual);
    }

    const ModelRef frame = models.Load("spire_frame", kCylinderMeshSlot);
    // Needs the arena to have teams 0 and 1, matching the two slots of scenery.spires.
    for (std::uint8_t team = 0; team < 2; ++team) {
        const TeamDef& def = arena.teams[team];
        SpireVisual& spire = scenery.spires[team];
        // The two spires face each other across the arena.
        spire.frame = SpawnModelVisual(world, frame, def.spire, kOne, kWhite, kNoGlow, team == 0 ? 0.0f : glm::pi<float>());
        // Starts almost flat, and PoseSpireColumn sets its height and visibility. That function
        // never touches the material, so the team colour and glow given here last. The width of
        // 1.5 appears in both places and must agree.
        spire.column = SpawnVisualEntity(world, static_cast<std::uint32_t>(kCylinderMeshSlot), def.spire,
                                         glm::vec3(1.5f, 0.01f, 1.5f), glm::vec4(def.color, 1.0f), 2.0f * def.color);
    }

    for (const DressingDef& dressing : arena.dressing) {
        // Dressing yaw is given in degrees and drawn in radians: 90 becomes about 1.57.
        const float yaw = dressing.yaw * glm::pi<float>() / 180.0f;
        scenery.dressing.push_back(SpawnModelVisual(world, models.Load(dressing.model, kCubeMeshSlot), dressing.position,
                                              glm::vec3(dressing.scale), TeamColour(arena, dressing.team), kNoGlow,
                                              yaw));
    }
    return scenery;
}

}  // namespace orlith
