/*
 * Exercises the conversion between scene JSON objects and the entities of a World, in both
 * directions. Entity completes a snippet of sections with a valid Transform, and Read deserializes
 * it and expects success, so a test spells out only the keys it is about. The tests then inspect
 * the components, or serialize the entity and read the result back to see which values survive.
 * Worlds are local to a test, but the list behind SceneComponentRegistry is shared, so the test
 * that extends it also has to shrink it again.
 */
#include "engine/scene/entity_serializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/hierarchy_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/scene/scene_component_registry.h"
#include "engine/scene/scene_file.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/scene/scene_test_world.h"

namespace kavo::scene {
namespace {

using core::World;
using nlohmann::json;

// One object member without the outer braces, so that Entity can put further members after it. The
// rotation is the identity, written w first.
constexpr const char* kTransform =
    R"("Transform": {"position": [1, 2, 3], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]})";

// `extra` is empty or holds complete members with no leading comma, since the comma is added here.
// For example, "\"layer\": 2" gives {"Transform": {...}, "layer": 2}. Malformed text makes
// json::parse throw, which fails the calling test.
json Entity(const std::string& extra) {
    return json::parse("{" + std::string(kTransform) + (extra.empty() ? "" : ", " + extra) + "}");
}

// For objects that must be accepted. It uses EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value, so after a failure the caller still goes on with the returned id.
EntityID Read(World& world, const std::string& extra) {
    EntityReadResult result{};
    const EntityID id = DeserializeEntity(world, Entity(extra), &result);
    EXPECT_EQ(result, EntityReadResult::Created) << extra;
    return id;
}

TEST(EntitySerializerTest, ObjectWithoutTransformCreatesNothing) {
    World world;
    // The first text is an object with other sections but no Transform, and the rest are not
    // objects at all. All of them give NoTransform, a result distinct from the Invalid that a
    // malformed Transform gives.
    for (const char* text : {R"({"Name": "x", "MeshComponent": {}})", "5", "null", "[1, 2]", R"("Transform")"}) {
        EntityReadResult result{};
        EXPECT_TRUE(DeserializeEntity(world, json::parse(text), &result).IsNull()) << text;
        EXPECT_EQ(result, EntityReadResult::NoTransform) << text;
    }
    EXPECT_EQ(world.GetAliveCount(), 0u);
    // The alive count would also be 0 if an entity had been made and destroyed again, so the slots
    // are checked too.
    EXPECT_EQ(world.GetSlots().size(), 0u);
}

TEST(EntitySerializerTest, TransformReadsWFirstAndKeyOrderDoesNotMatter) {
    World world;
    const EntityID a = Read(world, "");
    const Transform* t = world.GetComponent<Transform>(a);
    EXPECT_EQ(t->position, glm::vec3(1, 2, 3));
    EXPECT_EQ(t->rotation.w, 1.0f);
    EXPECT_EQ(t->rotation.x, 0.0f);

    // Four different rotation values make a mix-up between w-first and x-first order visible, and
    // the scale has a fourth element that must be ignored. All the fractions are exact in binary,
    // so they can be compared directly and dump as short text.
    const EntityID b = DeserializeEntity(
        world, json::parse(R"({"Transform": {"scale": [4, 5, 6, 99], "rotation": [0.5, 0.25, -0.25, 0.75],
                                            "position": [true, false, 2.5]}})"));
    const Transform* u = world.GetComponent<Transform>(b);
    EXPECT_EQ(u->position, glm::vec3(1.0f, 0.0f, 2.5f));  // booleans read as 1/0; extra elements ignored
    EXPECT_EQ(u->scale, glm::vec3(4, 5, 6));
    EXPECT_EQ(u->rotation.w, 0.5f);
    EXPECT_EQ(u->rotation.x, 0.25f);
    EXPECT_EQ(u->rotation.y, -0.25f);
    EXPECT_EQ(u->rotation.z, 0.75f);
    const json written = SerializeEntity(world, b);
    EXPECT_EQ(written["Transform"]["rotation"].dump(), "[0.5,0.25,-0.25,0.75]");
}

// nlohmann::json keeps object members sorted by key in its default form, and capitals come before
// small letters in byte order, which is why "Transform" precedes "id".
TEST(EntitySerializerTest, WrittenObjectKeysAreInByteOrderAndSingleFloatsKeepTheirValue) {
    World world;
    const EntityID id = Read(world, R"("Name": "N", "layer": 2, "prefab": "p.json",
                                       "StormVolume": {"radius": 0.1}, "Replicated": 5)");
    const json object = SerializeEntity(world, id);
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"Name", "Replicated", "StormVolume", "Transform", "id", "layer", "prefab"}));
    // 0.1f is not exactly 0.1. The writer widens the float to a double, whose shortest text is
    // 0.10000000149011612, and narrowing that on the way back gives the same float again.
    EXPECT_EQ(object["StormVolume"]["radius"].dump(), "0.10000000149011612");
    EXPECT_EQ(world.GetComponent<core::StormVolume>(id)->radius, 0.1f);
    EXPECT_EQ(object["id"].get<std::uint32_t>(), id.index);
}

