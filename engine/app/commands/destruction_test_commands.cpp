/*
 * Runs two console test commands that break something in the world and report the outcome as text.
 * The fracture test has the fracture manager generate fragments and turns each into an entity that
 * the caller's list remembers. The shatter test builds a box mesh, splits its triangles into
 * cells, fits bounds to them, gives each piece an entity and detonates the result. Both check
 * their arguments before removing what the previous run left, and both accept `clear` to do only
 * that removal. A fixed seed makes the random layout repeat from run to run.
 */
#include "engine/app/commands/destruction_test_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_args.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/shatter_bounds_builder.h"
#include "engine/gameplay/shatter_destructible_manager.h"
#include "engine/physics/fracture/fracture_manager.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/world_bounds.h"

namespace kavo::app {

namespace {

constexpr std::uint32_t kSeed = 1337;
constexpr std::uint32_t kShatterCells = 24;
// The box is 3 m wide. AddVoronoiCells writes the same size as the literals 3.0 and 1.5, so a
// change here must be made there too.
constexpr float kShatterHalfExtent = 1.5f;

constexpr const char* kFractureTestUsage = "usage: r.fracture.test [x y z] [count] [force] | clear";
constexpr const char* kShatterTestUsage = "usage: r.shatter.test [x y z] | clear";

// (first, second, third argument) with three or more arguments, else the
// fallback; nothing when one of the three is not a whole finite number.
std::optional<glm::vec3> ReadOrigin(const core::ConsoleArgs& args, const glm::vec3& fallback) {
    // One or two numbers are not enough for a position and are ignored, so `r.shatter.test 5` runs
    // at the fallback.
    if (args.size() < 3) {
        return fallback;
    }
    const std::optional<float> x = core::ParseFloatArgument(args[0]);
    const std::optional<float> y = core::ParseFloatArgument(args[1]);
    const std::optional<float> z = core::ParseFloatArgument(args[2]);
    if (!x || !y || !z) {
        return std::nullopt;
    }
    return glm::vec3(*x, *y, *z);
}

std::string OutsideWorldReply(const char* command, const char* what, const glm::vec3& p) {
    return fmt::format("{}: {} ({:g}, {:g}, {:g}) lies outside the world (radius {:g} m)", command, what, p.x, p.y,
                       p.z, physics::kWorldRadius);
}

// The shift keeps the top 24 of 32 bits, which a float holds exactly, and the factor is 2^-24. The
// result lies in [0, 1): the largest draw, 16777215, gives about 0.99999994 and never rounds up to
// 1.
float UnitDraw(std::mt19937& generator) { return static_cast<float>(generator() >> 8) * 5.9604645e-8f; }

EntityID SpawnDebris(core::World& world, const glm::vec3& origin, const physics::FractureFragment& fragment) {
    const EntityID entity = world.CreateEntity();
    Transform transform;
    transform.position = origin + fragment.position;
    // The mesh is a 1 m cube and so is scaled by the full size, while the physics box below takes
    // half extents. A half extent of 0.25 gives a scale of 0.5, and the drawn and simulated boxes
    // match.
    transform.scale = fragment.halfExtents * 2.0f;
    world.AddComponent(entity, transform);
    world.AddComponent(entity, core::MeshComponent{0, 0, true, true});  // the built-in 1 m cube
    core::MaterialParams material;
    material.baseColor = glm::vec4(0.85f, 0.5f, 0.25f, 1.0f);
    world.AddComponent(entity, material);
    core::RigidBody body;
    body.bodyId = -1;
    body.motionType = 2;
    body.shape = core::ShapeDesc::Box(fragment.halfExtents.x, fragment.halfExtents.y, fragment.halfExtents.z);
    body.layer = 0;
    body.friction = 0.5f;
    body.restitution = 0.3f;
    // A zero, negative or NaN mass fails the comparison and becomes 1.
    body.mass = fragment.mass > 0.0f ? fragment.mass : 1.0f;
    body.linearDamping = 0.05f;
    body.angularDamping = 0.05f;
    body.gravityFactor = 1.0f;
    body.initialVelocity = fragment.velocity;
    body.isTrigger = false;
    world.AddComponent(entity, body);
    world.AddComponent(entity, core::PhysicsBodyTag{});
    world.AddComponent(entity, core::FractureDebris{});  // lifetime 0: never expires
    return entity;
}

// Removes every destructible with its bodies and its live piece entities.
void TearDownDestructibles(gameplay::ShatterDestructibleManager& shatter) {
    core::World* world = shatter.GetWorld();
    for (const auto& destructible : shatter.GetDestructibles()) {
        destructible->GetBodies().DestroyBodies();
        // Without a world the bodies are still destroyed; only the entity step is skipped.
        if (world == nullptr) {
            continue;
        }
        for (const auto& [id, entity] : destructible->GetPieceEntities()) {
            // A piece may already have been destroyed elsewhere while its id stayed in the map, so
            // each one is checked first.
            if (world->IsAlive(entity)) {
                world->DestroyEntity(entity);
            }
        }
    }
    shatter.GetDestructibles().clear();
}

// The root's triangles shared out between 24 seed points, nearest centroid
// first, ties to the lower seed. Returns the nodes added (ids 1, 2, ...).
std::uint32_t AddVoronoiCells(gameplay::ShatterDestructible& box, const glm::vec3& position,
                              std::uint32_t triangleCount) {
    // The generator is local and freshly seeded, so every call places the seeds at the same
    // offsets from `position`.
    std::mt19937 generator(kSeed);
    glm::vec3 seeds[kShatterCells];
    for (glm::vec3& seed : seeds) {
        // Three separate statements fix the order of the draws. Inside the constructor call the
        // compiler could evaluate them in any order, and the layout could differ between builds. A
        // draw of 0.5 lands on the centre of that axis, since 3 * 0.5 - 1.5 = 0.
        const float rz = UnitDraw(generator);
        const float ry = UnitDraw(generator);
        const float rx = UnitDraw(generator);
        seed = position + glm::vec3(3.0f * rx - 1.5f, 3.0f * ry - 1.5f, 3.0f * rz - 1.5f);
    }
    std::vector<std::uint32_t> cells[kShatterCells];
    const std::vector<glm::vec3>& vertices = box.GetVertices();
    const std::vector<std::uint32_t>& indices = box.GetIndices();
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const glm::vec3 centroid =
            (vertices[indices[3 * t]] + vertices[indices[3 * t + 1]] + vertices[indices[3 * t + 2]]) / 3.0f;
        std::uint32_t best = 0;
        float bestDistance = 0.0f;
        for (std::uint32_t s = 0; s < kShatterCells; ++s) {
            const glm::vec3 d = centroid - seeds[s];
            // Squared distance orders the seeds just as distance does, without a square root. The
            // strict comparison below is what leaves a tie with the lower seed.
            const float distance = glm::dot(d, d);
            if (s == 0 || distance < bestDistance) {
                best = s;
                bestDistance = distance;
            }
        }
        cells[best].push_back(t);
    }
    std::uint32_t nextId = 1;
    for (std::vector<std::uint32_t>& cell : cells) {
        // A seed that attracted no triangle gets no node and uses up no id. If only cells 0, 2 and
        // 5 have triangles, their nodes are 1, 2 and 3, and the function returns 3.
        if (cell.empty()) {
            continue;
        }
        gameplay::ShatterNode node;
        node.id = nextId++;
        // Id 0 is the root, which the caller adds before calling this.
        node.parent = 0;
        node.depth = 1;
        node.threshold = 1.0f;
        node.triangles = std::move(cell);
        box.AddNode(node);
    }
    return nextId - 1;
}

// Each node with triangles is centred in the box around its distinct
// vertices, with the radius reaching the farthest of them.
void FitNodeBounds(gameplay::ShatterDestructible& box) {
    const std::vector<std::uint32_t>& indices = box.GetIndices();
    for (const gameplay::ShatterNode& node : box.GetNodes()) {
        if (node.triangles.empty()) {
            continue;
        }
        gameplay::ShatterBoundsBuilder bounds(box.GetVertices());
        for (const std::uint32_t t : node.triangles) {
            // Widened to 64 bits before multiplying: in 32 bits, triangle 1431655766 would wrap to
            // index 2 and pass the range check with the wrong vertices.
            const std::uint64_t first = std::uint64_t{t} * 3;
            if (first + 2 < indices.size()) {
                bounds.AddVertex(indices[first]);
                bounds.AddVertex(indices[first + 1]);
                bounds.AddVertex(indices[first + 2]);
            }
        }
        // With no usable vertex the node keeps the position and radius it had.
        if (!bounds.IsValid()) {
            continue;
        }
        // The loop sees the nodes as const, so the writable one is looked up by id. It comes from
        // the same box, so the lookup finds it. The root has triangles too and is refitted like
        // the cells.
        gameplay::ShatterNode& stored = *box.FindNode(node.id);
        stored.position = bounds.GetCentre();
        float radius = 0.0f;
        for (const std::uint32_t v : bounds.GetVertices()) {
            // The radius needs a second pass over the vertices, because the centre is known only
            // after all of them have been added.
            radius = std::max(radius, glm::distance(stored.position, box.GetVertices()[v]));
        }
        stored.radius = radius;
    }
}

}  // namespace

