/*
 * Turns an entity into a JSON object and back, with one table of component descriptions serving
 * both directions so that the keys agree. A description holds a section key, an initial record and
 * a field list, or a single value stored directly under a key. SerializeEntity visits the table
 * and writes what the entity has, then adds the parent index and the registered components.
 * DeserializeEntity creates an entity, lets an EntityBuilder read the table in order, then runs
 * the registered readers; the first fault ends reading and the entity is destroyed.
 */
#include "engine/scene/entity_serializer.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/hierarchy_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/log.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/scene/private/component_description.h"
#include "engine/scene/private/json_field_reader.h"
#include "engine/scene/scene_component_registry.h"

namespace kavo::scene {

using core::World;
using nlohmann::json;
using detail::ComponentDescription;
using detail::Field;
using detail::FieldDescription;
using detail::FieldWrite;
using detail::Value;
using detail::ValueDescription;
using Need = detail::JsonFieldReader::Need;

namespace {

// Marks a key that a section must have. A field without it may be missing and then keeps the value
// of the description's initial record.
constexpr Need kRequired = Need::Required;

// --- The components a scene file holds -----------------------------------------

ComponentDescription<Transform> TransformDescription() {
    return {"Transform",
            Transform{},
            {
                Field<&Transform::position>("position", kRequired),
                Field<&Transform::rotation>("rotation", kRequired),
                Field<&Transform::scale>("scale", kRequired),
            }};
}

ComponentDescription<core::MaterialParams> MaterialDescription() {
    using M = core::MaterialParams;
    // The five basic values must be there. The keys from transmission on are optional, so a file
    // without them loads with the values of M{}.
    return {"MaterialParams",
            M{},
            {
                Field<&M::baseColor>("baseColor", kRequired),
                Field<&M::metallic>("metallic", kRequired),
                Field<&M::roughness>("roughness", kRequired),
                Field<&M::ao>("ao", kRequired),
                Field<&M::emissive>("emissive", kRequired),
                Field<&M::transmission>("transmission"),
                Field<&M::ior>("ior"),
                Field<&M::clearcoat>("clearcoat"),
                Field<&M::thinFilmThickness>("thinFilmThickness"),
                Field<&M::anisotropy>("anisotropy"),
                Field<&M::subsurface>("subsurface"),
                Field<&M::hair>("hair"),
                Field<&M::cloth>("cloth"),
                Field<&M::eye>("eye"),
                Field<&M::dispersion>("dispersion"),
            }};
}

ComponentDescription<core::MeshComponent> MeshDescription() {
    using M = core::MeshComponent;
    // Reading starts from this record, so its useLightmap decides what a missing key means; a
    // stored false still replaces it.
    M initial{};
    initial.useLightmap = true;  // files from before the key existed use lightmaps
    return {"MeshComponent",
            initial,
            {
                Field<&M::meshID>("meshID", kRequired),
                Field<&M::materialID>("materialID", kRequired),
                Field<&M::visible>("visible", kRequired),
                Field<&M::useLightmap>("useLightmap"),
            }};
}

ComponentDescription<core::DirectionalLight> DirectionalLightDescription() {
    using L = core::DirectionalLight;
    // A missing castShadows means on for this light, unlike for the point and spot lights below,
    // which start from an unchanged L{}.
    L initial{};
    initial.castShadows = true;
    return {"DirectionalLight",
            initial,
            {
                Field<&L::direction>("direction", kRequired),
                Field<&L::color>("color", kRequired),
                Field<&L::intensity>("intensity", kRequired),
                Field<&L::castShadows>("castShadows"),
            }};
}

// The shadow flag is carried like a spot light's (missing: off), so a
// saved or hand-written point light keeps casting shadows; the slot is the
// renderer's to assign and is not stored.
ComponentDescription<core::PointLight> PointLightDescription() {
    using L = core::PointLight;
    return {"PointLight",
            L{},
            {
                Field<&L::position>("position", kRequired),
                Field<&L::color>("color", kRequired),
                Field<&L::intensity>("intensity", kRequired),
                Field<&L::radius>("radius", kRequired),
                Field<&L::castShadows>("castShadows"),
            }};
}

ComponentDescription<core::SpotLight> SpotLightDescription() {
    using L = core::SpotLight;
    return {"SpotLight",
            L{},
            {
                Field<&L::position>("position", kRequired),
                Field<&L::direction>("direction", kRequired),
                Field<&L::color>("color", kRequired),
                Field<&L::intensity>("intensity", kRequired),
                Field<&L::range>("range", kRequired),
                Field<&L::innerConeAngle>("innerConeAngle", kRequired),
                Field<&L::outerConeAngle>("outerConeAngle", kRequired),
                Field<&L::castShadows>("castShadows"),
            }};
}

ComponentDescription<core::StormVolume> StormDescription() {
    using S = core::StormVolume;
    // No key is required from here down: an empty section still adds the component, filled with
    // its initial values.
    return {"StormVolume",
            S{},
            {
                Field<&S::radius>("radius"),
                Field<&S::minRadius>("minRadius"),
                Field<&S::shrinkRate>("shrinkRate"),
                Field<&S::graceTime>("graceTime"),
                Field<&S::damagePerSecond>("damagePerSecond"),
            }};
}

// The locals are the fallbacks for missing keys, and all four keys are read before the type picks
// those that count. An object with type 2 and radius 0.3 gives a capsule of radius 0.3 and half
// height 1; an empty object gives a box with half extents of 0.5.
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
        // The radius key serves types 0 and 2, but the record keeps the capsule's radius in a
        // member of its own; the writer in ShapeField maps it back.
        shape.capsuleRadius = radius;
        shape.halfHeight = halfHeight;
    } else {
        // Box, and also every kind the format cannot rebuild (convex hulls).
        shape = core::ShapeDesc::Box(half.x, half.y, half.z);
    }
    return shape;
}

