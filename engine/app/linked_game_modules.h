#pragma once

namespace kavo::app {

class GameModuleRegistry;

/// Registers every game module linked into this executable. The engine
/// knows no game: the definition comes with the executable's assembly (the
/// game's own sources), so nothing under engine/ depends on a project.
void RegisterLinkedGameModules(GameModuleRegistry& registry);

}  // namespace kavo::app