TEST(EntitySerializerTest, MissingKeysTakeTheFormatDefaults) {
    World world;
    // Empty sections rely on defaults for everything. The other lights, the mesh and the material
    // give a set of keys and leave out the ones checked below, such as castShadows, useLightmap
    // and ior. MaterialParams could not be empty: without "metallic" the object is rejected.
    const EntityID id = Read(world, R"("RigidBody": {}, "Interactable": {}, "Pickup": {}, "Door": {},
        "Character": {}, "Camera": {}, "AudioSource": {}, "ParticleEmitter": {}, "AreaLight": {},
        "ReflectionProbe": {}, "StormVolume": {}, "Script": {},
        "DirectionalLight": {"direction": [0, -1, 0], "color": [1, 1, 1], "intensity": 2},
        "MeshComponent": {"meshID": 3, "materialID": 0, "visible": true},
        "MaterialParams": {"baseColor": [1, 1, 1, 1], "metallic": 0, "roughness": 0.5, "ao": 1, "emissive": [0, 0, 0]},
        "SpotLight": {"position": [0, 0, 0], "direction": [0, -1, 0], "color": [1, 1, 1], "intensity": 1,
                      "range": 5, "innerConeAngle": 10, "outerConeAngle": 20},
        "PointLight": {"position": [0, 1, 0], "color": [1, 1, 1], "intensity": 3, "radius": 6})");

    const auto* body = world.GetComponent<core::RigidBody>(id);
    // An absent motionType reads as 0, although a RigidBody constructed in code starts at 2, as
    // the convex hull case in ShapesRebuildFromTheirType shows. The format's default and the
    // struct's default are separate values.
    EXPECT_EQ(body->motionType, 0);
    EXPECT_EQ(body->layer, 5);
    EXPECT_EQ(body->mass, 1.0f);
    EXPECT_FALSE(body->isTrigger);
    EXPECT_EQ(body->bodyId, -1);
    EXPECT_EQ(body->shape.kind, 0);
    EXPECT_EQ(body->shape.radius, 0.5f);
    // The tag has no key in the JSON; reading a RigidBody adds it.
    EXPECT_TRUE(world.HasComponent<core::PhysicsBodyTag>(id));

    EXPECT_STREQ(world.GetComponent<core::Interactable>(id)->prompt, "Interact");
    EXPECT_EQ(world.GetComponent<core::Pickup>(id)->quantity, 1);
    EXPECT_EQ(world.GetComponent<core::Door>(id)->hingeAxis, glm::vec3(0, 1, 0));
    EXPECT_EQ(world.GetComponent<core::Character>(id)->maxHealth, 100.0f);
    EXPECT_EQ(world.GetComponent<core::Camera>(id)->aspect, 16.0f / 9.0f);
    EXPECT_EQ(world.GetComponent<core::AudioSource>(id)->bus, 1);
    EXPECT_EQ(world.GetComponent<core::ParticleEmitter>(id)->maxParticles, 256u);
    EXPECT_EQ(world.GetComponent<core::AreaLight>(id)->intensity, 10.0f);
    EXPECT_EQ(world.GetComponent<core::ReflectionProbe>(id)->influenceRadius, 50.0f);
    EXPECT_EQ(world.GetComponent<core::StormVolume>(id)->shrinkRate, 1.6f);
    const auto* script = world.GetComponent<core::Script>(id);
    EXPECT_TRUE(script->enabled);
    EXPECT_EQ(script->instance, -1);
    EXPECT_STREQ(script->path, "");
    EXPECT_TRUE(world.GetComponent<core::DirectionalLight>(id)->castShadows);
    EXPECT_TRUE(world.GetComponent<core::MeshComponent>(id)->useLightmap);
    const auto* material = world.GetComponent<core::MaterialParams>(id);
    EXPECT_EQ(material->ior, 1.5f);
    EXPECT_EQ(material->detailTiling, 8.0f);
    EXPECT_EQ(material->uvScale, glm::vec2(1.0f, 1.0f));
    const auto* spot = world.GetComponent<core::SpotLight>(id);
    EXPECT_FALSE(spot->castShadows);
    EXPECT_EQ(spot->shadowIndex, -1);
    EXPECT_EQ(spot->shadowViewProj, glm::mat4(1.0f));
    const auto* point = world.GetComponent<core::PointLight>(id);
    EXPECT_FALSE(point->castShadows);
    EXPECT_EQ(point->shadowIndex, -1);
    EXPECT_EQ(point->attenuationQuadratic, 0.032f);
    // Without a "layer" key the component is absent, rather than present with value 0.
    EXPECT_FALSE(world.HasComponent<core::Layer>(id));
}