// The shape is a section of its own whose keys depend on its kind.
FieldDescription<core::RigidBody> ShapeField() {
    // Filled by hand because the section is nested; read and write must agree on the keys of each
    // kind.
    FieldDescription<core::RigidBody> field;
    field.key = "shape";
    field.read = [](detail::JsonFieldReader& r, const char* key, Need need, core::RigidBody& body) {
        // Without the key the body keeps the shape of the initial record.
        const json* value = r.Find(key, need);
        if (value == nullptr) {
            return;
        }
        detail::JsonFieldReader shapeReader(*value, "RigidBody.shape");
        const core::ShapeDesc shape = shapeReader.Ok() ? ReadShape(shapeReader) : core::ShapeDesc{};
        // The outer reader does not see the nested one's faults; if they were not passed on, the
        // body would be added with its initial shape.
        if (!shapeReader.Ok()) {
            r.Fail(shapeReader.Error());
            return;
        }
        body.shape = shape;
    };
    field.write = [](const core::RigidBody& body, const char* key, json& section) {
        using detail::WriteValue;
        json shape = json::object();
        // The kind is written for every shape, hulls too. A hull's section holds the type alone,
        // so ReadShape returns it as a box with half extents of 0.5.
        shape["type"] = WriteValue(body.shape.kind);
        switch (body.shape.kind) {
            case 0:
                shape["radius"] = WriteValue(body.shape.radius);
                break;
            case 1:
                shape["half"] = WriteValue(body.shape.halfExtents);
                break;
            case 2:
                shape["radius"] = WriteValue(body.shape.capsuleRadius);
                shape["halfHeight"] = WriteValue(body.shape.halfHeight);
                break;
            default:  // convex hulls: the hull itself is not stored
                break;
        }
        section[key] = std::move(shape);
    };
    return field;
}

ComponentDescription<core::RigidBody> RigidBodyDescription() {
    using B = core::RigidBody;
    // A file without these keys means a static body on layer 5, whatever the
    // record's own defaults are.
    B initial{};
    initial.motionType = 0;
    initial.layer = 5;
    ComponentDescription<B> description{"RigidBody",
                                        initial,
                                        {
                                            Field<&B::motionType>("motionType"),
                                            Field<&B::layer>("layer"),
                                            Field<&B::mass>("mass"),
                                            Field<&B::isTrigger>("isTrigger"),
                                            ShapeField(),
                                        }};
    // The physics systems find bodies to create by this tag.
    description.added = [](World& world, EntityID entity) { world.AddComponent(entity, core::PhysicsBodyTag{}); };
    return description;
}

