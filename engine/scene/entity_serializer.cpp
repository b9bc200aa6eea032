#include "engine/scene/entity_serializer.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/hierarchy_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/log.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/scene/private/json_field_reader.h"
#include "engine/scene/scene_component_registry.h"

namespace kavo::scene {

using core::World;
using nlohmann::json;
using Need = detail::JsonFieldReader::Need;

namespace {

constexpr Need kRequired = Need::Required;

// --- Writing ------------------------------------------------------------------

// Floats go out from single precision: 0.1f is written as 0.10000000149011612.
json Num(float value) {
    return json(static_cast<double>(value));
}
// Integers go out as the unsigned pattern of their field: -1 in an int32_t is 4294967295.
json Bits(std::int32_t value) {
    return json(static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)));
}
json Bits(std::uint32_t value) {
    return json(static_cast<std::uint64_t>(value));
}
json Bits(std::uint8_t value) {
    return json(static_cast<std::uint64_t>(value));
}
json Vec3(const glm::vec3& v) {
    return json::array({Num(v.x), Num(v.y), Num(v.z)});
}
json Vec4(const glm::vec4& v) {
    return json::array({Num(v.r), Num(v.g), Num(v.b), Num(v.a)});
}
template <std::size_t N>
std::string Text(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

json WriteTransform(const Transform& t) {
    json s = json::object();
    s["position"] = Vec3(t.position);
    s["rotation"] = json::array({Num(t.rotation.w), Num(t.rotation.x), Num(t.rotation.y), Num(t.rotation.z)});
    s["scale"] = Vec3(t.scale);
    return s;
}

json WriteMaterial(const core::MaterialParams& m) {
    json s = json::object();
    s["baseColor"] = Vec4(m.baseColor);
    s["metallic"] = Num(m.metallic);
    s["roughness"] = Num(m.roughness);
    s["ao"] = Num(m.ao);
    s["emissive"] = Vec3(m.emissive);
    s["transmission"] = Num(m.transmission);
    s["ior"] = Num(m.ior);
    s["clearcoat"] = Num(m.clearcoat);
    s["thinFilmThickness"] = Num(m.thinFilmThickness);
    s["anisotropy"] = Num(m.anisotropy);
    s["subsurface"] = Num(m.subsurface);
    s["hair"] = Num(m.hair);
    s["cloth"] = Num(m.cloth);
    s["eye"] = Num(m.eye);
    s["dispersion"] = Num(m.dispersion);
    return s;
}

json WriteRigidBody(const core::RigidBody& b) {
    json shape = json::object();
    shape["type"] = Bits(b.shape.kind);
    switch (b.shape.kind) {
        case 0:
            shape["radius"] = Num(b.shape.radius);
            break;
        case 1:
            shape["half"] = Vec3(b.shape.halfExtents);
            break;
        case 2:
            shape["radius"] = Num(b.shape.capsuleRadius);
            shape["halfHeight"] = Num(b.shape.halfHeight);
            break;
        default:  // convex hulls: the hull itself is not stored
            break;
    }
    json s = json::object();
    s["motionType"] = Bits(b.motionType);
    s["layer"] = Bits(b.layer);
    s["mass"] = Num(b.mass);
    s["isTrigger"] = b.isTrigger;
    s["shape"] = std::move(shape);
    return s;
}

// Writes the section of T when the entity holds it.
template <typename T, typename Write>
void WriteSection(World& world, EntityID entity, json& object, const char* key, Write write) {
    if (const T* component = world.HasComponent<T>(entity) ? world.GetComponent<T>(entity) : nullptr) {
        json section = json::object();
        write(*component, section);
        object[key] = std::move(section);
    }
}

// --- Reading ------------------------------------------------------------------

// Builds one record at a time; the first fault stops every later step.
class EntityBuilder {
public:
    EntityBuilder(World& world, EntityID entity, const json& object)
        : m_world(world), m_entity(entity), m_object(object) {}

    [[nodiscard]] bool Ok() const { return m_error.empty(); }
    [[nodiscard]] const std::string& Error() const { return m_error; }
    void Fail(std::string message) {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
    }

    /// When `key` is present: `fill(reader, record)` on a record that starts
    /// as `initial`, then the record is added.
    template <typename T, typename Fill>
    void Section(const char* key, T initial, Fill fill) {
        const json* value = Value(key);
        if (value == nullptr) {
            return;
        }
        detail::JsonFieldReader reader(*value, key);
        if (reader.Ok()) {
            fill(reader, initial);
        }
        if (!reader.Ok()) {
            Fail(reader.Error());
            return;
        }
        m_world.AddComponent(m_entity, initial);
    }

    /// The key's value when present and nothing failed yet.
    [[nodiscard]] const json* Value(const char* key) const {
        if (!Ok()) {
            return nullptr;
        }
        const auto it = m_object.find(key);
        return it == m_object.end() ? nullptr : &*it;
    }

    World& GetWorld() { return m_world; }
    [[nodiscard]] EntityID GetEntity() const { return m_entity; }

private:
    World& m_world;
    EntityID m_entity;
    const json& m_object;
    std::string m_error;
};

core::ShapeDesc ReadShape(detail::JsonFieldReader& r) {
    std::uint8_t type = 1;
    float radius = 0.5f;
    glm::vec3 half{0.5f, 0.5f, 0.5f};
    float halfHeight = 1.0f;
    r.Integer("type", type);
    r.Number("radius", radius);
    r.Vec3("half", half);
    r.Number("halfHeight", halfHeight);
    core::ShapeDesc shape{};
    if (type == 0) {
        shape.kind = 0;
        shape.radius = radius;
    } else if (type == 2) {
        shape.kind = 2;
        shape.capsuleRadius = radius;
        shape.halfHeight = halfHeight;
    } else {
        // Box, and also every kind the format cannot rebuild (convex hulls).
        shape = core::ShapeDesc::Box(half.x, half.y, half.z);
    }
    return shape;
}

void ReadComponents(EntityBuilder& b) {
    b.Section("MaterialParams", core::MaterialParams{}, [](auto& r, core::MaterialParams& m) {
        r.Vec4("baseColor", m.baseColor, kRequired);
        r.Number("metallic", m.metallic, kRequired);
        r.Number("roughness", m.roughness, kRequired);
        r.Number("ao", m.ao, kRequired);
        r.Vec3("emissive", m.emissive, kRequired);
        r.Number("transmission", m.transmission);
        r.Number("ior", m.ior);
        r.Number("clearcoat", m.clearcoat);
        r.Number("thinFilmThickness", m.thinFilmThickness);
        r.Number("anisotropy", m.anisotropy);
        r.Number("subsurface", m.subsurface);
        r.Number("hair", m.hair);
        r.Number("cloth", m.cloth);
        r.Number("eye", m.eye);
        r.Number("dispersion", m.dispersion);
    });
    b.Section("MeshComponent", core::MeshComponent{}, [](auto& r, core::MeshComponent& m) {
        r.Integer("meshID", m.meshID, kRequired);
        r.Integer("materialID", m.materialID, kRequired);
        r.Boolean("visible", m.visible, kRequired);
        m.useLightmap = true;
        r.Boolean("useLightmap", m.useLightmap);
    });
    b.Section("DirectionalLight", core::DirectionalLight{}, [](auto& r, core::DirectionalLight& l) {
        r.Vec3("direction", l.direction, kRequired);
        r.Vec3("color", l.color, kRequired);
        r.Number("intensity", l.intensity, kRequired);
        l.castShadows = true;
        r.Boolean("castShadows", l.castShadows);
    });
    // The shadow fields are not stored: a point light never comes back casting shadows.
    b.Section("PointLight", core::PointLight{}, [](auto& r, core::PointLight& l) {
        r.Vec3("position", l.position, kRequired);
        r.Vec3("color", l.color, kRequired);
        r.Number("intensity", l.intensity, kRequired);
        r.Number("radius", l.radius, kRequired);
    });
    b.Section("SpotLight", core::SpotLight{}, [](auto& r, core::SpotLight& l) {
        r.Vec3("position", l.position, kRequired);
        r.Vec3("direction", l.direction, kRequired);
        r.Vec3("color", l.color, kRequired);
        r.Number("intensity", l.intensity, kRequired);
        r.Number("range", l.range, kRequired);
        r.Number("innerConeAngle", l.innerConeAngle, kRequired);
        r.Number("outerConeAngle", l.outerConeAngle, kRequired);
        r.Boolean("castShadows", l.castShadows);
    });
    b.Section("StormVolume", core::StormVolume{}, [](auto& r, core::StormVolume& s) {
        r.Number("radius", s.radius);
        r.Number("minRadius", s.minRadius);
        r.Number("shrinkRate", s.shrinkRate);
        r.Number("graceTime", s.graceTime);
        r.Number("damagePerSecond", s.damagePerSecond);
    });
    const bool hadRigidBody = b.Value("RigidBody") != nullptr;
    b.Section("RigidBody", core::RigidBody{}, [](auto& r, core::RigidBody& body) {
        // A file without these keys means a static body on layer 5, whatever
        // the record's own defaults are.
        body.motionType = 0;
        body.layer = 5;
        r.Integer("motionType", body.motionType);
        r.Integer("layer", body.layer);
        r.Number("mass", body.mass);
        r.Boolean("isTrigger", body.isTrigger);
        if (const json* shapeValue = r.Find("shape")) {
            detail::JsonFieldReader shapeReader(*shapeValue, "RigidBody.shape");
            const core::ShapeDesc shape = shapeReader.Ok() ? ReadShape(shapeReader) : core::ShapeDesc{};
            if (!shapeReader.Ok()) {
                r.Fail(shapeReader.Error());
                return;
            }
            body.shape = shape;
        }
    });
    if (hadRigidBody && b.Ok()) {
        b.GetWorld().AddComponent(b.GetEntity(), core::PhysicsBodyTag{});
    }
    b.Section("Script", core::Script{}, [](auto& r, core::Script& s) {
        r.Text("path", s.path);
        r.Boolean("enabled", s.enabled);
        r.Text("params", s.params);
    });
    b.Section("Pickup", core::Pickup{}, [](auto& r, core::Pickup& p) {
        r.Integer("itemID", p.itemID);
        r.Integer("quantity", p.quantity);
        r.Number("bobSpeed", p.bobSpeed);
        r.Number("bobHeight", p.bobHeight);
        r.Number("spinSpeed", p.spinSpeed);
        r.Number("respawnTime", p.respawnTime);
    });
    b.Section("Door", core::Door{}, [](auto& r, core::Door& d) {
        r.Number("openAngle", d.openAngle);
        r.Number("openSpeed", d.openSpeed);
        r.Boolean("isOpen", d.isOpen);
        r.Boolean("isLocked", d.isLocked);
        r.Vec3("hingeAxis", d.hingeAxis);
    });
    b.Section("Interactable", core::Interactable{}, [](auto& r, core::Interactable& i) {
        r.Integer("type", i.type);
        r.Number("radius", i.radius);
        r.Number("angle", i.angle);
        r.Boolean("enabled", i.enabled);
        r.Boolean("requiresKey", i.requiresKey);
        r.Integer("keyItemID", i.keyItemID);
        r.Number("cooldown", i.cooldown);
        r.Boolean("singleUse", i.singleUse);
        r.Text("prompt", i.prompt);
    });
    b.Section("Character", core::Character{}, [](auto& r, core::Character& c) {
        r.Number("health", c.health);
        r.Number("maxHealth", c.maxHealth);
        r.Number("armor", c.armor);
        r.Number("moveSpeed", c.moveSpeed);
        r.Number("jumpHeight", c.jumpHeight);
        r.Integer("class", c.characterClass);
    });
    if (const json* value = b.Value("Replicated")) {
        core::Replicated replicated{};
        if (!detail::ToInteger(*value, replicated.netId)) {
            b.Fail(fmt::format("\"Replicated\" must be an integer, not {}", value->type_name()));
        } else {
            b.GetWorld().AddComponent(b.GetEntity(), replicated);
        }
    }
    if (const json* value = b.Value("prefab"); value != nullptr && value->is_string()) {
        core::PrefabInstance instance{};
        detail::CopyText(*value->get_ptr<const std::string*>(), instance.path, sizeof(instance.path));
        b.GetWorld().AddComponent(b.GetEntity(), instance);
    }
    if (const json* value = b.Value("layer")) {
        core::Layer layer{};
        if (!detail::ToInteger(*value, layer.layer)) {
            b.Fail(fmt::format("\"layer\" must be an integer, not {}", value->type_name()));
        } else {
            b.GetWorld().AddComponent(b.GetEntity(), layer);
        }
    }
    if (const json* value = b.Value("MeshAsset"); value != nullptr && value->is_string()) {
        core::MeshAsset asset{};
        detail::CopyText(*value->get_ptr<const std::string*>(), asset.path, sizeof(asset.path));
        b.GetWorld().AddComponent(b.GetEntity(), asset);
    }
    b.Section("Camera", core::Camera{}, [](auto& r, core::Camera& c) {
        r.Number("fov", c.fov);
        r.Number("near", c.near);
        r.Number("far", c.far);
        r.Boolean("orthographic", c.orthographic);
        r.Number("orthoSize", c.orthoSize);
        r.Boolean("active", c.active);
    });
    b.Section("AudioSource", core::AudioSource{}, [](auto& r, core::AudioSource& a) {
        r.Text("clip", a.clip);
        r.Integer("bus", a.bus);
        r.Integer("attenuation", a.attenuation);
        r.Number("volume", a.volume);
        r.Number("pitch", a.pitch);
        r.Number("minDistance", a.minDistance);
        r.Number("maxDistance", a.maxDistance);
        r.Boolean("looping", a.looping);
        r.Boolean("spatialized", a.spatialized);
        r.Boolean("playOnAdd", a.playOnAdd);
    });
    b.Section("ParticleEmitter", core::ParticleEmitter{}, [](auto& r, core::ParticleEmitter& p) {
        r.Number("spawnRate", p.spawnRate);
        r.Number("lifetime", p.lifetime);
        r.Vec3("velocityMin", p.velocityMin);
        r.Vec3("velocityMax", p.velocityMax);
        r.Number("sizeStart", p.sizeStart);
        r.Number("sizeEnd", p.sizeEnd);
        r.Vec4("colorStart", p.colorStart);
        r.Vec4("colorEnd", p.colorEnd);
        r.Number("gravity", p.gravity);
        r.Number("drag", p.drag);
        r.Integer("maxParticles", p.maxParticles);
        r.Boolean("active", p.active);
    });
    b.Section("AreaLight", core::AreaLight{}, [](auto& r, core::AreaLight& l) {
        r.Integer("shape", l.shape);
        r.Vec3("color", l.color);
        r.Number("intensity", l.intensity);
        r.Number("width", l.width);
        r.Number("height", l.height);
        r.Number("radius", l.radius);
        r.Number("range", l.range);
        r.Number("falloffExponent", l.falloffExponent);
        r.Boolean("castShadows", l.castShadows);
        r.Boolean("twoSided", l.twoSided);
    });
    b.Section("ReflectionProbe", core::ReflectionProbe{}, [](auto& r, core::ReflectionProbe& p) {
        r.Boolean("enabled", p.enabled);
        r.Number("influenceRadius", p.influenceRadius);
    });
}

}  // namespace