// A particle emitter goes through a scene file with its twelve keys and
// without its pool index, which a loaded scene starts again at 0.
TEST(EntitySerializerTest, ParticleEmitterRoundTripsThroughASceneFileWithoutItsPool) {
    test::LogCapture log;
    test::TempDir dir;
    World world;
    const EntityID id = world.CreateEntity();
    world.AddComponent(id, Transform{});
    core::ParticleEmitter emitter;
    // Any value but 0 will do here, so that the 0 found after loading shows the index was not
    // carried.
    emitter.emitterIndex = 7;
    emitter.spawnRate = 25.5f;
    emitter.lifetime = 0.75f;
    // Minimum and maximum differ in every component, as do the two colours and the two sizes
    // below, so keys swapped between the members of a pair would be noticed.
    emitter.velocityMin = {-1.0f, 0.5f, -2.0f};
    emitter.velocityMax = {1.0f, 4.0f, 2.0f};
    emitter.sizeStart = 0.5f;
    emitter.sizeEnd = 0.125f;
    emitter.colorStart = {0.25f, 0.5f, 0.75f, 1.0f};
    emitter.colorEnd = {1.0f, 0.0f, 0.5f, 0.25f};
    emitter.gravity = -9.5f;
    emitter.drag = 500.0f;
    emitter.maxParticles = 4096;
    emitter.active = false;
    world.AddComponent(id, emitter);
    const std::string path = (dir.Path() / "emitter.kavoscene").string();
    ASSERT_TRUE(SaveScene(world, path));

    const json document = json::parse(test::ReadTestFile(path));
    // at() throws when the entity or its section is absent, which ends the test here instead of
    // reading a missing element.
    const json& written = document["entities"].at(0).at("ParticleEmitter");
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) {
        keys.push_back(it.key());
    }
    // Compares the complete key list, so an added key fails as surely as a lost one. A new saved
    // field has to be entered here in sorted position.
    EXPECT_EQ(keys, (std::vector<std::string>{"active", "colorEnd", "colorStart", "drag", "gravity", "lifetime",
                                              "maxParticles", "sizeEnd", "sizeStart", "spawnRate", "velocityMax",
                                              "velocityMin"}));

    World copy;
    ASSERT_TRUE(LoadScene(copy, path, core::VfsPathSource::User));
    // LoadScene does not hand back the id of the new entity, so the emitters are collected by
    // iterating. The size check must come before read[0].
    std::vector<core::ParticleEmitter> read;
    copy.ForEach<Transform, core::ParticleEmitter>(
        [&read](Transform&, core::ParticleEmitter& e) { read.push_back(e); });
    ASSERT_EQ(read.size(), 1u);
    const core::ParticleEmitter& r = read[0];
    EXPECT_EQ(r.emitterIndex, 0u);
    EXPECT_EQ(r.spawnRate, emitter.spawnRate);
    EXPECT_EQ(r.lifetime, emitter.lifetime);
    EXPECT_EQ(r.velocityMin, emitter.velocityMin);
    EXPECT_EQ(r.velocityMax, emitter.velocityMax);
    EXPECT_EQ(r.sizeStart, emitter.sizeStart);
    EXPECT_EQ(r.sizeEnd, emitter.sizeEnd);
    EXPECT_EQ(r.colorStart, emitter.colorStart);
    EXPECT_EQ(r.colorEnd, emitter.colorEnd);
    EXPECT_EQ(r.gravity, emitter.gravity);
    EXPECT_EQ(r.drag, emitter.drag);
    EXPECT_EQ(r.maxParticles, emitter.maxParticles);
    EXPECT_EQ(r.active, emitter.active);
}