ComponentDescription<core::Script> ScriptDescription() {
    using S = core::Script;
    // Empty params leave no key in the written section, and a missing key is accepted on reading.
    return {"Script",
            S{},
            {
                Field<&S::path>("path"),
                Field<&S::enabled>("enabled"),
                Field<&S::params, FieldWrite::UnlessEmpty>("params"),
            }};
}

ComponentDescription<core::VisualScriptComponent> VisualScriptDescription() {
    using V = core::VisualScriptComponent;
    // The slot index is the runtime's business: the visual-script system
    // fills it from the path when the scene runs.
    return {"VisualScript",
            V{},
            {
                Field<&V::graph>("graph"),
                Field<&V::enabled>("enabled"),
            }};
}

ComponentDescription<core::Pickup> PickupDescription() {
    using P = core::Pickup;
    return {"Pickup",
            P{},
            {
                Field<&P::itemID>("itemID"),
                Field<&P::quantity>("quantity"),
                Field<&P::bobSpeed>("bobSpeed"),
                Field<&P::bobHeight>("bobHeight"),
                Field<&P::spinSpeed>("spinSpeed"),
                Field<&P::respawnTime>("respawnTime"),
            }};
}

ComponentDescription<core::Door> DoorDescription() {
    using D = core::Door;
    // isOpen and isLocked are stored along with the settings, so a door saved open is loaded with
    // isOpen set.
    return {"Door",
            D{},
            {
                Field<&D::openAngle>("openAngle"),
                Field<&D::openSpeed>("openSpeed"),
                Field<&D::isOpen>("isOpen"),
                Field<&D::isLocked>("isLocked"),
                Field<&D::hingeAxis>("hingeAxis"),
            }};
}

ComponentDescription<core::Interactable> InteractableDescription() {
    using I = core::Interactable;
    return {"Interactable",
            I{},
            {
                Field<&I::type>("type"),
                Field<&I::radius>("radius"),
                Field<&I::angle>("angle"),
                Field<&I::enabled>("enabled"),
                Field<&I::requiresKey>("requiresKey"),
                Field<&I::keyItemID>("keyItemID"),
                Field<&I::cooldown>("cooldown"),
                Field<&I::singleUse>("singleUse"),
                Field<&I::prompt>("prompt"),
            }};
}

ComponentDescription<core::Character> CharacterDescription() {
    using C = core::Character;
    // The key "class" is a C++ keyword, so the member has another name. Files depend on the key:
    // the member can be renamed freely, the key cannot.
    return {"Character",
            C{},
            {
                Field<&C::health>("health"),
                Field<&C::maxHealth>("maxHealth"),
                Field<&C::armor>("armor"),
                Field<&C::moveSpeed>("moveSpeed"),
                Field<&C::jumpHeight>("jumpHeight"),
                Field<&C::characterClass>("class"),
            }};
}

ComponentDescription<core::Camera> CameraDescription() {
    using C = core::Camera;
    // fov and orthoSize are both written whatever orthographic says, so switching it in a saved
    // file needs no further key.
    return {"Camera",
            C{},
            {
                Field<&C::fov>("fov"),
                Field<&C::near>("near"),
                Field<&C::far>("far"),
                Field<&C::orthographic>("orthographic"),
                Field<&C::orthoSize>("orthoSize"),
                Field<&C::active>("active"),
            }};
}

ComponentDescription<core::AudioSource> AudioSourceDescription() {
    using A = core::AudioSource;
    // A member without a line here is neither written nor read and has its A{} value after
    // loading.
    return {"AudioSource",
            A{},
            {
                Field<&A::clip>("clip"),
                Field<&A::bus>("bus"),
                Field<&A::attenuation>("attenuation"),
                Field<&A::volume>("volume"),
                Field<&A::pitch>("pitch"),
                Field<&A::minDistance>("minDistance"),
                Field<&A::maxDistance>("maxDistance"),
                Field<&A::looping>("looping"),
                Field<&A::spatialized>("spatialized"),
                Field<&A::playOnAdd>("playOnAdd"),
            }};
}