json SerializeEntity(World& world, EntityID entity) {
    assert(world.IsAlive(entity) && world.HasComponent<Transform>(entity));
    json object = json::object();
    object["id"] = Bits(entity.index);

    if (const core::Name* name =
            world.HasComponent<core::Name>(entity) ? world.GetComponent<core::Name>(entity) : nullptr;
        name != nullptr && name->name[0] != '\0') {
        object["Name"] = Text(name->name);
    }
    const Transform* transform =
        world.HasComponent<Transform>(entity) ? world.GetComponent<Transform>(entity) : nullptr;
    object["Transform"] = WriteTransform(transform != nullptr ? *transform : Transform{});

    WriteSection<core::MaterialParams>(world, entity, object, "MaterialParams",
                                       [](const auto& m, json& s) { s = WriteMaterial(m); });
    WriteSection<core::MeshComponent>(world, entity, object, "MeshComponent", [](const auto& m, json& s) {
        s["meshID"] = Bits(m.meshID);
        s["materialID"] = Bits(m.materialID);
        s["visible"] = m.visible;
        s["useLightmap"] = m.useLightmap;
    });
    WriteSection<core::DirectionalLight>(world, entity, object, "DirectionalLight", [](const auto& l, json& s) {
        s["direction"] = Vec3(l.direction);
        s["color"] = Vec3(l.color);
        s["intensity"] = Num(l.intensity);
        s["castShadows"] = l.castShadows;
    });
    WriteSection<core::PointLight>(world, entity, object, "PointLight", [](const auto& l, json& s) {
        s["position"] = Vec3(l.position);
        s["color"] = Vec3(l.color);
        s["intensity"] = Num(l.intensity);
        s["radius"] = Num(l.radius);
    });
    WriteSection<core::SpotLight>(world, entity, object, "SpotLight", [](const auto& l, json& s) {
        s["position"] = Vec3(l.position);
        s["direction"] = Vec3(l.direction);
        s["color"] = Vec3(l.color);
        s["intensity"] = Num(l.intensity);
        s["range"] = Num(l.range);
        s["innerConeAngle"] = Num(l.innerConeAngle);
        s["outerConeAngle"] = Num(l.outerConeAngle);
        s["castShadows"] = l.castShadows;
    });
    WriteSection<core::StormVolume>(world, entity, object, "StormVolume", [](const auto& v, json& s) {
        s["radius"] = Num(v.radius);
        s["minRadius"] = Num(v.minRadius);
        s["shrinkRate"] = Num(v.shrinkRate);
        s["graceTime"] = Num(v.graceTime);
        s["damagePerSecond"] = Num(v.damagePerSecond);
    });
    WriteSection<core::RigidBody>(world, entity, object, "RigidBody",
                                  [](const auto& b, json& s) { s = WriteRigidBody(b); });
    WriteSection<core::Script>(world, entity, object, "Script", [](const auto& sc, json& s) {
        s["path"] = Text(sc.path);
        s["enabled"] = sc.enabled;
        if (sc.params[0] != '\0') {
            s["params"] = Text(sc.params);
        }
    });
    WriteSection<core::Pickup>(world, entity, object, "Pickup", [](const auto& p, json& s) {
        s["itemID"] = Bits(p.itemID);
        s["quantity"] = Bits(p.quantity);
        s["bobSpeed"] = Num(p.bobSpeed);
        s["bobHeight"] = Num(p.bobHeight);
        s["spinSpeed"] = Num(p.spinSpeed);
        s["respawnTime"] = Num(p.respawnTime);
    });
    WriteSection<core::Door>(world, entity, object, "Door", [](const auto& d, json& s) {
        s["openAngle"] = Num(d.openAngle);
        s["openSpeed"] = Num(d.openSpeed);
        s["isOpen"] = d.isOpen;
        s["isLocked"] = d.isLocked;
        s["hingeAxis"] = Vec3(d.hingeAxis);
    });
    WriteSection<core::Interactable>(world, entity, object, "Interactable", [](const auto& i, json& s) {
        s["type"] = Bits(i.type);
        s["radius"] = Num(i.radius);
        s["angle"] = Num(i.angle);
        s["enabled"] = i.enabled;
        s["requiresKey"] = i.requiresKey;
        s["keyItemID"] = Bits(i.keyItemID);
        s["cooldown"] = Num(i.cooldown);
        s["singleUse"] = i.singleUse;
        s["prompt"] = Text(i.prompt);
    });
    WriteSection<core::Character>(world, entity, object, "Character", [](const auto& c, json& s) {
        s["health"] = Num(c.health);
        s["maxHealth"] = Num(c.maxHealth);
        s["armor"] = Num(c.armor);
        s["moveSpeed"] = Num(c.moveSpeed);
        s["jumpHeight"] = Num(c.jumpHeight);
        s["class"] = Bits(c.characterClass);
    });
    if (const auto* asset =
            world.HasComponent<core::MeshAsset>(entity) ? world.GetComponent<core::MeshAsset>(entity) : nullptr;
        asset != nullptr && asset->path[0] != '\0') {
        object["MeshAsset"] = Text(asset->path);
    }
    WriteSection<core::Camera>(world, entity, object, "Camera", [](const auto& c, json& s) {
        s["fov"] = Num(c.fov);
        s["near"] = Num(c.near);
        s["far"] = Num(c.far);
        s["orthographic"] = c.orthographic;
        s["orthoSize"] = Num(c.orthoSize);
        s["active"] = c.active;
    });
    WriteSection<core::AudioSource>(world, entity, object, "AudioSource", [](const auto& a, json& s) {
        s["clip"] = Text(a.clip);
        s["bus"] = Bits(a.bus);
        s["attenuation"] = Bits(a.attenuation);
        s["volume"] = Num(a.volume);
        s["pitch"] = Num(a.pitch);
        s["minDistance"] = Num(a.minDistance);
        s["maxDistance"] = Num(a.maxDistance);
        s["looping"] = a.looping;
        s["spatialized"] = a.spatialized;
        s["playOnAdd"] = a.playOnAdd;
    });
    WriteSection<core::ParticleEmitter>(world, entity, object, "ParticleEmitter", [](const auto& p, json& s) {
        s["spawnRate"] = Num(p.spawnRate);
        s["lifetime"] = Num(p.lifetime);
        s["velocityMin"] = Vec3(p.velocityMin);
        s["velocityMax"] = Vec3(p.velocityMax);
        s["sizeStart"] = Num(p.sizeStart);
        s["sizeEnd"] = Num(p.sizeEnd);
        s["colorStart"] = Vec4(p.colorStart);
        s["colorEnd"] = Vec4(p.colorEnd);
        s["gravity"] = Num(p.gravity);
        s["drag"] = Num(p.drag);
        s["maxParticles"] = Bits(p.maxParticles);
        s["active"] = p.active;
    });
    WriteSection<core::AreaLight>(world, entity, object, "AreaLight", [](const auto& l, json& s) {
        s["shape"] = Bits(l.shape);
        s["color"] = Vec3(l.color);
        s["intensity"] = Num(l.intensity);
        s["width"] = Num(l.width);
        s["height"] = Num(l.height);
        s["radius"] = Num(l.radius);
        s["range"] = Num(l.range);
        s["falloffExponent"] = Num(l.falloffExponent);
        s["castShadows"] = l.castShadows;
        s["twoSided"] = l.twoSided;
    });
    WriteSection<core::ReflectionProbe>(world, entity, object, "ReflectionProbe", [](const auto& p, json& s) {
        s["enabled"] = p.enabled;
        s["influenceRadius"] = Num(p.influenceRadius);
    });
    if (world.HasComponent<core::Replicated>(entity)) {
        object["Replicated"] = Bits(world.GetComponent<core::Replicated>(entity)->netId);
    }

    if (const auto* instance = world.HasComponent<core::PrefabInstance>(entity)
                                   ? world.GetComponent<core::PrefabInstance>(entity)
                                   : nullptr;
        instance != nullptr && instance->path[0] != '\0') {
        object["prefab"] = Text(instance->path);
    }
    if (const auto* layer = world.HasComponent<core::Layer>(entity) ? world.GetComponent<core::Layer>(entity) : nullptr;
        layer != nullptr && layer->layer != 0) {
        object["layer"] = Bits(layer->layer);
    }
    if (const auto* parent =
            world.HasComponent<core::Parent>(entity) ? world.GetComponent<core::Parent>(entity) : nullptr;
        parent != nullptr && parent->parent.generation != 0 && world.IsAlive(parent->parent)) {
        object["parent"] = Bits(parent->parent.index);
    }

    for (const SceneComponentSerializer& serializer : SceneComponentRegistry()) {
        if (serializer.writeComponent && serializer.hasComponent && serializer.hasComponent(world, entity)) {
            serializer.writeComponent(world, entity, object);
        }
    }
    return object;
}