TEST(EntitySerializerTest, ShapesRebuildFromTheirType) {
    World world;
    // Type 7 is not a known shape and falls back to the box, kind 1. The box takes "half" and
    // ignores "radius", so the 9 is dropped and the field keeps 0.5.
    const EntityID box = Read(world, R"("RigidBody": {"shape": {"type": 7, "half": [1, 2, 3], "radius": 9}})");
    const core::ShapeDesc& b = world.GetComponent<core::RigidBody>(box)->shape;
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(b.halfExtents, glm::vec3(1, 2, 3));
    EXPECT_EQ(b.radius, 0.5f);

    // For type 2 the "radius" key fills capsuleRadius, while the separate radius field keeps its
    // default of 0.5.
    const EntityID capsule = Read(world, R"("RigidBody": {"shape": {"type": 2, "radius": 0.25, "halfHeight": 2}})");
    const core::ShapeDesc& c = world.GetComponent<core::RigidBody>(capsule)->shape;
    EXPECT_EQ(c.kind, 2);
    EXPECT_EQ(c.capsuleRadius, 0.25f);
    EXPECT_EQ(c.halfHeight, 2.0f);
    EXPECT_EQ(c.radius, 0.5f);
    EXPECT_EQ(c.convexHullId, -1);

    // A convex hull is written with its type only and comes back as the default box.
    const EntityID hull = world.CreateEntity();
    world.AddComponent(hull, Transform{});
    core::RigidBody body;
    body.shape.kind = 3;
    body.shape.convexHullId = 4;
    world.AddComponent(hull, body);
    const json written = SerializeEntity(world, hull);
    EXPECT_EQ(written["RigidBody"]["shape"].dump(), R"({"type":3})");
    EXPECT_EQ(written["RigidBody"]["motionType"].dump(), "2");
    // With only {"type":3} to go by, the reader builds a box with half extents of 0.5, and the
    // hull id 4 is lost.
    const EntityID back = DeserializeEntity(world, written);
    const core::ShapeDesc& h = world.GetComponent<core::RigidBody>(back)->shape;
    EXPECT_EQ(h.kind, 1);
    EXPECT_EQ(h.halfExtents, glm::vec3(0.5f));
    EXPECT_EQ(h.convexHullId, -1);
}

