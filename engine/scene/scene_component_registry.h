#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}

namespace kavo::scene {

/// How a component type outside the built-in set joins the entity object. The
/// entity writer and reader use `hasComponent`, `writeComponent` and
/// `readComponent`; the other fields describe the entry for tools.
struct SceneComponentSerializer {
    std::string typeName;  // C++ type name, for tools and logs
    std::string jsonKey;   // key of the component's section in the entity object
    /// True when the entity holds the component.
    std::function<bool(core::World&, const EntityID&)> hasComponent;
    /// Adds the component with its default value.
    std::function<void(core::World&, const EntityID&)> addDefault;
    /// Removes the component.
    std::function<void(core::World&, const EntityID&)> removeComponent;
    /// Copies the component from the first entity to the second.
    std::function<void(core::World&, const EntityID&, const EntityID&)> copyComponent;
    /// Adds the component's keys to the entity object.
    std::function<void(core::World&, const EntityID&, nlohmann::json& entityObject)> writeComponent;
    /// Reads the component from the entity object (called for every entity
    /// read; it decides itself whether its key is present). A JSON exception
    /// it throws rejects the entity.
    std::function<void(core::World&, const EntityID&, const nlohmann::json& entityObject)> readComponent;
};

/// The process-wide list of extra serialisers, empty until something adds an
/// entry; iterated in list order. Created on first use; main thread only.
[[nodiscard]] std::vector<SceneComponentSerializer>& SceneComponentRegistry();

}  // namespace kavo::scene
