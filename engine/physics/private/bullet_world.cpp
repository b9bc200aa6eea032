/*
 * Runs rigid bodies on Bullet behind a table of reusable slots, each body reached through an id
 * that stops resolving once its slot is freed. Creation fills a slot, stamps the slot index and
 * layer onto the Bullet object and adds it to the world; the pair filter and the contact report
 * later read those stamps back. A step advances Bullet by a fixed number of sub-steps, limits the
 * speeds, then compares the touching pairs with those of the step before to tell the listener what
 * began, lasted or ended. Bullet holds raw pointers to the bodies, so a body must leave the world
 * before it is freed.
 */
#include "engine/physics/private/bullet_world.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/physics/private/bullet_math.h"
#include "engine/physics/private/bullet_shape.h"

namespace kavo::physics {

namespace {

// An id holds the slot index in its low 24 bits and the slot's sequence in the 8 bits above.
constexpr std::uint32_t kIndexBits = 24;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1u;

// Index 5 with sequence 2 gives 0x02000005. The index must fit in 24 bits or it would spill into
// the sequence.
BodyID MakeId(std::uint32_t index, std::uint8_t sequence) {
    return (static_cast<BodyID>(sequence) << kIndexBits) | index;
}

// Surfaces in contact combine their friction as the geometric mean and their
// restitution as the larger of the two, whatever Bullet's own rule is.
btScalar CombineFriction(const btCollisionObject* a, const btCollisionObject* b) {
    // Frictions of 0.25 and 1.0 give 0.5; one frictionless surface makes the whole contact
    // frictionless.
    return std::sqrt(a->getFriction() * b->getFriction());
}

btScalar CombineRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return std::max(a->getRestitution(), b->getRestitution());
}

// Bullet keeps these callbacks as globals shared by every world in the process, so they are set
// once, however many worlds are built and on whichever threads.
void InstallMaterialRules() {
    static std::once_flag once;
    std::call_once(once, [] {
        gCalculateCombinedFrictionCallback = &CombineFriction;
        gCalculateCombinedRestitutionCallback = &CombineRestitution;
    });
}

// Lower means more mobile; ReportContacts uses it to decide which body of a pair is named first.
int MotionRank(EMotionType type) {
    return type == EMotionType::Dynamic ? 0 : type == EMotionType::Kinematic ? 1 : 2;
}

}  // namespace

