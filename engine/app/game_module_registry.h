#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/app/game_module.h"

namespace kavo::app {

/// Makes a new, owned instance of a game module.
using GameModuleFactory = std::function<std::unique_ptr<IGameModule>()>;

/// Process-wide map from a module name (exact, case-sensitive) to its factory.
class GameModuleRegistry {
public:
    static GameModuleRegistry& Get();

    /// Inserts or replaces the factory under the name.
    void Register(std::string_view name, GameModuleFactory factory);

    /// The factory under exactly this name, or null.
    [[nodiscard]] const GameModuleFactory* Find(std::string_view name) const;

    [[nodiscard]] std::size_t Size() const { return m_factories.size(); }

private:
    std::unordered_map<std::string, GameModuleFactory> m_factories;
};

}  // namespace kavo::app
