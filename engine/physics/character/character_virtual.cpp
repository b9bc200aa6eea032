/*
 * Moves a character by sweeping a padded shape through the physics world and sliding it along what
 * it meets. A move turns nearby contacts into slide planes, clips the wanted velocity against them
 * and repeats after a hit. Contacts are then gathered again at the new position to decide what the
 * character stands on, and dynamic bodies it runs into are pushed. The extended update adds
 * sticking to the floor and climbing steps, both judged from that ground state, so the order of
 * the stages matters. Gravity is never added to the linear velocity here.
 */
#include "engine/physics/character/character_virtual.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_system.h"

namespace kavo::physics {

namespace {

// A sweep stops when the gap has shrunk below about a millimetre, so a
// character that just stopped against a surface is that much short of it.
constexpr float kSweepStopGap = 1.0e-3f;
constexpr float kSlack = 1.0e-5f;

float Dot(const glm::vec3& a, const glm::vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float LengthSq(const glm::vec3& v) { return Dot(v, v); }

glm::vec3 Cross(const glm::vec3& a, const glm::vec3& b) {
    return glm::vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

glm::vec3 Normalized(const glm::vec3& v) { return v * (1.0f / std::sqrt(LengthSq(v))); }

// The vector without its part along the (unit) axis.
glm::vec3 Flatten(const glm::vec3& v, const glm::vec3& axis) { return v - Dot(v, axis) * axis; }

// How far the shape reaches below its origin.
float ExtentBelow(const core::ShapeDesc& shape) {
    // Leaves the padding out, since the step height check in WalkStairs compares the real feet
    // with the step and allows for the padding itself.
    switch (shape.kind) {
        case 0:
            return shape.radius;
        case 1:
            return shape.halfExtents.y;
        case 2:
            return shape.halfHeight + shape.capsuleRadius;
        default:
            return 0.0f;
    }
}

ShapeRef MakePaddedShape(const core::ShapeDesc& shape, float padding) {
    switch (shape.kind) {
        case 0:
            return CreateSphereShape(shape.radius + padding).shape;
        case 1:
            return CreateBoxShape(shape.halfExtents + glm::vec3(padding), 0.05f).shape;
        case 2:
            return CreateCapsuleShape(shape.halfHeight, shape.capsuleRadius + padding).shape;
        default:
            return nullptr;  // a character needs a shape of its own, not a hull of the world's
    }
}

}  // namespace

CharacterVirtual::CharacterVirtual(const CharacterVirtualSettings& settings, const glm::vec3& position,
                                   const glm::quat& rotation, std::uint64_t userData, PhysicsSystem* system)
    : m_settings(settings),
      m_queryShape(MakePaddedShape(settings.shape, settings.characterPadding)),
      m_system(system),
      m_cosMaxSlopeAngle(std::cos(settings.maxSlopeAngle)),
      m_extentBelow(ExtentBelow(settings.shape)),
      m_position(position),
      m_rotation(rotation),
      m_userData(userData) {
    // Up has to have unit length, because dot products with it are read as heights and as cosines
    // of slope angles.
    if (LengthSq(m_settings.up) > 0.0f) {
        m_settings.up = Normalized(m_settings.up);
    } else {
        m_settings.up = glm::vec3(0.0f, 1.0f, 0.0f);
    }
}

bool CharacterVirtual::IsSlopeTooSteep(const glm::vec3& normal) const {
    // With a limit of 45 degrees the stored cosine is about 0.707, so a 60 degree slope (0.5) is
    // too steep, and so are walls (0) and ceilings (below 0).
    return Dot(normal, m_settings.up) < m_cosMaxSlopeAngle;
}

// Also returns surfaces not touched yet, up to the predictive distance, so callers compare each
// distance with their own tolerance. The shared scratch buffer is overwritten by the next call.
void CharacterVirtual::GatherContacts(const glm::vec3& position, const ShapeQueryFilter& filter,
                                      std::vector<Contact>& out) const {
    out.clear();
    if (m_system == nullptr || !m_queryShape) {
        return;
    }
    m_scratchHits.clear();
    m_system->GetNarrowPhaseQuery().CollideShape(*m_queryShape, position, m_settings.predictiveContactDistance,
                                                 filter, m_scratchHits);
    const BodyInterface& bodies = m_system->GetBodyInterface();
    for (const CollideShapeResult& hit : m_scratchHits) {
        if (out.size() >= m_settings.maxNumHits) {
            break;
        }
        Contact contact;
        contact.position = hit.contactPoint;
        contact.normal = hit.normal;
        contact.distance = hit.distance;
        contact.body = hit.bodyId;
        contact.bodyVelocity = bodies.GetPointVelocity(hit.bodyId, hit.contactPoint);
        out.push_back(contact);
    }
}

// Collects the distinct directions that limit a move. Normals closer in angle than the configured
// cosine count as one surface, which leaves room for others; once the limit is reached, further
// planes are dropped.
void CharacterVirtual::AddSlidePlane(SlidePlanes& planes, const glm::vec3& normal, bool horizontalOnly) const {
    const glm::vec3& up = m_settings.up;
    const auto add = [&](const glm::vec3& n) {
        for (std::uint32_t i = 0; i < planes.count; ++i) {
            if (Dot(planes.normals[i], n) >= m_settings.hitReductionCosMaxAngle) {
                return;  // the same surface again
            }
        }
        const std::uint32_t limit = std::min<std::uint32_t>(16, m_settings.maxConstraintIterations);
        if (planes.count < limit) {
            planes.normals[planes.count++] = n;
        }
    };
    const glm::vec3 flat = Flatten(normal, up);
    const bool hasFlat = LengthSq(flat) > 1.0e-6f;
    if (horizontalOnly) {
        // Stepping forward slides along walls only: floors and ceilings do not
        // hold it, and nothing lifts it.
        if (hasFlat) {
            add(Normalized(flat));
        }
        return;
    }
    add(normal);
    // A surface too steep to walk on also holds the character back
    // horizontally, so sliding along it never carries it up.
    if (IsSlopeTooSteep(normal) && Dot(normal, up) > 1.0e-3f && hasFlat) {
        // With normal (0.866, 0.5, 0) and velocity (-1, 0, 0), the slope's own plane alone would
        // leave about (-0.25, 0.433, 0), which climbs. The added plane (1, 0, 0) rejects that, and
        // the clipped velocity becomes zero.
        add(Normalized(flat));
    }
}

// Returns the first candidate that enters none of the planes. Each is tested against all of them,
// since sliding off one surface can lead into another. With no planes the velocity passes
// unchanged.
glm::vec3 CharacterVirtual::ClipVelocity(const glm::vec3& velocity, const SlidePlanes& planes) const {
    const auto satisfies = [&](const glm::vec3& v) {
        for (std::uint32_t k = 0; k < planes.count; ++k) {
            if (Dot(v, planes.normals[k]) < -kSlack) {
                return false;
            }
        }
        return true;
    };
    if (satisfies(velocity)) {
        return velocity;
    }
    // Along one surface...
    for (std::uint32_t i = 0; i < planes.count; ++i) {
        const glm::vec3& n = planes.normals[i];
        const float into = Dot(velocity, n);
        if (into < 0.0f) {
            const glm::vec3 along = velocity - into * n;
            if (satisfies(along)) {
                return along;
            }
        }
    }
    // ...else along the crease of two...
    for (std::uint32_t i = 0; i < planes.count; ++i) {
        for (std::uint32_t j = i + 1; j < planes.count; ++j) {
            const glm::vec3 crease = Cross(planes.normals[i], planes.normals[j]);
            if (LengthSq(crease) < 1.0e-10f) {
                continue;
            }
            const glm::vec3 dir = Normalized(crease);
            // Either sign of the crease gives the same result, as dir enters twice. Between walls
            // with normals (1, 0, 0) and (0, 0, 1), the velocity (-1, -2, -1) becomes (0, -2, 0).
            const glm::vec3 along = dir * Dot(dir, velocity);
            if (satisfies(along)) {
                return along;
            }
        }
    }
    // ...else boxed in.
    return glm::vec3(0.0f);
}

bool CharacterVirtual::Sweep(const glm::vec3& from, const glm::vec3& displacement, const ShapeQueryFilter& filter,
                             ShapeCastResult& hit) const {
    // Without a system or a shape there is nothing to hit, so MoveShape covers its whole
    // displacement.
    if (m_system == nullptr || !m_queryShape) {
        return false;
    }
    return m_system->GetNarrowPhaseQuery().CastShape(*m_queryShape, from, displacement, filter, hit);
}

// Changes just the position passed in and the scratch lists, not the character's own contacts or
// ground state, so WalkStairs can try moves on copies and drop them.
void CharacterVirtual::MoveShape(glm::vec3& position, const glm::vec3& velocity, float dt, bool horizontalOnly,
                                 const ShapeQueryFilter& filter) const {
    SlidePlanes planes;
    // What it touches now constrains the move from the start; what it
    // overlaps pushes it out.
    GatherContacts(position, filter, m_scratchContacts);
    for (const Contact& contact : m_scratchContacts) {
        if (contact.distance < 0.0f) {
            // The recovery setting is the share of the overlap removed per call, not scaled by dt:
            // at 0.5 an overlap of 0.02 is moved out by 0.01.
            position += contact.normal * (-contact.distance * m_settings.penetrationRecoverySpeed);
        }
        // Without the stop gap, a wall the previous move ended against could be missed here, and
        // the velocity would run into it again.
        if (contact.distance < m_settings.collisionTolerance + kSweepStopGap) {
            AddSlidePlane(planes, contact.normal, horizontalOnly);
        }
    }
    glm::vec3 desired = velocity;
    if (horizontalOnly) {
        desired = Flatten(desired, m_settings.up);
    }
    glm::vec3 v = ClipVelocity(desired, planes);
    float timeLeft = dt;
    for (std::uint32_t iteration = 0; iteration < m_settings.maxCollisionIterations; ++iteration) {
        if (timeLeft < m_settings.minTimeRemaining) {
            break;
        }
        const glm::vec3 displacement = v * timeLeft;
        if (LengthSq(displacement) < 1.0e-12f) {
            break;
        }
        ShapeCastResult hit;
        if (!Sweep(position, displacement, filter, hit)) {
            position += displacement;
            break;
        }
        position += displacement * hit.fraction;
        // With 0.1 seconds left, a hit at fraction 0.25 uses 0.025 and leaves 0.075 for the slide.
        timeLeft *= 1.0f - hit.fraction;
        AddSlidePlane(planes, hit.normal, horizontalOnly);
        v = ClipVelocity(desired, planes);
        if (Dot(v, desired) <= 0.0f) {
            break;  // turned back on itself: stop rather than jitter
        }
    }
}

// Decides the ground state from a fresh contact list at the current position. One walkable contact
// is enough for OnGround; steep ones alone need a further test. Touching contacts that all lie
// outside the supporting volume give NotSupported, and no touching contact gives InAir.
void CharacterVirtual::UpdateSupportingContact(bool skipVelocityCheck, const ShapeQueryFilter& filter) {
    GatherContacts(m_position, filter, m_contacts);
    const glm::vec3& up = m_settings.up;
    int supported = 0;
    int sliding = 0;
    const Contact* supporting = nullptr;
    const Contact* deepest = nullptr;
    float bestCos = -2.0f;
    for (Contact& contact : m_contacts) {
        // A contact counts when it is near and the character is not moving away from it relative
        // to the body. Callers that have just placed the character by a sweep skip the velocity
        // part, as the velocity does not describe that move.
        contact.hadCollision =
            contact.distance < m_settings.collisionTolerance + kSweepStopGap &&
            (skipVelocityCheck || Dot(contact.normal, m_linearVelocity - contact.bodyVelocity) <= 1.0e-4f);
        if (!contact.hadCollision) {
            continue;
        }
        if (deepest == nullptr || contact.distance < deepest->distance) {
            deepest = &contact;
        }
        if (m_settings.supportingVolume.SignedDistance(contact.position - m_position) > 0.0f) {
            continue;  // in front of the supporting plane: it can only block
        }
        const float cosAngle = Dot(contact.normal, up);
        if (cosAngle > bestCos) {
            bestCos = cosAngle;
            supporting = &contact;
        }
        if (IsSlopeTooSteep(contact.normal)) {
            ++sliding;
        } else {
            ++supported;
        }
    }
    const Contact* best = supporting != nullptr ? supporting : deepest;
    m_groundNormal = best != nullptr ? best->normal : glm::vec3(0.0f);
    m_groundBody = best != nullptr ? best->body : kInvalidBodyId;

    if (supported > 0) {
        m_groundState = EGroundState::OnGround;
    } else if (sliding > 0) {
        // A positive sliding count means at least one contact passed the deepest check above, so
        // the pointer is not null here.
        if (Dot(m_linearVelocity - deepest->bodyVelocity, up) > 1.0e-4f) {
            m_groundState = EGroundState::OnSteepGround;  // moving up along it
        } else {
            // Wedged between steep surfaces so that it cannot slide down is standing too.
            SlidePlanes planes;
            for (const Contact& contact : m_contacts) {
                if (contact.hadCollision) {
                    AddSlidePlane(planes, contact.normal, false);
                }
            }
            const glm::vec3 slide = ClipVelocity(-up, planes);
            // The touched surfaces clip a unit drop. At 60 updates a second the remainder must be
            // shorter than 0.01 to count as standing, so practically no way down is left. A lone
            // 60 degree slope leaves about 0.87 and counts as steep.
            const float required = 0.6f * m_lastDeltaTime;
            m_groundState =
                LengthSq(slide) < required * required ? EGroundState::OnGround : EGroundState::OnSteepGround;
        }
    } else {
        m_groundState = best != nullptr ? EGroundState::NotSupported : EGroundState::InAir;
    }
}

void CharacterVirtual::PushBodies(const glm::vec3& gravity, float dt) {
    if (m_system == nullptr || m_settings.mass <= 0.0f) {
        return;
    }
    BodyInterface& bodies = m_system->GetBodyInterface();
    for (const Contact& contact : m_contacts) {
        if (!contact.hadCollision || bodies.GetMotionType(contact.body) != EMotionType::Dynamic) {
            continue;
        }
        const float into = Dot(m_linearVelocity - contact.bodyVelocity, contact.normal);
        if (into < 0.0f) {
            // A mass of 70 closing at speed 2 asks for an impulse of 140; with a strength of 600
            // and a dt of 1/60 the cap is 10, so 10 is applied.
            const float impulse = std::min(m_settings.mass * -into, m_settings.maxStrength * dt);
            bodies.AddImpulse(contact.body, -contact.normal * impulse);
        }
    }
    // Its weight rests on a dynamic body it stands on.
    if (m_groundState == EGroundState::OnGround && bodies.GetMotionType(m_groundBody) == EMotionType::Dynamic) {
        bodies.AddImpulse(m_groundBody, gravity * (m_settings.mass * dt));
    }
}

// The order is fixed: the ground test uses the moved position and the stored dt, and the pushes
// use the collision flags and ground body that the test sets. The linear velocity is left as it
// was.
void CharacterVirtual::Update(float dt, const glm::vec3& gravity, const ShapeQueryFilter& filter) {
    if (!CanMove(dt)) {
        return;
    }
    m_lastDeltaTime = dt;
    MoveShape(m_position, m_linearVelocity, dt, false, filter);
    UpdateSupportingContact(false, filter);
    PushBodies(gravity, dt);
}

glm::vec3 CharacterVirtual::CancelVelocityTowardsSteepSlopes(const glm::vec3& desiredVelocity) const {
    if (m_groundState == EGroundState::OnGround || m_groundState == EGroundState::InAir) {
        return desiredVelocity;
    }
    glm::vec3 velocity = desiredVelocity;
    for (const Contact& contact : m_contacts) {
        if (!contact.hadCollision || !IsSlopeTooSteep(contact.normal)) {
            continue;
        }
        const glm::vec3 flat = Flatten(contact.normal, m_settings.up);
        const float lengthSq = LengthSq(flat);
        const float into = Dot(flat, velocity);
        if (lengthSq > 1.0e-10f && into < 0.0f) {
            // Since flat is not a unit vector, the projection is divided by its squared length:
            // flat (0.5, 0, 0) and velocity (-2, 0, 0) give zero.
            velocity -= flat * (into / lengthSq);
        }
    }
    return velocity;
}

bool CharacterVirtual::CanWalkStairs(const glm::vec3& velocity) const {
    if (!IsSupported()) {
        return false;
    }
    for (const Contact& contact : m_contacts) {
        if (contact.hadCollision && Dot(velocity, contact.normal) < 0.0f && IsSlopeTooSteep(contact.normal)) {
            return true;
        }
    }
    return false;
}

// A miss changes nothing. On a hit the ground state is rebuilt at the new position, because the
// one from before the drop no longer applies.
bool CharacterVirtual::StickToFloor(const glm::vec3& stepDown, const ShapeQueryFilter& filter) {
    ShapeCastResult hit;
    if (!Sweep(m_position, stepDown, filter, hit)) {
        return false;
    }
    m_position += stepDown * hit.fraction;
    UpdateSupportingContact(true, filter);
    return true;
}

// Works on local copies of the position until all checks pass, so a false return leaves the
// character where it was, with its contacts and ground state untouched.
bool CharacterVirtual::WalkStairs(float dt, const glm::vec3& stepUp, const glm::vec3& stepForward,
                                  const glm::vec3& stepForwardTest, const glm::vec3& stepDownExtra,
                                  const ShapeQueryFilter& filter) {
    // Up, as far as the ceiling allows.
    glm::vec3 up = stepUp;
    ShapeCastResult hit;
    if (Sweep(m_position, stepUp, filter, hit)) {
        if (hit.fraction < 1.0e-6f) {
            return false;
        }
        up *= hit.fraction;
    }
    const glm::vec3 upPosition = m_position + up;

    // Forward at that height; the step's face must no longer be in the way.
    glm::vec3 forwardPosition = upPosition;
    // MoveShape takes a velocity, so the wanted distance is divided by dt, which it multiplies
    // back.
    MoveShape(forwardPosition, stepForward / dt, dt, true, filter);
    if (LengthSq(forwardPosition - upPosition) < 1.0e-8f) {
        return false;
    }

    // Down onto the step; no floor there means this was no stair.
    const glm::vec3 down = -up + stepDownExtra;
    ShapeCastResult floor;
    if (!Sweep(forwardPosition, down, filter, floor)) {
        return false;
    }
    // A step is no higher than the step up: a rounded shape could otherwise
    // perch on the edge of a higher one and climb it.
    const glm::vec3& upAxis = m_settings.up;
    const float feet = Dot(m_position, upAxis) - m_extentBelow;
    // With feet at 0, a step up of 0.4 and padding of 0.02, a contact above 0.42 is refused.
    if (Dot(floor.contactPoint, upAxis) - feet > Dot(stepUp, upAxis) + m_settings.characterPadding) {
        return false;
    }
    bool checkedAhead = false;
    if (IsSlopeTooSteep(floor.normal)) {
        // Landed on the step's edge: accept it when the floor a little
        // further on can be stood on.
        if (LengthSq(stepForwardTest) == 0.0f) {
            return false;
        }
        glm::vec3 testPosition = upPosition;
        MoveShape(testPosition, stepForwardTest / dt, dt, true, filter);
        ShapeCastResult ahead;
        if (!Sweep(testPosition, down, filter, ahead) || IsSlopeTooSteep(ahead.normal)) {
            return false;
        }
        checkedAhead = true;
    }
    m_position = forwardPosition + down * floor.fraction;
    UpdateSupportingContact(true, filter);
    // The contact at the edge is still steep and could be judged as steep ground, so the floor
    // found ahead settles the state.
    if (checkedAhead) {
        m_groundState = EGroundState::OnGround;
    }
    return true;
}

bool CharacterVirtual::CanMove(float dt) const {
    // A step that is not a positive time, or a pose or velocity that is not
    // finite, moves nothing: the queries could not say where it would go.
    const auto finite = [](const glm::vec3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    return dt > 0.0f && std::isfinite(dt) && finite(m_position) && finite(m_linearVelocity);
}

// Runs the plain update, then corrects its result: back to the floor first, then up a step. The
// uncancelled wish is kept in desired, because the stairs test needs the push into the step's face
// that the cancelling may have removed.
void CharacterVirtual::ExtendedUpdate(float dt, const glm::vec3& gravity, const ExtendedUpdateSettings& settings,
                                      const ShapeQueryFilter& filter) {
    if (!CanMove(dt)) {
        return;
    }
    const glm::vec3 desired = m_linearVelocity;
    m_linearVelocity = CancelVelocityTowardsSteepSlopes(desired);
    const glm::vec3 oldPosition = m_position;
    bool groundToAir = IsSupported();
    Update(dt, gravity, filter);
    if (IsSupported()) {
        groundToAir = false;
    }
    const glm::vec3& upAxis = m_settings.up;

    // Walked off a small drop without moving up: back onto the floor below.
    if (groundToAir && LengthSq(settings.stickToFloorStepDown) > 0.0f) {
        const float rise = Dot(m_position - oldPosition, upAxis) / dt;
        if (rise <= 1.0e-6f) {
            (void)StickToFloor(settings.stickToFloorStepDown, filter);
        }
    }

    // Ran into a step while walking: try to walk up it.
    if (LengthSq(settings.walkStairsStepUp) > 0.0f) {
        const glm::vec3 wanted = Flatten(desired * dt, upAxis);
        const float wantedLength = std::sqrt(LengthSq(wanted));
        if (wantedLength > 0.0f) {
            const glm::vec3 forward = wanted / wantedLength;
            // Measured along the wish, with moving backwards counted as 0. With 0.05 wanted and
            // 0.01 achieved, 0.04 is still to go, or the minimum step if that is larger.
            const float achieved = std::max(0.0f, Dot(Flatten(m_position - oldPosition, upAxis), forward));
            if (achieved + 1.0e-4f < wantedLength && CanWalkStairs(desired)) {
                const glm::vec3 stepForward =
                    forward * std::max(settings.walkStairsMinStepForward, wantedLength - achieved);
                // The horizontal direction against the ground normal points into the slope or edge
                // being touched. If it strays too far from the way forward, forward is used for
                // the test instead.
                glm::vec3 test = Flatten(-m_groundNormal, upAxis);
                test = LengthSq(test) > 1.0e-10f ? Normalized(test) : forward;
                if (Dot(test, forward) < settings.walkStairsCosAngleForwardContact) {
                    test = forward;
                }
                (void)WalkStairs(dt, settings.walkStairsStepUp, stepForward, test * settings.walkStairsStepForwardTest,
                                 settings.walkStairsStepDownExtra, filter);
            }
        }
    }
}

}  // namespace kavo::physics