// A point light's shadow flag goes through a file like a spot light's: a
// casting light comes back casting; its slot and attenuation do not travel.
TEST(EntitySerializerTest, UncarriedFieldsComeBackAtTheirDefaults) {
    World world;
    const EntityID id = world.CreateEntity();
    world.AddComponent(id, Transform{});
    core::PointLight light;
    light.castShadows = true;
    // The slot, the attenuation and the script state below are set away from their defaults of -1,
    // 0.09, -1 and false, so a value that did travel would show up after reading.
    light.shadowIndex = 3;
    light.attenuationLinear = 0.5f;
    world.AddComponent(id, light);
    // Layer 0 is written as no key at all, so the entity read back has no Layer component. Code
    // that reads layers has to treat an absent component and layer 0 alike if the two are to
    // survive a save.
    world.AddComponent(id, core::Layer{0});
    core::Script script;
    script.instance = 12;
    script.initialized = true;
    world.AddComponent(id, script);

    const json written = SerializeEntity(world, id);
    EXPECT_FALSE(written.contains("layer"));
    // params was never set on this script, and its key is left out. kGoldenScene shows it written
    // when there is text, as "speed=4".
    EXPECT_FALSE(written["Script"].contains("params"));
    EXPECT_EQ(written["PointLight"]["castShadows"].dump(), "true");
    EXPECT_FALSE(written["PointLight"].contains("shadowIndex"));
    const EntityID back = DeserializeEntity(world, written);
    const auto* read = world.GetComponent<core::PointLight>(back);
    EXPECT_TRUE(read->castShadows);
    EXPECT_EQ(read->shadowIndex, -1);
    EXPECT_EQ(read->attenuationLinear, 0.09f);
    EXPECT_FALSE(world.HasComponent<core::Layer>(back));
    EXPECT_EQ(world.GetComponent<core::Script>(back)->instance, -1);
    EXPECT_FALSE(world.GetComponent<core::Script>(back)->initialized);
}

TEST(EntitySerializerTest, VisualScriptCarriesItsGraphPathAndEnabledFlagOnly) {
    World world;
    const EntityID defaults = Read(world, R"("VisualScript": {})");
    const auto* empty = world.GetComponent<core::VisualScriptComponent>(defaults);
    EXPECT_STREQ(empty->graph, "");
    EXPECT_TRUE(empty->enabled);
    EXPECT_EQ(empty->graphIndex, -1);

    // Neither value is the default seen above (empty path, enabled), so both must really come from
    // the JSON.
    const EntityID id = Read(world, R"("VisualScript": {"graph": "scripts/door.kavograph", "enabled": false})");
    world.GetComponent<core::VisualScriptComponent>(id)->graphIndex = 4;  // a runtime slot, not scene data
    const json written = SerializeEntity(world, id);
    // Comparing the whole section, and not single keys, makes any extra member such as graphIndex
    // a failure.
    EXPECT_EQ(written["VisualScript"], json::parse(R"({"graph": "scripts/door.kavograph", "enabled": false})"));
    const auto* back = world.GetComponent<core::VisualScriptComponent>(DeserializeEntity(world, written));
    EXPECT_STREQ(back->graph, "scripts/door.kavograph");
    EXPECT_FALSE(back->enabled);
    EXPECT_EQ(back->graphIndex, -1);
}

// Numbers are first cut toward zero and then reduced to the width of the field. Only magnitudes
// far beyond this, such as the 1e30 in MalformedObjectsAreRejectedWithAReason, are refused.
TEST(EntitySerializerTest, IntegersWrapToTheirFieldAndTruncateFractions) {
    World world;
    core::Pickup pickup;
    pickup.itemID = -1;
    const EntityID source = world.CreateEntity();
    world.AddComponent(source, Transform{});
    world.AddComponent(source, pickup);
    const json written = SerializeEntity(world, source);
    // The signed -1 is written as its unsigned 32-bit pattern, 2^32 - 1, and wraps back to -1 when
    // read.
    EXPECT_EQ(written["Pickup"]["itemID"].dump(), "4294967295");
    EXPECT_EQ(world.GetComponent<core::Pickup>(DeserializeEntity(world, written))->itemID, -1);

    // One JSON number goes into two fields of different width: a signed 32-bit keyItemID and an
    // unsigned 8-bit type.
    struct Case {
        const char* value;
        std::int32_t keyItemID;
        std::uint8_t type;
    };
    // "-3.9" is cut to -3, which is 256 - 3 = 253 in eight bits. "300" leaves 300 - 256 = 44.
    // "1e10" minus twice 2^32 is 1410065408, and since it is a multiple of 256 the byte is 0.
    for (const Case& c : {Case{"3.9", 3, 3}, Case{"-3.9", -3, 253}, Case{"true", 1, 1}, Case{"4294967296", 0, 0},
                          Case{"-1", -1, 255}, Case{"300", 300, 44}, Case{"1e10", 1410065408, 0}}) {
        const EntityID id =
            Read(world, std::string(R"("Interactable": {"keyItemID": )") + c.value + R"(, "type": )" + c.value + "}");
        EXPECT_EQ(world.GetComponent<core::Interactable>(id)->keyItemID, c.keyItemID) << c.value;
        EXPECT_EQ(world.GetComponent<core::Interactable>(id)->type, c.type) << c.value;
    }
}

