/*
 * Supplies the shared fixture for scene tests: a world whose components carry fixed, recognisable
 * values, so that a value lost or swapped by saving and loading shows up. The builder creates six
 * entities one after another and fills each before creating the next. Text members are fixed char
 * arrays and go through the copying helper, while placements come from the transform helper and
 * differ in position alone. The order of the calls is part of the fixture, so new components or
 * entities have to be slotted in with care.
 */
#pragma once

#include <cstring>
#include <string>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::test {

// N is deduced from the array itself, so a caller can't pass a wrong size, and a plain char
// pointer doesn't compile. Text that is too long is cut without notice: for a char[8],
// "Prefabs/crate.json" copies 7 bytes and leaves "Prefabs". The cut counts bytes, so it can split
// a multi-byte character.
template <std::size_t N>
void SetText(char (&out)[N], const std::string& text) {
    // Clearing the whole array first supplies the terminator and also wipes the tail of any longer
    // text set before.
    std::memset(out, 0, N);
    // At most N - 1 bytes are copied, so the last byte stays zero even when the text fills the
    // array.
    std::memcpy(out, text.data(), std::min(text.size(), N - 1));
}

// The values are fractions that binary floats hold exactly, and the three scale factors differ, so
// swapped axes would be noticed.
inline Transform MakeTransform(float x, float y, float z) {
    Transform t;
    t.position = {x, y, z};
    // The four parts have magnitude 0.5, so the squares sum to 4 * 0.25 = 1 and the quaternion has
    // unit length. The negative x reveals a lost sign.
    t.rotation.w = 0.5f;
    t.rotation.x = -0.5f;
    t.rotation.y = 0.5f;
    t.rotation.z = 0.5f;
    t.scale = {1.0f, 2.0f, 0.25f};
    return t;
}

