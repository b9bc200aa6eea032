/*
 * Lets scripts cast rays and read or push rigid bodies in the physics world held by the module
 * state. An entity's body id comes from lua_kavo_getBody, and a script passes that number back as
 * the first argument of the force and velocity functions. Arguments are turned into ids and
 * vectors first, and only then is the body interface looked up, anew on each call. With no running
 * physics world, the writing functions do nothing and the reading ones give zeros or a miss.
 */
#include "engine/scripting/private/lua_physics_api.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "engine/core/components/physics_components.h"
#include "engine/core/ecs/world.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/bodies/narrow_phase_query.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/physics_world.h"
#include "engine/scripting/private/lua_entity.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/private/lua_values.h"

namespace kavo::scripting {
namespace {

// The body interface while the physics world runs, else null.
physics::BodyInterface* Bodies() {
    physics::PhysicsWorld* physics = Module().physics;
    return (physics != nullptr && physics->IsInitialized()) ? physics->GetBodyInterface() : nullptr;
}

// A script number as a body id; anything outside 0..2^32-1 names no body.
physics::BodyID ArgBody(lua_State* state, int index) {
    // The comparisons are negated so that NaN, which fails both, is refused too; the cast below
    // would be undefined for NaN or for a value out of range. A fraction is dropped: 3.7 names
    // body 3.
    const double number = luaL_checknumber(state, index);
    if (!(number >= 0.0) || !(number < 4294967296.0)) {
        return physics::kInvalidBodyId;
    }
    return static_cast<physics::BodyID>(number);
}

// Reads three consecutive stack slots, so `first` = 4 takes 4, 5 and 6. A value that is not a
// number raises a Lua error here.
glm::vec3 ArgVec3(lua_State* state, int first) {
    return glm::vec3(static_cast<float>(luaL_checknumber(state, first)),
                     static_cast<float>(luaL_checknumber(state, first + 1)),
                     static_cast<float>(luaL_checknumber(state, first + 2)));
}

// A miss has the same five results as a hit (flag, x, y, z, distance), so a script can unpack
// either in the same way.
int PushNoHit(lua_State* state) {
    lua_pushboolean(state, 0);
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(state, 0.0);
    }
    return 5;
}

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

int lua_kavo_raycast(lua_State* state) {
    physics::PhysicsWorld* physics = Module().physics;
    if (physics == nullptr) {
        return PushNoHit(state);
    }
    const glm::vec3 origin = ArgVec3(state, 1);
    const glm::vec3 direction = ArgVec3(state, 4);
    // The seventh argument may be left out or nil, which gives a range of 100.
    const float maxDistance = static_cast<float>(luaL_optnumber(state, 7, 100.0));
    physics::PhysicsSystem* system = physics->IsInitialized() ? physics->GetPhysicsSystem() : nullptr;
    // A ray that is not a finite, positive-length query asks nothing of Bullet.
    if (system == nullptr || (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) ||
        !Finite(origin) || !Finite(direction) || !std::isfinite(maxDistance) || !(maxDistance > 0.0f)) {
        return PushNoHit(state);
    }
    const glm::vec3 unit = glm::normalize(direction);
    // A tiny direction such as (1e-30, 0, 0) passes the zero test above, but its squared length
    // underflows to 0 in float and normalizing it gives infinity.
    if (!Finite(unit)) {
        return PushNoHit(state);
    }
    physics::RRayCast ray;
    ray.origin = origin;
    // The ray's vector carries its length, so the size of the script's direction has no effect.
    // Direction (0, 0, 2) with range 50 casts (0, 0, 50), and a hit fraction of 0.25 then means
    // distance 12.5.
    ray.direction = unit * maxDistance;
    physics::RayCastResult hit;
    if (!system->GetNarrowPhaseQuery().CastRay(ray, hit)) {
        return PushNoHit(state);
    }
    const float distance = hit.fraction * maxDistance;
    const glm::vec3 point = origin + unit * distance;
    lua_pushboolean(state, 1);
    PushVec3(state, point);
    lua_pushnumber(state, distance);
    return 5;
}

int lua_kavo_getBody(lua_State* state) {
    const EntityID id = CheckEntity(state);
    const core::RigidBody* body = id.IsNull() ? nullptr : Module().world->GetComponent<core::RigidBody>(id);
    // A bodyId of -1 marks a component without a body; it becomes nil, as does a null entity or
    // one with no RigidBody.
    if (body == nullptr || body->bodyId == -1) {
        lua_pushnil(state);
    } else {
        lua_pushinteger(state, body->bodyId);
    }
    return 1;
}

int lua_kavo_addForce(lua_State* state) {
    // Without a world the arguments are not even read. With a world that is not initialized they
    // are still checked, and a wrong type raises an error before Bodies() gives null.
    if (Module().physics == nullptr) {
        return 0;
    }
    const physics::BodyID body = ArgBody(state, 1);
    const glm::vec3 force = ArgVec3(state, 2);
    if (physics::BodyInterface* bodies = Bodies()) {
        bodies->AddForce(body, force, physics::EActivation::Activate);
    }
    return 0;
}

int lua_kavo_addImpulse(lua_State* state) {
    if (Module().physics == nullptr) {
        return 0;
    }
    const physics::BodyID body = ArgBody(state, 1);
    const glm::vec3 impulse = ArgVec3(state, 2);
    if (physics::BodyInterface* bodies = Bodies()) {
        bodies->AddImpulse(body, impulse);
    }
    return 0;
}

int lua_kavo_getVelocity(lua_State* state) {
    // Stays zero when there is no running world, so the script gets three numbers in every case.
    glm::vec3 velocity(0.0f);
    if (Module().physics != nullptr) {
        const physics::BodyID body = ArgBody(state, 1);
        if (physics::BodyInterface* bodies = Bodies()) {
            velocity = bodies->GetLinearVelocity(body);
        }
    }
    PushVec3(state, velocity);
    return 3;
}

int lua_kavo_setVelocity(lua_State* state) {
    if (Module().physics == nullptr) {
        return 0;
    }
    const physics::BodyID body = ArgBody(state, 1);
    const glm::vec3 velocity = ArgVec3(state, 2);
    if (physics::BodyInterface* bodies = Bodies()) {
        bodies->SetLinearVelocity(body, velocity);
    }
    return 0;
}

}  // namespace kavo::scripting
