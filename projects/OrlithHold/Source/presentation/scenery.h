#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}

namespace orlith {

struct ArenaDef;
class GameModels;
struct ModelRef;

/// The four drawn pieces of one orlith.
struct OrlithVisual {
    kavo::EntityID pad;
    kavo::EntityID glow;
    kavo::EntityID pedestal;
    kavo::EntityID crystal;
};

/// A team's spire: its frame and the charge column inside it.
struct SpireVisual {
    kavo::EntityID frame;
    kavo::EntityID column;
};

/// What the arena's scenery is made of, kept for the per-frame animation.
struct Scenery {
    kavo::EntityID sun;
    std::vector<kavo::EntityID> boxes;  // platforms, then cover, in arena order
    std::vector<OrlithVisual> orliths;  // in arena order
    std::array<SpireVisual, 2> spires{};
    std::vector<kavo::EntityID> dressing;  // in arena order
};

/// A drawn entity of a model (its slot and texture), turned by yaw radians.
[[nodiscard]] kavo::EntityID SpawnModelVisual(kavo::core::World& world, const ModelRef& model,
                                              const glm::vec3& position, const glm::vec3& scale,
                                              const glm::vec4& colour, const glm::vec3& emissive, float yaw = 0.0f);

/// A platform's colour: white, or tinted toward a team's colour when its
/// name begins with that team's name and contains "Base" (team 1 wins when
/// both match).
[[nodiscard]] glm::vec4 PlatformColour(const ArenaDef& arena, const std::string& platformName);

/// Turns the arena into drawn entities: the sun, the platforms and cover
/// boxes (a repeated model turned half round, a missing one as a grey box of
/// the collider's size), the orliths' pad, glow, pedestal and crystal, the
/// spires' frames and charge columns, and the dressing. Team colours are
/// the arena's, already linear.
[[nodiscard]] Scenery BuildArenaScenery(kavo::core::World& world, const ArenaDef& arena, GameModels& models);

}  // namespace orlith