TEST(EntitySerializerTest, TextIsCutToItsArrayWithoutSplittingACharacter) {
    World world;
    const std::string prompt40(40, 'p');
    // 62 ASCII bytes then a two-byte character: the whole character does not fit in 63 bytes.
    const std::string name = std::string(62, 'n') + "\xC3\xA9" + "tail";
    const EntityID id = Read(world, R"("Interactable": {"prompt": ")" + prompt40 + R"("}, "Name": ")" + name + R"(")");
    // Thirty-one characters remain of the forty, which leaves room for the terminating zero in a
    // 32-byte array.
    EXPECT_EQ(std::string(world.GetComponent<core::Interactable>(id)->prompt), prompt40.substr(0, 31));
    // A cut at 63 bytes would keep the first byte of the two-byte character and leave invalid
    // UTF-8, so the text ends one byte earlier, at 62.
    EXPECT_EQ(std::string(world.GetComponent<core::Name>(id)->name), std::string(62, 'n'));

    // These three top-level keys are skipped when their value is not a string, and Read still
    // expects Created. That is more lenient than text inside a section: a number for "Script.path"
    // rejects the whole object.
    const EntityID ignored = Read(world, R"("Name": 5, "prefab": [], "MeshAsset": {"path": "x"})");
    EXPECT_FALSE(world.HasComponent<core::Name>(ignored));
    EXPECT_FALSE(world.HasComponent<core::PrefabInstance>(ignored));
    EXPECT_FALSE(world.HasComponent<core::MeshAsset>(ignored));
}

// Values of the wrong JSON type, missing required keys, short arrays and
// sections that are not objects reject the whole object: one log line naming
// the key, and nothing left in the world.
TEST(EntitySerializerTest, MalformedObjectsAreRejectedWithAReason) {
    // `message` is the part after the fixed prefix "Invalid entity object: ". It gives the dotted
    // path of the key and, for a bad array element, its index.
    struct Case {
        std::string object;
        std::string message;
    };
    // Some near misses are deliberate. 1e300 is a valid double but exceeds the float maximum of
    // about 3.4e38. A boolean is accepted where a number is expected, but the number 1 is not
    // accepted for the boolean "visible". Null does not count as absent: Camera without "fov"
    // takes the default, while "fov": null is an error.
    const std::vector<Case> cases = {
        {R"({"Transform": 5})", R"("Transform" must be an object, not number)"},
        {R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0]}})", R"("Transform.scale" is missing)"},
        {R"({"Transform": {"position": [0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]}})",
         R"("Transform.position" must be an array of at least 3 numbers)"},
        {R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0], "scale": [1, 1, 1]}})",
         R"("Transform.rotation" must be an array of at least 4 numbers)"},
        {R"({"Transform": {"position": [0, "0", 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]}})",
         R"("Transform.position"[1] must be a number, not string)"},
        {R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1e300, 1, 1]}})",
         R"("Transform.scale"[0] is out of the float range)"},
        {"{" + std::string(kTransform) + R"(, "MeshComponent": {"meshID": 1, "materialID": 0, "visible": 1}})",
         R"("MeshComponent.visible" must be true or false, not number)"},
        {"{" + std::string(kTransform) + R"(, "MeshComponent": {"meshID": "1", "materialID": 0, "visible": true}})",
         R"("MeshComponent.meshID" must be an integer, not string)"},
        {"{" + std::string(kTransform) + R"(, "MaterialParams": {"baseColor": [1, 1, 1, 1]}})",
         R"("MaterialParams.metallic" is missing)"},
        {"{" + std::string(kTransform) + R"(, "PointLight": []})", R"("PointLight" must be an object, not array)"},
        {"{" + std::string(kTransform) + R"(, "RigidBody": {"shape": 1}})",
         R"("RigidBody.shape" must be an object, not number)"},
        {"{" + std::string(kTransform) + R"(, "RigidBody": {"shape": {"half": [1, 2]}}})",
         R"("RigidBody.shape.half" must be an array of at least 3 numbers)"},
        {"{" + std::string(kTransform) + R"(, "Script": {"path": 3}})",
         R"("Script.path" must be a string, not number)"},
        {"{" + std::string(kTransform) + R"(, "VisualScript": {"graph": 3}})",
         R"("VisualScript.graph" must be a string, not number)"},
        {"{" + std::string(kTransform) + R"(, "VisualScript": {"enabled": "yes"}})",
         R"("VisualScript.enabled" must be true or false, not string)"},
        {"{" + std::string(kTransform) + R"(, "Pickup": {"itemID": 1e30}})", R"("Pickup.itemID" is out of range)"},
        {"{" + std::string(kTransform) + R"(, "Replicated": "7"})", R"("Replicated" must be an integer, not string)"},
        {"{" + std::string(kTransform) + R"(, "layer": null})", R"("layer" must be an integer, not null)"},
        {"{" + std::string(kTransform) + R"(, "Camera": {"fov": null}})", R"("Camera.fov" must be a number, not null)"},
    };
    for (const Case& c : cases) {
        // A new world and a new log for each case, so that the entity count and the message can
        // only come from this object.
        World world;
        test::LogCapture log;
        EntityReadResult result{};
        const EntityID id = DeserializeEntity(world, json::parse(c.object), &result);
        EXPECT_TRUE(id.IsNull()) << c.object;
        EXPECT_EQ(result, EntityReadResult::Invalid) << c.object;
        // In many cases the Transform is valid and the fault lies in a later section, so this also
        // shows that a half-read entity does not stay behind.
        EXPECT_EQ(world.GetAliveCount(), 0u) << c.object;
        EXPECT_TRUE(log.Has("Invalid entity object: " + c.message)) << c.object;
    }
}