// `debris` belongs to the caller and must outlive the call: it is how the next run or a `clear`
// finds the entities spawned here.
std::string RunFractureTest(const core::ConsoleArgs& args, core::World* world, physics::FractureManager* fracture,
                            std::vector<EntityID>& debris, std::uint32_t maxFragments) {
    if (world == nullptr || fracture == nullptr) {
        return "no world / fracture manager";
    }
    // Counts only the entities that were still alive, so the reported number can be smaller than
    // the number spawned. The list is emptied either way.
    const auto removeDebris = [&] {
        std::uint32_t removed = 0;
        for (const EntityID entity : debris) {
            if (world->IsAlive(entity)) {
                world->DestroyEntity(entity);
                ++removed;
            }
        }
        debris.clear();
        return removed;
    };
    if (!args.empty() && args[0] == "clear") {
        return fmt::format("r.fracture.test cleared ({} removed)", removeDebris());
    }
    // Every argument is read and checked before the previous debris goes,
    // so a refused run changes nothing.
    const std::optional<glm::vec3> origin = ReadOrigin(args, glm::vec3(0.0f, 8.0f, 0.0f));
    std::optional<std::int64_t> asked = 24;
    // Count and force are read by position, after all three coordinates: `0 5 0 12 8` asks for 12
    // fragments at (0, 5, 0) with force 8.
    if (args.size() >= 4) {
        asked = core::ParseIntArgument(args[3], INT32_MIN, INT32_MAX);
    }
    const std::optional<float> force = args.size() >= 5 ? core::ParseFloatArgument(args[4]) : 4.0f;
    if (!origin || !asked || !force) {
        return kFractureTestUsage;
    }
    if (!physics::IsInsideWorld(*origin)) {
        return OutsideWorldReply("r.fracture.test", "origin", *origin);
    }
    // Tested on the number as typed, before any clamping: too many fragments are refused, while
    // too few are raised to one below.
    if (*asked > physics::kMaxFractureFragments) {
        return fmt::format("r.fracture.test: {} fragments asked for, at most {}", *asked,
                           physics::kMaxFractureFragments);
    }
    if (!physics::IsLaunchSpeedAllowed(*force)) {
        return fmt::format("r.fracture.test: force {:g} beyond the launch limit of {:g} m/s", *force,
                           physics::kMaxLaunchSpeed);
    }
    removeDebris();
    // 0 and negative counts ask for one fragment. One body per fragment:
    // never more than the physics world can hold.
    std::uint32_t count = static_cast<std::uint32_t>(std::max<std::int64_t>(*asked, 1));
    // Raising the count to 1 first makes the conversion to unsigned valid, so -5 becomes 1 and not
    // a huge number. Asking for 24 with room for 10 gives 10, and a `maxFragments` of 0 still
    // allows one.
    count = std::min(count, std::max(1u, maxFragments));
    physics::FractureRequest request;
    request.pattern = 0;
    request.count = count;
    request.launchStrength = *force;
    // Seeded again before each generation, so earlier use of the manager does not shift the
    // pattern.
    fracture->SetSeed(kSeed);
    const physics::FractureResult result = fracture->GenerateDebris(
        request, *origin, glm::vec3(1.0f), *origin, glm::vec3(0.0f, 1.0f, 0.0f));
    debris.reserve(result.fragments.size());
    for (const physics::FractureFragment& fragment : result.fragments) {
        debris.push_back(SpawnDebris(*world, *origin, fragment));
    }
    return fmt::format("r.fracture.test spawned {} debris fragments at ({:.1f}, {:.1f}, {:.1f})", debris.size(),
                       origin->x, origin->y, origin->z);
}