ComponentDescription<core::ParticleEmitter> EmitterDescription() {
    using P = core::ParticleEmitter;
    // Each bound is a field of its own: a section with only velocityMin keeps the velocityMax of
    // P{}.
    return {"ParticleEmitter",
            P{},
            {
                Field<&P::spawnRate>("spawnRate"),
                Field<&P::lifetime>("lifetime"),
                Field<&P::velocityMin>("velocityMin"),
                Field<&P::velocityMax>("velocityMax"),
                Field<&P::sizeStart>("sizeStart"),
                Field<&P::sizeEnd>("sizeEnd"),
                Field<&P::colorStart>("colorStart"),
                Field<&P::colorEnd>("colorEnd"),
                Field<&P::gravity>("gravity"),
                Field<&P::drag>("drag"),
                Field<&P::maxParticles>("maxParticles"),
                Field<&P::active>("active"),
            }};
}

ComponentDescription<core::AreaLight> AreaLightDescription() {
    using L = core::AreaLight;
    // castShadows follows L{} when missing; the initial record is not adjusted as it is for the
    // directional light.
    return {"AreaLight",
            L{},
            {
                Field<&L::shape>("shape"),
                Field<&L::color>("color"),
                Field<&L::intensity>("intensity"),
                Field<&L::width>("width"),
                Field<&L::height>("height"),
                Field<&L::radius>("radius"),
                Field<&L::range>("range"),
                Field<&L::falloffExponent>("falloffExponent"),
                Field<&L::castShadows>("castShadows"),
                Field<&L::twoSided>("twoSided"),
            }};
}

ComponentDescription<core::ReflectionProbe> ProbeDescription() {
    using P = core::ReflectionProbe;
    return {"ReflectionProbe",
            P{},
            {
                Field<&P::enabled>("enabled"),
                Field<&P::influenceRadius>("influenceRadius"),
            }};
}

/// Every component of an entity object, in the order a file is read: the
/// first fault stops every later entry, so this order decides which fault a
/// broken object reports. Written files are key-sorted whatever the order.
const auto& SceneComponents() {
    // Built on the first call and shared by later ones. The entries differ in type, hence a tuple
    // rather than an array. Value entries store one member directly under the key, as with "Name";
    // the others are sections with fields. An entry here makes a component both written and read.
    static const auto components = std::make_tuple(
        Value<&core::Name::name>("Name"), TransformDescription(), MaterialDescription(), MeshDescription(),
        DirectionalLightDescription(), PointLightDescription(), SpotLightDescription(), StormDescription(),
        RigidBodyDescription(), ScriptDescription(), VisualScriptDescription(), PickupDescription(), DoorDescription(),
        InteractableDescription(), CharacterDescription(), Value<&core::Replicated::netId>("Replicated"),
        Value<&core::PrefabInstance::path>("prefab"), Value<&core::Layer::layer, true>("layer"),
        Value<&core::MeshAsset::path>("MeshAsset"), CameraDescription(), AudioSourceDescription(),
        EmitterDescription(), AreaLightDescription(), ProbeDescription());
    return components;
}

template <typename Visit>
void ForEachSceneComponent(Visit&& visit) {
    // The comma fold visits the entries from left to right, which keeps the reading order. The
    // visitor must accept both kinds of description.
    std::apply([&](const auto&... component) { (visit(component), ...); }, SceneComponents());
}

// --- Writing ------------------------------------------------------------------

template <typename T>
const T* Find(World& world, EntityID entity) {
    // Null stands for an absent component, and the Write overloads then leave its key out.
    return world.HasComponent<T>(entity) ? world.GetComponent<T>(entity) : nullptr;
}

template <typename T>
void Write(World& world, EntityID entity, const ComponentDescription<T>& description, json& object) {
    if (const T* component = Find<T>(world, entity)) {
        object[description.key] = detail::WriteFields(description, *component);
    }
}

// Overload for single values: the description gets the entity object itself, not a section of its
// own, and puts the value in under its key.
template <typename T>
void Write(World& world, EntityID entity, const ValueDescription<T>& description, json& object) {
    if (const T* component = Find<T>(world, entity)) {
        description.write(*component, description.key, object);
    }
}

// --- Reading ------------------------------------------------------------------

// Builds one record at a time; the first fault stops every later step.
class EntityBuilder {
public:
    // Keeps references to the world and the JSON object, so both must outlive the builder; the
    // entity must already exist, since Read adds components to it.
    EntityBuilder(World& world, EntityID entity, const json& object)
        : m_world(world), m_entity(entity), m_object(object) {}