// A component type known only to this test, so its key can be handled only through the registry
// entry below.
struct Tagged {
    std::uint32_t value = 0;
};

TEST(EntitySerializerTest, RegisteredSerializersWriteAndReadTheirKeys) {
    auto& registry = SceneComponentRegistry();
    // Remembered so that the list can be cut back to this length at the end.
    const std::size_t before = registry.size();
    SceneComponentSerializer entry;
    entry.typeName = "Tagged";
    entry.jsonKey = "Tagged";
    entry.hasComponent = [](World& w, const EntityID& e) { return w.HasComponent<Tagged>(e); };
    // Dereferences the component without a check, so it relies on being called only where
    // hasComponent has returned true. It receives the entity's whole object and adds its own key
    // to it.
    entry.writeComponent = [](World& w, const EntityID& e, json& o) { o["Tagged"] = w.GetComponent<Tagged>(e)->value; };
    // The reader also gets the whole object, so it has to look for its key itself; an entity
    // without "Tagged" is normal and must add nothing. get throws if the value is not a number.
    entry.readComponent = [](World& w, const EntityID& e, const json& o) {
        if (o.contains("Tagged")) {
            w.AddComponent(e, Tagged{o.at("Tagged").get<std::uint32_t>()});
        }
    };
    registry.push_back(entry);

    World world;
    const EntityID id = Read(world, R"("Tagged": 9)");
    EXPECT_EQ(world.GetComponent<Tagged>(id)->value, 9u);
    EXPECT_EQ(SerializeEntity(world, id)["Tagged"].dump(), "9");

    // A reader that throws on a bad value rejects the object like a built-in key.
    test::LogCapture log;
    EXPECT_TRUE(DeserializeEntity(world, Entity(R"("Tagged": "nine")")).IsNull());
    // 302 is the nlohmann::json error for a value of the wrong type. Only the start of the
    // library's message is compared, after the key name that the deserializer puts in front.
    EXPECT_TRUE(log.Contains("Invalid entity object: \"Tagged\": [json.exception.type_error.302]"));
    // The one entity left is the accepted one with value 9; the rejected object added none.
    EXPECT_EQ(world.GetAliveCount(), 1u);
    // Takes the entry out again, or later tests in the same process would see "Tagged" too. An
    // ASSERT placed before this line would return early on failure and leave the entry registered.
    registry.resize(before);
}

}  // namespace
}  // namespace kavo::scene