std::string RunShatterTest(const core::ConsoleArgs& args, core::World* world,
                           gameplay::ShatterDestructibleManager* shatter) {
    if (world == nullptr || shatter == nullptr) {
        return "no world / shatter manager";
    }
    if (!args.empty() && args[0] == "clear") {
        TearDownDestructibles(*shatter);
        return "r.shatter.test cleared";
    }
    // The position is checked before the earlier destructibles go, so a
    // refused run changes nothing.
    const std::optional<glm::vec3> read = ReadOrigin(args, glm::vec3(0.0f, 6.0f, 0.0f));
    if (!read) {
        return kShatterTestUsage;
    }
    if (!physics::IsInsideWorld(*read)) {
        return OutsideWorldReply("r.shatter.test", "position", *read);
    }
    TearDownDestructibles(*shatter);
    const glm::vec3 position = *read;
    physics::PhysicsWorld* physics = shatter->GetPhysics();
    // Pieces without bodies could never be released: a physics world that
    // did not start counts as none.
    if (shatter->GetWorld() == nullptr || physics == nullptr || !physics->IsInitialized()) {
        return "r.shatter.test: fracture produced no pieces";
    }

    std::unique_ptr<gameplay::ShatterDestructible> box = gameplay::ShatterDestructible::Create();
    box->SetOrigin(position);
    const std::uint32_t triangles = box->AddBoxMesh(position, kShatterHalfExtent);
    gameplay::ShatterNode root;
    root.id = 0;
    root.parent = gameplay::kNoShatterNode;
    root.depth = 0;
    root.position = position;
    root.threshold = 1.0f;
    root.anchored = true;
    // The root lists every triangle of the mesh, and the cells then divide the same indices among
    // themselves.
    root.triangles.resize(triangles);
    for (std::uint32_t t = 0; t < triangles; ++t) {
        root.triangles[t] = t;
    }
    box->AddNode(root);
    if (AddVoronoiCells(*box, position, triangles) == 0) {
        return "r.shatter.test: fracture produced no pieces";
    }
    // Has to come before the entities are made, since they take their position and size from the
    // fitted bounds.
    FitNodeBounds(*box);

    // The root has children by now, so the leaves are the cells, and each cell becomes one piece.
    box->SetPieceIds(box->GetLeafNodes());
    box->GetBodies().Clear();
    box->GetBodies().BindPhysics(physics);
    for (const std::uint32_t id : box->GetPieceIds()) {
        const gameplay::ShatterNode& node = *box->FindNode(id);
        const EntityID entity = world->CreateEntity();
        Transform transform;
        transform.position = node.position;
        // The floor keeps a piece with a tiny or zero radius from being scaled away to nothing.
        transform.scale = glm::vec3(std::max(node.radius, 0.05f));
        world->AddComponent(entity, transform);
        world->AddComponent(entity, core::MeshComponent{0, 0, true, true});
        core::MaterialParams material;
        material.baseColor = glm::vec4(0.62f, 0.62f, 0.68f, 1.0f);
        world->AddComponent(entity, material);
        // This map is what TearDownDestructibles walks to remove the piece entities on the next
        // run.
        box->GetPieceEntities()[id] = entity;
    }
    // Detonate takes an index into the manager's list, so the box must be handed over first; `box`
    // is empty afterwards. The teardown above cleared the list, which makes the index 0.
    shatter->GetDestructibles().push_back(std::move(box));
    const auto index = static_cast<std::uint32_t>(shatter->GetDestructibles().size() - 1);
    const std::uint32_t released = shatter->Detonate(index, position, 3.0f, 5.0f);
    return fmt::format("r.shatter.test detonated box at ({:.1f}, {:.1f}, {:.1f}): {} pieces released", position.x,
                       position.y, position.z, released);
}

}  // namespace kavo::app