    // An empty message means no fault, so Fail has to be called with text.
    [[nodiscard]] bool Ok() const { return m_error.empty(); }
    [[nodiscard]] const std::string& Error() const { return m_error; }
    void Fail(std::string message) {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
    }

    /// A section present in the object: its fields on a record that starts as
    /// the description's initial one, then the record joins the entity.
    template <typename T>
    void Read(const ComponentDescription<T>& description) {
        // Null both for a missing key and after an earlier fault; either way nothing is added.
        const json* value = Value(description.key);
        if (value == nullptr) {
            return;
        }
        detail::JsonFieldReader reader(*value, description.key);
        T record = description.initial;
        if (reader.Ok()) {
            detail::ReadFields(description, reader, record);
        }
        // One check covers the section and its fields. The record is still local here, so a faulty
        // one never reaches the entity.
        if (!reader.Ok()) {
            Fail(reader.Error());
            return;
        }
        m_world.AddComponent(m_entity, record);
        // Runs after AddComponent, so the hook finds the record on the entity; RigidBody uses it
        // to add its PhysicsBodyTag.
        if (description.added != nullptr) {
            description.added(m_world, m_entity);
        }
    }

    template <typename T>
    void Read(const ValueDescription<T>& description) {
        const json* value = Value(description.key);
        if (value == nullptr) {
            return;
        }
        T record{};
        std::string error;
        // There are three outcomes: true adds the component, false with a message rejects the
        // whole entity, and false without a message skips this component and lets reading go on.
        if (description.read(*value, description.key, record, error)) {
            m_world.AddComponent(m_entity, record);
        } else if (!error.empty()) {
            Fail(std::move(error));
        }
    }

private:
    /// The key's value when present and nothing failed yet.
    [[nodiscard]] const json* Value(const char* key) const {
        if (!Ok()) {
            return nullptr;
        }
        const auto it = m_object.find(key);
        // Points into the caller's object, so nothing is copied; it stays valid as long as that
        // object is unchanged.
        return it == m_object.end() ? nullptr : &*it;
    }

    World& m_world;
    EntityID m_entity;
    const json& m_object;
    std::string m_error;
};

}  // namespace

json SerializeEntity(World& world, EntityID entity) {
    // Checked only where asserts are compiled in. The Transform is needed because
    // DeserializeEntity refuses an object without one, so such an entity could be saved but not
    // loaded.
    assert(world.IsAlive(entity) && world.HasComponent<Transform>(entity));
    json object = json::object();
    // Just the index is stored, not the generation. The parent key below uses the same numbers, so
    // a parent of 7 names the object whose id is 7.
    object["id"] = detail::WriteValue(entity.index);
    ForEachSceneComponent([&](const auto& description) { Write(world, entity, description, object); });
    // A link with generation 0, or to an entity no longer alive, leaves the key out, so a saved
    // object does not point at a destroyed parent.
    if (const auto* parent = Find<core::Parent>(world, entity);
        parent != nullptr && parent->parent.generation != 0 && world.IsAlive(parent->parent)) {
        object["parent"] = detail::WriteValue(parent->parent.index);
    }

    // Registered components come after the built-in ones and write into the same object, so their
    // keys must differ from those above.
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
    // Checked before an entity exists, so there is nothing to undo. This case is reported as
    // NoTransform and logs nothing, unlike a faulty object.
    if (!entityObject.is_object() || !entityObject.contains("Transform")) {
        report(EntityReadResult::NoTransform);
        return kNullEntity;
    }

    // The handle is new; the stored id and parent are not applied by the descriptions.
    const EntityID entity = world.CreateEntity();
    EntityBuilder builder(world, entity, entityObject);
    ForEachSceneComponent([&](const auto& description) { builder.Read(description); });

    for (const SceneComponentSerializer& serializer : SceneComponentRegistry()) {
        // Covers a fault from the built-in sections as well as one from the previous registered
        // reader; the remaining readers are then not called.
        if (!builder.Ok()) {
            break;
        }
        if (!serializer.readComponent) {
            continue;
        }
        // The reader is called whether or not the object holds its jsonKey, so it must accept a
        // missing key itself. A JSON exception, such as one for a value of the wrong type, becomes
        // a builder fault with the key in front, and the entity is rejected below like one with a
        // faulty built-in section.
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