EntityID DeserializeEntity(World& world, const json& entityObject, EntityReadResult* result) {
    const auto report = [result](EntityReadResult value) {
        if (result != nullptr) {
            *result = value;
        }
    };
    if (!entityObject.is_object() || !entityObject.contains("Transform")) {
        report(EntityReadResult::NoTransform);
        return kNullEntity;
    }

    const EntityID entity = world.CreateEntity();
    EntityBuilder builder(world, entity, entityObject);
    if (const json* name = builder.Value("Name"); name != nullptr && name->is_string()) {
        core::Name record{};
        detail::CopyText(*name->get_ptr<const std::string*>(), record.name, sizeof(record.name));
        world.AddComponent(entity, record);
    }
    builder.Section("Transform", Transform{}, [](auto& r, Transform& t) {
        r.Vec3("position", t.position, kRequired);
        r.Quat("rotation", t.rotation, kRequired);
        r.Vec3("scale", t.scale, kRequired);
    });
    ReadComponents(builder);

    for (const SceneComponentSerializer& serializer : SceneComponentRegistry()) {
        if (!builder.Ok()) {
            break;
        }
        if (!serializer.readComponent) {
            continue;
        }
        try {
            serializer.readComponent(world, entity, entityObject);
        } catch (const json::exception& e) {
            builder.Fail(fmt::format("\"{}\": {}", serializer.jsonKey, e.what()));
        }
    }

    if (!builder.Ok()) {
        // Nothing of a rejected object stays in the world.
        world.DestroyEntity(entity);
        core::Log(core::LogLevel::Error, "Core", "Invalid entity object: {}", builder.Error());
        report(EntityReadResult::Invalid);
        return kNullEntity;
    }
    report(EntityReadResult::Created);
    return entity;
}

}  // namespace kavo::scene
