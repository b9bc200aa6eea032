#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/physics/bodies/body_id.h"
#include "engine/physics/character/character_virtual_settings.h"
#include "engine/physics/bodies/narrow_phase_query.h"
#include "engine/physics/bodies/shape.h"

namespace kavo::physics {

class PhysicsSystem;

/// How a virtual character stands.
enum class EGroundState : std::uint8_t {
    OnGround,       // on a surface that holds it up
    OnSteepGround,  // against a surface too steep to stand on
    NotSupported,   // touching something that does not hold it up
    InAir,          // touching nothing
};

/// A character that is not a body: an upright shape moved through the world
/// by sweeps that slide along what they hit, so it never passes through
/// geometry, is not pushed by bodies and meets no other character. It walks
/// up gentle slopes, is held back by steep ones, steps up stairs and sticks
/// to the floor when walking down (ExtendedUpdate). Deterministic: the same
/// world and inputs give the same positions bit for bit. Main thread only;
/// the physics system must outlive its updates.
class CharacterVirtual {
public:
    CharacterVirtual(const CharacterVirtualSettings& settings, const glm::vec3& position, const glm::quat& rotation,
                     std::uint64_t userData, PhysicsSystem* system);

    [[nodiscard]] glm::vec3 GetPosition() const { return m_position; }
    /// Teleports the character; its contacts are found again at the next update.
    void SetPosition(const glm::vec3& position) { m_position = position; }
    [[nodiscard]] glm::quat GetRotation() const { return m_rotation; }
    void SetRotation(const glm::quat& rotation) { m_rotation = rotation; }
    /// The velocity the next update moves with, m/s.
    [[nodiscard]] glm::vec3 GetLinearVelocity() const { return m_linearVelocity; }
    void SetLinearVelocity(const glm::vec3& velocity) { m_linearVelocity = velocity; }
    [[nodiscard]] std::uint64_t GetUserData() const { return m_userData; }

    [[nodiscard]] EGroundState GetGroundState() const { return m_groundState; }
    /// On ground or on steep ground.
    [[nodiscard]] bool IsSupported() const {
        return m_groundState == EGroundState::OnGround || m_groundState == EGroundState::OnSteepGround;
    }
    [[nodiscard]] glm::vec3 GetGroundNormal() const { return m_groundNormal; }
    [[nodiscard]] BodyID GetGroundBodyID() const { return m_groundBody; }

    /// Moves by the linear velocity for dt seconds, sliding along what it
    /// hits, then finds what it stands on. The velocity itself is left as it
    /// was set. Gravity (m/s^2) only weighs on a dynamic body it stands on.
    void Update(float dt, const glm::vec3& gravity, const ShapeQueryFilter& filter);

    /// Update, plus: no pushing into steep slopes, sticking to the floor
    /// when it walked off a small drop, and stepping up stairs it ran into.
    void ExtendedUpdate(float dt, const glm::vec3& gravity, const ExtendedUpdateSettings& settings,
                        const ShapeQueryFilter& filter);

    /// Drops the character onto a floor at most `stepDown` below; false when there is none.
    bool StickToFloor(const glm::vec3& stepDown, const ShapeQueryFilter& filter);

    /// Steps up by at most stepUp, forward by stepForward and down onto what
    /// is there; false (and no move) when that finds no floor to stand on.
    bool WalkStairs(float dt, const glm::vec3& stepUp, const glm::vec3& stepForward,
                    const glm::vec3& stepForwardTest, const glm::vec3& stepDownExtra, const ShapeQueryFilter& filter);

    /// True while it stands on ground and runs into a surface too steep to walk up.
    [[nodiscard]] bool CanWalkStairs(const glm::vec3& velocity) const;

    /// The velocity without its push into the steep surfaces it touches.
    [[nodiscard]] glm::vec3 CancelVelocityTowardsSteepSlopes(const glm::vec3& desiredVelocity) const;

private:
    struct Contact {
        glm::vec3 position{0.0f};
        glm::vec3 normal{0.0f, 1.0f, 0.0f};
        glm::vec3 bodyVelocity{0.0f};
        float distance = 0.0f;  // beyond the padding; negative when closer than it
        BodyID body = kInvalidBodyId;
        bool hadCollision = false;
    };

    // The surfaces one move slides along.
    struct SlidePlanes {
        glm::vec3 normals[16];
        std::uint32_t count = 0;
    };

    [[nodiscard]] bool CanMove(float dt) const;
    [[nodiscard]] bool IsSlopeTooSteep(const glm::vec3& normal) const;
    void GatherContacts(const glm::vec3& position, const ShapeQueryFilter& filter, std::vector<Contact>& out) const;
    void AddSlidePlane(SlidePlanes& planes, const glm::vec3& normal, bool horizontalOnly) const;
    [[nodiscard]] glm::vec3 ClipVelocity(const glm::vec3& velocity, const SlidePlanes& planes) const;
    void MoveShape(glm::vec3& position, const glm::vec3& velocity, float dt, bool horizontalOnly,
                   const ShapeQueryFilter& filter) const;
    [[nodiscard]] bool Sweep(const glm::vec3& from, const glm::vec3& displacement, const ShapeQueryFilter& filter,
                             ShapeCastResult& hit) const;
    void UpdateSupportingContact(bool skipVelocityCheck, const ShapeQueryFilter& filter);
    void PushBodies(const glm::vec3& gravity, float dt);

    CharacterVirtualSettings m_settings;
    ShapeRef m_queryShape;  // the shape grown by the padding
    PhysicsSystem* m_system = nullptr;
    float m_cosMaxSlopeAngle = 0.0f;
    float m_extentBelow = 0.0f;  // how far the shape reaches below the position
    glm::vec3 m_position{0.0f};
    glm::quat m_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 m_linearVelocity{0.0f};
    std::uint64_t m_userData = 0;
    EGroundState m_groundState = EGroundState::InAir;
    glm::vec3 m_groundNormal{0.0f};
    BodyID m_groundBody = kInvalidBodyId;
    float m_lastDeltaTime = 1.0f / 60.0f;
    std::vector<Contact> m_contacts;                        // at the position after the last update
    mutable std::vector<Contact> m_scratchContacts;         // query results of one move
    mutable std::vector<CollideShapeResult> m_scratchHits;  // raw query results
};

}  // namespace kavo::physics
