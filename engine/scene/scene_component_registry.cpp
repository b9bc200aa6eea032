/*
 * Holds one function-local static list and hands out a mutable reference to it.
 */
#include "engine/scene/scene_component_registry.h"

#include <nlohmann/json.hpp>

namespace kavo::scene {

std::vector<SceneComponentSerializer>& SceneComponentRegistry() {
    static std::vector<SceneComponentSerializer> registry;
    return registry;
}

}  // namespace kavo::scene