// An installed filter callback replaces Bullet's default group and mask test, so that test has to
// be repeated here before the layers are consulted.
bool LayerPairFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const {
    // Bullet's own rule keeps static and kinematic bodies from pairing with each other.
    const bool groups = (proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) != 0 &&
                        (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0;
    if (!groups) {
        return false;
    }
    const auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
    return m_matrix.ShouldCollide(LayerOf(*a), LayerOf(*b));
}

// Dividing dt gives the sub-step: 1/60 s in 4 parts is 1/240 s each. The negated test also turns
// away a NaN dt. On an early return, forces already added stay pending.
void SubSteppedDynamicsWorld::StepExactly(btScalar dt, int subSteps) {
    if (subSteps < 1 || !(dt > 0)) {
        return;
    }
    const btScalar step = dt / static_cast<btScalar>(subSteps);
    // Takes the whole dt because a kinematic body's velocity is its move since the last update
    // divided by this time; passing the sub-step would make it too fast by a factor of subSteps.
    saveKinematicState(dt);
    applyGravity();
    for (int i = 0; i < subSteps; ++i) {
        internalSingleStepSimulation(step);
    }
    // Cleared only after the loop, so gravity and the caller's forces act in each sub-step.
    clearForces();
}

// The Bullet parts receive each other as raw pointers and are initialised in the order the header
// declares them, so each must stay declared after the ones it uses. Capping the body count at
// kIndexMask keeps slot indices within their 24 bits.
BulletWorld::BulletWorld(std::uint32_t maxBodyCount, const BroadPhaseLayerMapping& layers,
                         const ObjectLayerMatrixFilter& pairs)
    : broadPhaseLayers(layers),
      objectLayerPairs(pairs),
      maxBodies(std::min(maxBodyCount, kIndexMask)),
      configuration(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher(std::make_unique<btCollisionDispatcher>(configuration.get())),
      broadphase(std::make_unique<btDbvtBroadphase>()),
      solver(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world(std::make_unique<SubSteppedDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                      configuration.get())),
      pairFilter(pairs) {
    InstallMaterialRules();
    world->getPairCache()->setOverlapFilterCallback(&pairFilter);
    world->setGravity(ToBt(gravity));
}

BulletWorld::~BulletWorld() {
    for (BodyRecord& record : m_records) {
        if (record.body) {
            Remove(record);
            record.body.reset();
        }
    }
    // Reset by hand while the filter, solver, broad phase and dispatcher it points to still exist;
    // left to member destruction, the filter would go first.
    world.reset();
}

// Null for the invalid id, an index past the table, a free slot or an outdated sequence: once slot
// 5 has moved on to sequence 3, 0x02000005 no longer resolves.
BodyRecord* BulletWorld::Find(BodyID id) {
    const std::uint32_t index = id & kIndexMask;
    if (id == kInvalidBodyId || index >= m_records.size()) {
        return nullptr;
    }
    BodyRecord& record = m_records[index];
    return record.body && MakeId(index, record.sequence) == id ? &record : nullptr;
}

const BodyRecord* BulletWorld::Find(BodyID id) const { return const_cast<BulletWorld*>(this)->Find(id); }

BodyID BulletWorld::IdOf(const btCollisionObject& object) const {
    // Bullet's default user index is -1, which becomes 0xFFFFFFFF here and so falls outside the
    // table.
    const auto index = static_cast<std::uint32_t>(object.getUserIndex());
    if (index >= m_records.size()) {
        return kInvalidBodyId;
    }
    return MakeId(index, m_records[index].sequence);
}

// Every refusal comes before a slot is taken, so a failed call leaves the table and the count as
// they were.
BodyID BulletWorld::Create(const BodyCreationSettings& settings, EActivation activation) {
    if (!settings.shape || !settings.shape->collision || bodyCount >= maxBodies) {
        return kInvalidBodyId;
    }
    const Shape& shape = *settings.shape;
    const bool dynamic = settings.motionType == EMotionType::Dynamic;
    btScalar mass = 0;
    btVector3 inertia(0, 0, 0);
    if (dynamic) {
        // Mass comes from volume and default density unless the settings override it with a
        // positive, finite value; an unusable override falls back to the computed mass.
        mass = shape.volume * kDefaultShapeDensity;
        if (settings.overrideMassProperties == EOverrideMassProperties::CalculateInertia && settings.mass > 0.0f &&
            std::isfinite(settings.mass)) {
            mass = settings.mass;
        }
        if (!(mass > 0) || !std::isfinite(mass)) {
            return kInvalidBodyId;
        }
        shape.collision->calculateLocalInertia(mass, inertia);
    }

    std::uint32_t index = 0;
    if (m_freeSlots.empty()) {
        index = static_cast<std::uint32_t>(m_records.size());
        m_records.emplace_back();
    } else {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    // Taken only after the table may have grown, since growth moves the records. The bodies are
    // separate heap objects, so Bullet's pointers to them survive it.
    BodyRecord& record = m_records[index];

    // There is no motion state, so poses are written directly to the body. Bullet keeps only a raw
    // pointer to the collision shape, which must outlive the body.
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.collision.get(), inertia);
    info.m_friction = settings.friction;
    info.m_restitution = settings.restitution;
    info.m_linearDamping = settings.linearDamping;
    info.m_angularDamping = settings.angularDamping;
    record.body = std::make_unique<btRigidBody>(info);
    record.shape = settings.shape;
    record.centerOfMass = shape.centerOfMass;
    record.userData = settings.userData;
    record.motionType = settings.motionType;
    record.layer = settings.objectLayer;
    record.gravityFactor = settings.gravityFactor;
    record.maxLinearVelocity = settings.maxLinearVelocity;
    record.maxAngularVelocity = settings.maxAngularVelocity;
    record.sensor = settings.isSensor;

    btRigidBody& body = *record.body;
    int flags = body.getCollisionFlags();
    if (settings.motionType == EMotionType::Kinematic) {
        // Bullet marks a body of zero mass as static, so a kinematic one has to swap that flag for
        // its own.
        flags = (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    if (settings.isSensor) {
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    }
    // The flags, index and layer must be in place before addRigidBody, which picks the collision
    // group from the flags and may run the pair filter at once.
    body.setCollisionFlags(flags);
    body.setUserIndex(static_cast<int>(index));
    body.setUserIndex2(static_cast<int>(settings.objectLayer));
    SetTransform(record, settings.position, settings.rotation, true);
    if (settings.motionType != EMotionType::Static) {
        body.setLinearVelocity(ToBt(settings.linearVelocity));
        body.setAngularVelocity(ToBt(settings.angularVelocity));
    }
    if (dynamic) {
        // Stops Bullet from giving the body the world's gravity, which would override its own
        // gravityFactor.
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    }
    world->addRigidBody(&body);
    record.added = true;
    ApplyGravity(record);
    if (settings.motionType != EMotionType::Static) {
        // Forbidding sleep wins over DontActivate: such a body starts awake.
        if (!settings.allowSleeping) {
            body.setActivationState(DISABLE_DEACTIVATION);
        } else if (activation == EActivation::DontActivate) {
            body.setActivationState(ISLAND_SLEEPING);
        }
    }
    ++bodyCount;
    return MakeId(index, record.sequence);
}

// Takes the body out of the simulation but keeps its slot; the added flag makes a second call
// harmless.
void BulletWorld::Remove(BodyRecord& record) {
    if (record.added) {
        world->removeRigidBody(record.body.get());
        record.added = false;
    }
}

void BulletWorld::Destroy(BodyID id) {
    BodyRecord* record = Find(id);
    if (record == nullptr) {
        return;
    }
    Remove(*record);
    // Saved across the reset that frees the body, so the slot's next id differs from this one. 255
    // wraps to 0.
    const std::uint8_t sequence = static_cast<std::uint8_t>(record->sequence + 1);
    *record = BodyRecord{};
    record->sequence = sequence;
    m_freeSlots.push_back(id & kIndexMask);
    --bodyCount;
}

void BulletWorld::SetTransform(BodyRecord& record, const glm::vec3& position, const glm::quat& rotation,
                               bool teleport) {
    const glm::quat q = NormalizedOrIdentity(rotation);
    // With the centre of mass at (0, 1, 0), position (5, 0, 0) and no rotation put Bullet's
    // transform at (5, 1, 0); half a turn about z puts it at (5, -1, 0).
    btTransform transform(ToBt(q), ToBt(position + q * record.centerOfMass));
    btRigidBody& body = *record.body;
    body.setWorldTransform(transform);
    // A kinematic body that is moved keeps its previous pose as the start of
    // the step, so the next update gives it the velocity of the move.
    if (teleport || record.motionType != EMotionType::Kinematic) {
        body.setInterpolationWorldTransform(transform);
    }
    if (record.added) {
        // Refreshes the broad phase now, so queries made before the next step find the body at its
        // new place. Create calls in before the body is added, and adding computes the box itself.
        world->updateSingleAabb(&body);
    }
}

void BulletWorld::ApplyGravity(BodyRecord& record) {
    if (record.motionType == EMotionType::Dynamic) {
        record.body->setGravity(ToBt(gravity * record.gravityFactor));
    }
}

// Each body stores its own gravity, so a change to the gravity field reaches existing bodies only
// through this call.
void BulletWorld::ApplyGravityToAll() {
    for (BodyRecord& record : m_records) {
        if (record.body) {
            ApplyGravity(record);
        }
    }
}

// Zero sub-steps count as one. Speeds are limited once after the whole update, not between
// sub-steps, and before the listener runs, so it sees the limited values.
void BulletWorld::Step(float dt, std::uint32_t subSteps) {
    world->StepExactly(dt, static_cast<int>(std::max(1u, subSteps)));
    ClampVelocities();
    ReportContacts();
}

void BulletWorld::ClampVelocities() {
    for (BodyRecord& record : m_records) {
        if (!record.added || record.motionType != EMotionType::Dynamic) {
            continue;
        }
        btRigidBody& body = *record.body;
        const btScalar linear = body.getLinearVelocity().length();
        if (linear > record.maxLinearVelocity) {
            // Scaling keeps the direction: a limit of 10 turns (30, 40, 0), of length 50, into (6,
            // 8, 0).
            body.setLinearVelocity(body.getLinearVelocity() * (record.maxLinearVelocity / linear));
        }
        const btScalar angular = body.getAngularVelocity().length();
        if (angular > record.maxAngularVelocity) {
            body.setAngularVelocity(body.getAngularVelocity() * (record.maxAngularVelocity / angular));
        }
    }
}

void BulletWorld::ReportContacts() {
    std::vector<std::uint64_t>& now = m_touchingScratch;
    now.clear();
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        // Bullet keeps a manifold for bodies whose boxes overlap even when they do not touch.
        if (manifold->getNumContacts() == 0) {
            continue;
        }
        BodyID a = IdOf(*manifold->getBody0());
        BodyID b = IdOf(*manifold->getBody1());
        const BodyRecord* ra = Find(a);
        const BodyRecord* rb = Find(b);
        if (ra == nullptr || rb == nullptr) {
            continue;
        }
        // The more mobile body first, then the lower id.
        const int rankA = MotionRank(ra->motionType);
        const int rankB = MotionRank(rb->motionType);
        if (rankB < rankA || (rankB == rankA && b < a)) {
            std::swap(a, b);
        }
        // With the first id in the high half, sorting orders pairs by first id, then second.
        // Dynamic body 9 on static body 3 is stored as (9, 3), two dynamic ones as (3, 9).
        now.push_back(static_cast<std::uint64_t>(a) << 32 | b);
    }
    std::sort(now.begin(), now.end());
    // Two bodies can share several manifolds, as compound shapes do, yet count as one pair. The
    // set operations below also need sorted input.
    now.erase(std::unique(now.begin(), now.end()), now.end());

    // Without a listener the pairs are still recorded, so one attached later hears of ongoing
    // contacts as persisted, not added.
    if (listener != nullptr) {
        const auto split = [](std::uint64_t pair, BodyID& first, BodyID& second) {
            first = static_cast<BodyID>(pair >> 32);
            second = static_cast<BodyID>(pair & 0xFFFFFFFFu);
        };
        BodyID first = 0;
        BodyID second = 0;
        std::vector<std::uint64_t>& changed = m_changedScratch;
        changed.clear();
        // If A and B touched before and B and C touch now, C is added, B persisted and A removed.
        // Callbacks run while m_changedScratch is being walked, so a listener must not call Step,
        // which refills it.
        std::set_difference(now.begin(), now.end(), m_touching.begin(), m_touching.end(), std::back_inserter(changed));
        for (const std::uint64_t pair : changed) {
            split(pair, first, second);
            listener->OnContactAdded(first, second);
        }
        changed.clear();
        std::set_intersection(now.begin(), now.end(), m_touching.begin(), m_touching.end(),
                              std::back_inserter(changed));
        for (const std::uint64_t pair : changed) {
            split(pair, first, second);
            listener->OnContactPersisted(first, second);
        }
        changed.clear();
        // Pairs of a body destroyed since the last step end up here too, so a reported id may no
        // longer resolve in Find.
        std::set_difference(m_touching.begin(), m_touching.end(), now.begin(), now.end(), std::back_inserter(changed));
        for (const std::uint64_t pair : changed) {
            split(pair, first, second);
            listener->OnContactRemoved(first, second);
        }
    }
    // Swapping makes this step's pairs the next comparison's baseline and keeps both buffers'
    // memory for reuse.
    m_touching.swap(now);
}

}  // namespace kavo::physics
