#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/physics/bodies/body_desc.h"
#include "engine/physics/bodies/body_id.h"
#include "engine/physics/character/physics_character_slot.h"
#include "engine/physics/physics_settings.h"
#include "engine/physics/physics_stats.h"

namespace kavo::physics {

class BodyInterface;
class ObjectLayerMatrixFilter;
class PhysicsSystem;

/// The engine's one rigid-body simulation: owns the physics system with its
/// layer tables, contact listener and convex hull table. Its own interface
/// makes bodies from descriptions and reads their poses; everything else
/// (forces, velocities, ray casts, removal, stepping) goes through the
/// physics system and its body interface, which exist only while the world
/// is initialised. Main thread only.
class PhysicsWorld {
public:
    /// Uninitialised; keeps a copy of the settings until Init.
    explicit PhysicsWorld(const PhysicsSettings& settings = {});
    /// Shuts down first.
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// Builds a fresh simulation with the settings and logs it. Already
    /// initialised: true, nothing changes. Never fails.
    [[nodiscard]] bool Init(const PhysicsSettings& settings);
    /// Frees every body and the simulation and logs it; nothing when not initialised.
    void Shutdown();

    /// m/s^2. Nothing when not initialised.
    void SetGravity(const glm::vec3& gravity);

    /// Advances the simulation by dt seconds in the configured collision
    /// steps and keeps how long that took. Nothing when not initialised.
    void Step(float dt);
    /// The simulation's counts and the last update's time; all 0 when not
    /// initialised.
    [[nodiscard]] PhysicsStats GetStats() const;

    /// Makes a body from the description at the pose and adds it to the
    /// simulation: kInvalidBodyId when not initialised, for an unknown shape
    /// kind, a bad convex hull id, a shape that cannot be made, or a full
    /// body table. Static and kinematic bodies take the engine's default
    /// material (friction 0.2, restitution 0, damping 0.05) whatever the
    /// description says; dynamic ones take the description's, and its mass
    /// when above 0 (otherwise the shape's at 1000 kg/m^3).
    [[nodiscard]] BodyID AddBody(const BodyDesc& desc, const glm::vec3& position, const glm::quat& rotation);

    /// The body's position and rotation; (0, 0, 0) and the identity for an
    /// id that names no body. Outputs untouched when not initialised.
    void GetBodyTransform(BodyID id, glm::vec3& position, glm::quat& rotation) const;

    /// Moves the character of a table slot one step (its extended update
    /// with the default stair and floor settings), colliding as the slot's
    /// object layer. Nothing when not initialised or the slot is free or
    /// out of range.
    void UpdateCharacter(std::uint32_t slot, float dt, const glm::vec3& gravity);

    /// The character table, filled and emptied by the game; null when not
    /// initialised. Shutdown releases every character in it.
    [[nodiscard]] std::vector<PhysicsCharacterSlot>* GetCharacters();

    /// Registers a point list for convex hull shapes; returns its hull id
    /// (-1 when not initialised). Hulls live as long as the simulation.
    [[nodiscard]] std::int32_t AddConvexHull(std::vector<glm::vec3> points);

    [[nodiscard]] bool IsInitialized() const { return m_initialized; }
    /// The simulation steps only while this and IsInitialized are both true.
    [[nodiscard]] bool IsSteppingEnabled() const { return m_steppingEnabled; }
    void SetSteppingEnabled(bool enabled) { m_steppingEnabled = enabled; }
    [[nodiscard]] const PhysicsSettings& GetSettings() const { return m_settings; }
    [[nodiscard]] glm::vec3 GetGravity() const { return m_settings.gravity; }
    [[nodiscard]] std::uint32_t GetCollisionSteps() const { return m_settings.collisionSteps; }

    /// The simulation and its body interface; null when not initialised.
    [[nodiscard]] PhysicsSystem* GetPhysicsSystem();
    [[nodiscard]] BodyInterface* GetBodyInterface();
    /// Which object layers collide; null when not initialised.
    [[nodiscard]] ObjectLayerMatrixFilter* GetObjectLayerMatrix();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;  // absent before Init and after Shutdown
    PhysicsSettings m_settings;
    bool m_initialized = false;
    bool m_steppingEnabled = true;
    double m_lastStepMs = 0.0;
};

}  // namespace kavo::physics
