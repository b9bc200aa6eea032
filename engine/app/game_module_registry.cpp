/*
 * Keeps named game module factories in one registry, created on the first Get call.
 */
#include "engine/app/game_module_registry.h"

namespace kavo::app {

GameModuleRegistry& GameModuleRegistry::Get() {
    static GameModuleRegistry registry;
    return registry;
}

void GameModuleRegistry::Register(std::string_view name, GameModuleFactory factory) {
    m_factories[std::string(name)] = std::move(factory);
}

const GameModuleFactory* GameModuleRegistry::Find(std::string_view name) const {
    const auto it = m_factories.find(std::string(name));
    // The pointer refers to the stored factory, so registering the name again changes what it
    // calls.
    return it == m_factories.end() ? nullptr : &it->second;
}

}  // namespace kavo::app
