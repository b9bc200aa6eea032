#pragma once

#include <cstdint>

namespace kavo::rhi {

/// What a VFX module does and in which phase it acts. Spawn modules run when
/// a particle is created, update modules every step before integration,
/// collision modules after integration, event modules when their event
/// happens. A value outside 0..22 does nothing in any phase.
enum class VFXModuleType : std::uint8_t {
    SpawnPositionBox = 0,        // spawn: position = origin + RandomInBox(vectorA, vectorB)
    SpawnVelocityBox = 1,        // spawn: velocity = RandomInBox(vectorA, vectorB)
    SpawnColor = 2,              // spawn: color = colorA
    SpawnSize = 3,               // spawn: size = scalarA
    SpawnLifetime = 4,           // spawn: lifetime = max(scalarA, 0.001)
    Acceleration = 5,            // update: velocity += vectorA * dt
    Gravity = 6,                 // update: velocity.y += scalarA * dt
    Drag = 7,                    // update: velocity *= clamp(1 - scalarA * dt, 0, 1)
    ColorOverLife = 8,           // update: color = mix(colorA, colorB, t)
    SizeOverLife = 9,            // update: size = mix(scalarA, scalarB, t)
    Spin = 10,                   // update: rotation += scalarA * dt (radians per second)
    CurlNoise = 11,              // update: vectorA offset, scalarA strength, scalarB scale
    Attractor = 12,              // update: vectorA point, scalarA strength, scalarB radius
    Vortex = 13,                 // update: vectorA axis, vectorB centre, scalarA strength, scalarB radius
    FaceVelocity = 14,           // update: rotation = atan2(vx, vz) when moving horizontally
    SpawnSphereShell = 15,       // spawn: scalarA, scalarB radii
    SpawnDisc = 16,              // spawn: scalarA radius
    ColorGradient = 17,          // update: color = EvaluateGradient(keys, values, t)
    SizeGradient = 18,           // update: size = EvaluateGradient(keys, values, t).x
    SubEmitterOnDeath = 19,      // event: the particle died this step
    CollidePlane = 20,           // collision: scalarA height, scalarB restitution
    CollideSphere = 21,          // collision: vectorA centre, scalarA radius, scalarB restitution
    SubEmitterOnCollision = 22,  // event: the particle collided this step
};

}  // namespace kavo::rhi
