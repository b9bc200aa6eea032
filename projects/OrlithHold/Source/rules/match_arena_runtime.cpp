// The match inside the physics world: the arena's static colliders and one
// virtual character per unit.
#include <memory>

#include "engine/core/log.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/character/character_virtual.h"
#include "engine/physics/character/physics_character_slot.h"
#include "engine/physics/physics_world.h"
#include "projects/OrlithHold/Source/rules/match.h"

namespace orlith {

namespace phys = kavo::physics;

namespace {

// Units collide as this object layer.
constexpr phys::ObjectLayer kCharacterLayer = 1;

// The capsule and its supporting plane are both built from the tuning at the time of the call, so
// a later change to the tuning does not reach characters already made.
phys::CharacterVirtualSettings MakeCharacterSettings(const MatchTuning& tuning) {
    phys::CharacterVirtualSettings settings;
    settings.up = glm::vec3(0.0f, 1.0f, 0.0f);
    settings.shape = kavo::core::ShapeDesc::Capsule(tuning.capsuleRadius, tuning.capsuleHalfHeight);
    settings.maxSlopeAngle = 0.87266463f;  // 50 degrees
    settings.mass = 80.0f;
    // Only contacts on the bottom cap (below the centre of its sphere) hold a
    // unit up; a wall touched by the cylinder does not.
    settings.supportingVolume = phys::Plane{{0.0f, 1.0f, 0.0f}, tuning.capsuleHalfHeight};
    return settings;
}

}  // namespace

// If ClearPhysics has not run before, this still reaches into the physics world, which must then
// be alive.
Match::~Match() { ClearPhysics(); }

// Keeps a pointer to the arena, which must outlive its use here. Units are emptied as well, so
// AddUnit comes after this and Reset after that. A false result undoes nothing: arena and tuning
// stay set.
bool Match::Init(const ArenaDef& arenaDef, phys::PhysicsWorld* physicsWorld, const MatchTuning& matchTuning) {
    // Must run before physics is replaced, because the old bodies and characters are released
    // through the old world.
    ClearPhysics();
    arena = &arenaDef;
    physics = physicsWorld;
    tuning = matchTuning;
    const auto addBox = [this](const ArenaBox& box) {
        if (physics == nullptr) {
            return;
        }
        phys::BodyDesc desc;
        desc.motionType = 0;
        // The shape takes half extents: a platform 10 m wide passes 5.
        desc.shape = kavo::core::ShapeDesc::Box(box.size.x / 2.0f, box.size.y / 2.0f, box.size.z / 2.0f);
        desc.layer = phys::kNonMovingObjectLayer;
        desc.isTrigger = false;
        const phys::BodyID id = physics->AddBody(desc, box.center, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        // A box that could not be made is skipped and the rest are still tried.
        if (id != phys::kInvalidBodyId) {
            colliders.push_back(id);
        }
    };
    for (const ArenaBox& box : arenaDef.platforms) {
        addBox(box);
    }
    for (const ArenaBox& box : arenaDef.cover) {
        addBox(box);
    }
    orliths.assign(arenaDef.orliths.size(), OrlithState{});
    return !colliders.empty();
}

int Match::AddUnit(const std::string& name, std::uint8_t team) {
    Unit unit;
    unit.name = name;
    unit.team = team;
    unit.isBot = true;
    // Without a table the unit is still added. Its slot keeps all bits set, which fails every
    // bounds check against the table, so CharacterOf gives null for it.
    std::vector<phys::PhysicsCharacterSlot>* table = physics != nullptr ? physics->GetCharacters() : nullptr;
    if (table != nullptr) {
        // Waits high above the origin until Respawn places it.
        auto character = std::make_shared<phys::CharacterVirtual>(
            MakeCharacterSettings(tuning), glm::vec3(0.0f, 50.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 0,
            physics->GetPhysicsSystem());
        std::size_t slot = 0;
        // Slots are reused or appended and never shifted, because each unit remembers its
        // character by slot number.
        while (slot < table->size() && (*table)[slot].inUse) {
            ++slot;
        }
        if (slot == table->size()) {
            table->emplace_back();
        }
        (*table)[slot] = phys::PhysicsCharacterSlot{std::move(character), kCharacterLayer, true};
        kavo::core::Log(kavo::core::LogLevel::Info, "Physics", "Character {} created (r={:.2f}, halfHeight={:.2f})",
                        slot, tuning.capsuleRadius, tuning.capsuleHalfHeight);
        unit.character = static_cast<std::uint32_t>(slot);
    }
    units.push_back(std::move(unit));
    return static_cast<int>(units.size()) - 1;
}

void Match::ClearPhysics() {
    if (physics != nullptr) {
        if (std::vector<phys::PhysicsCharacterSlot>* table = physics->GetCharacters()) {
            for (const Unit& unit : units) {
                // Also passes over units that have no character. The slot is only marked free;
                // erasing it would renumber the characters behind it.
                if (unit.character < table->size()) {
                    (*table)[unit.character].character.reset();
                    (*table)[unit.character].inUse = false;
                }
            }
        }
        if (phys::BodyInterface* bodies = physics->GetBodyInterface()) {
            for (const std::uint32_t id : colliders) {
                // A body is taken out of the simulation before it is destroyed.
                bodies->RemoveBody(id);
                bodies->DestroyBody(id);
            }
        }
    }
    units.clear();
    colliders.clear();
    orliths.clear();
    events.clear();
    // With physics null and the lists empty, a further call, such as the destructor's, has nothing
    // left to release.
    physics = nullptr;
}

// Looked up anew on each call instead of stored in the unit, so a slot that has been freed gives
// null and not a stale pointer.
phys::CharacterVirtual* Match::CharacterOf(const Unit& unit) const {
    std::vector<phys::PhysicsCharacterSlot>* table = physics != nullptr ? physics->GetCharacters() : nullptr;
    if (table == nullptr || unit.character >= table->size() || !(*table)[unit.character].inUse) {
        return nullptr;
    }
    return (*table)[unit.character].character.get();
}

}  // namespace orlith