/// A world holding every component the scene format carries, with values away
/// from the defaults. Components are added in the order the reader adds them
/// and the one parent link is made last, so a world read back from its save
/// has the same archetype order and slot numbers, and saves the same bytes.
inline void BuildEveryComponentWorld(core::World& world) {
    // 0: a root on a render layer.
    const EntityID root = world.CreateEntity();
    world.AddComponent(root, core::Name("Root"));
    world.AddComponent(root, MakeTransform(1.0f, 2.0f, 3.0f));
    world.AddComponent(root, core::Layer{3});

    // 1: lights.
    const EntityID sun = world.CreateEntity();
    world.AddComponent(sun, core::Name("Sun"));
    world.AddComponent(sun, MakeTransform(0.0f, 50.0f, 0.0f));
    // The braces fill members by position, so reordering the struct's members would silently move
    // these values. The direction's length is about 1.118, not 1, so a normalising step on save or
    // load would change it.
    world.AddComponent(sun, core::DirectionalLight{{0.0f, -1.0f, 0.5f}, {1.0f, 0.9f, 0.8f}, 3.5f, false});
    core::SpotLight spot;
    spot.position = {1.0f, 2.0f, 3.0f};
    spot.direction = {0.0f, 0.0f, -1.0f};
    spot.color = {0.2f, 0.4f, 0.6f};
    spot.intensity = 7.0f;
    spot.innerConeAngle = 10.0f;
    spot.outerConeAngle = 30.0f;
    spot.range = 12.5f;
    spot.castShadows = true;
    world.AddComponent(sun, spot);
    // Positional again: the two trailing flags are both true, so a swap between them would not be
    // noticed here.
    world.AddComponent(sun, core::AreaLight{2, {0.5f, 0.25f, 1.0f}, 4.0f, 2.0f, 3.0f, 0.75f, 15.0f, 1.5f, true, true});
    world.AddComponent(sun, core::ReflectionProbe{false, 25.0f});

    // 2: gameplay pieces.
    const EntityID crate = world.CreateEntity();
    world.AddComponent(crate, core::Name("Crate"));
    world.AddComponent(crate, MakeTransform(-4.0f, 0.5f, 8.0f));
    core::RigidBody box;
    // The three bodies in this world use motion types 1, 2 and 0, each with a different shape.
    box.motionType = 1;
    box.shape = core::ShapeDesc::Box(0.5f, 1.5f, 2.5f);
    box.layer = 7;
    box.mass = 12.5f;
    box.isTrigger = true;
    world.AddComponent(crate, box);
    world.AddComponent(crate, core::PhysicsBodyTag{});
    // The leading -1 puts a negative integer through the format.
    world.AddComponent(crate, core::Pickup{-1, 3, 1.5f, 0.1f, 45.0f, 30.0f, false});
    world.AddComponent(crate, core::Door{120.0f, 1.25f, 0.0f, true, true, {1.0f, 0.0f, 0.0f}});
    core::Interactable use;
    use.type = 2;
    use.radius = 3.0f;
    use.angle = 45.0f;
    use.enabled = false;
    use.requiresKey = true;
    use.keyItemID = 42;
    use.cooldown = 0.5f;
    use.singleUse = true;
    SetText(use.prompt, "Open");
    world.AddComponent(crate, use);
    world.AddComponent(crate, core::Replicated{77});
    core::PrefabInstance instance;
    SetText(instance.path, "Prefabs/crate.json");
    world.AddComponent(crate, instance);
    core::MeshAsset asset;
    SetText(asset.path, "Models/crate.glb");
    world.AddComponent(crate, asset);

    // 3: a character.
    const EntityID hero = world.CreateEntity();
    world.AddComponent(hero, core::Name("Hero"));
    world.AddComponent(hero, MakeTransform(0.0f, 1.0f, 0.0f));
    world.AddComponent(hero, core::StormVolume{80.0f, 4.0f, 2.0f, 5.0f, 9.0f});
    core::RigidBody capsule;
    capsule.motionType = 2;
    // The shape is filled member by member here, so the members not named keep their defaults,
    // unlike the box, which comes from a factory call.
    capsule.shape.kind = 2;
    capsule.shape.capsuleRadius = 0.4f;
    capsule.shape.halfHeight = 0.9f;
    capsule.layer = 1;
    capsule.mass = 80.0f;
    world.AddComponent(hero, capsule);
    world.AddComponent(hero, core::PhysicsBodyTag{});
    core::Script script;
    SetText(script.path, "Scripts/hero.lua");
    script.enabled = false;
    SetText(script.params, "speed=4");
    world.AddComponent(hero, script);
    world.AddComponent(hero, core::Character{75.0f, 150.0f, 10.0f, 6.5f, 1.25f, 3});
    // 16/9 has no exact float value, so it survives a round trip through text only if enough
    // digits are written.
    world.AddComponent(hero, core::Camera{90.0f, 0.5f, 500.0f, 16.0f / 9.0f, true, 20.0f, false});
    core::AudioSource audio;
    audio.bus = 2;
    audio.attenuation = 0;
    audio.volume = 0.5f;
    audio.pitch = 1.25f;
    audio.minDistance = 2.0f;
    audio.maxDistance = 40.0f;
    audio.looping = true;
    audio.spatialized = false;
    audio.playOnAdd = false;
    SetText(audio.clip, "Audio/steps.wav");
    world.AddComponent(hero, audio);
    core::ParticleEmitter emitter;
    emitter.spawnRate = 20.0f;
    emitter.lifetime = 1.5f;
    emitter.velocityMin = {-1.0f, 0.0f, -1.0f};
    emitter.velocityMax = {1.0f, 2.0f, 1.0f};
    emitter.sizeStart = 0.5f;
    emitter.sizeEnd = 0.125f;
    emitter.colorStart = {0.1f, 0.2f, 0.3f, 0.4f};
    // Alpha zero at the end differs from the start alpha of 0.4, so a mix-up of the two colours is
    // visible.
    emitter.colorEnd = {0.5f, 0.6f, 0.7f, 0.0f};
    emitter.gravity = -9.75f;
    emitter.drag = 0.25f;
    emitter.maxParticles = 512;
    emitter.active = false;
    world.AddComponent(hero, emitter);

    // 4: a nameless sphere body.
    const EntityID ball = world.CreateEntity();
    // No Name is added to this entity, which covers the case of a saved entity without one.
    world.AddComponent(ball, MakeTransform(5.0f, 5.0f, 5.0f));
    core::RigidBody sphere;
    sphere.motionType = 0;
    sphere.shape.kind = 0;
    sphere.shape.radius = 0.1f;
    sphere.layer = 5;
    world.AddComponent(ball, sphere);
    world.AddComponent(ball, core::PhysicsBodyTag{});

    // 5: a drawn child of the root, made last.
    const EntityID lamp = world.CreateEntity();
    world.AddComponent(lamp, core::Name("Lamp"));
    // This position differs from the root's (1, 2, 3), so a change made to the stored transform by
    // parenting would show.
    world.AddComponent(lamp, MakeTransform(0.0f, 3.0f, 0.0f));
    core::MaterialParams material;
    material.baseColor = {0.8f, 0.1f, 0.1f, 0.5f};
    material.metallic = 0.1f;
    material.roughness = 0.75f;
    material.ao = 0.5f;
    material.transmission = 0.25f;
    material.emissive = {1.0f, 0.5f, 0.0f};
    material.ior = 1.33f;
    material.clearcoat = 0.5f;
    material.thinFilmThickness = 300.0f;
    material.anisotropy = -0.5f;
    material.subsurface = 0.02f;
    material.hair = 2.0f;
    material.cloth = 0.3f;
    // Small values such as 0.004 would turn into 0.00 if written with two decimals.
    material.eye = 0.004f;
    material.dispersion = 0.05f;
    world.AddComponent(lamp, material);
    world.AddComponent(lamp, core::MeshComponent{4, 9, true, false});
    core::PointLight point;
    point.position = {0.0f, 0.25f, 0.0f};
    point.color = {1.0f, 0.8f, 0.6f};
    point.intensity = 2.0f;
    point.radius = 6.0f;
    world.AddComponent(lamp, point);
    (void)world.SetParent(lamp, root);
}

}  // namespace kavo::test
