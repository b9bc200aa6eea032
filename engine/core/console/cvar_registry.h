#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/console/cvar.h"

namespace kavo::core {

class CommandLine;

/// The process-wide map from CVar name (exact, case-sensitive; dots allowed)
/// to a non-owning CVar pointer. Main thread only; no lock.
class CVarRegistry {
public:
    using Map = std::unordered_map<std::string, CVar*>;

    /// The registry, created on first use and destroyed at process exit.
    static CVarRegistry& Get();

    /// Registers the CVar under the name; a later registration under the same
    /// name replaces the earlier pointer. A null CVar is ignored. The caller
    /// keeps ownership and must unregister before the CVar dies.
    void Register(std::string_view name, CVar* cvar);

    /// Removes the entry of that name; nothing when absent.
    void Unregister(std::string_view name);

    /// The CVar registered under exactly that name, or null.
    [[nodiscard]] CVar* Find(std::string_view name) const;

    /// Every entry, in the map's own order (the console listing uses it).
    [[nodiscard]] const Map& GetAll() const { return m_cvars; }

    /// For every registered CVar, the command-line option of the same name (a
    /// value after "=") sets it; logs one line per option found.
    void ApplyCommandLine(const CommandLine& commandLine);

private:
    Map m_cvars;
};

}  // namespace kavo::core
