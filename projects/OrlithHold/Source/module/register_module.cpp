// Part of the KavoEngine executable, not of the game's library: the
// executable registers the one game it carries.
#include <memory>

#include "engine/app/game_module_registry.h"
#include "engine/app/linked_game_modules.h"
#include "engine/core/log.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace kavo::app {

void RegisterLinkedGameModules(GameModuleRegistry& registry) {
    constexpr const char* kName = "OrlithHold";
    registry.Register(kName, [] { return std::make_unique<orlith::OrlithHold>(); });
    core::Log(core::LogLevel::Info, "App", "Game module registered: {}", kName);
}

}  // namespace kavo::app
