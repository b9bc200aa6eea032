/*
 * Maps setting names to CVar objects owned elsewhere, so that the console, the configuration
 * loader and the command line all reach the same instance. Entries are raw pointers used without a
 * check, which is why null is turned away on registration.
 */
#include "engine/core/console/cvar_registry.h"

#include "engine/core/command_line.h"
#include "engine/core/log.h"

namespace kavo::core {

CVarRegistry& CVarRegistry::Get() {
    static CVarRegistry registry;
    return registry;
}

void CVarRegistry::Register(std::string_view name, CVar* cvar) {
    if (cvar == nullptr) {
        return;
    }
    m_cvars[std::string(name)] = cvar;
}

void CVarRegistry::Unregister(std::string_view name) {
    const auto it = m_cvars.find(std::string(name));
    if (it != m_cvars.end()) {
        m_cvars.erase(it);
    }
}

CVar* CVarRegistry::Find(std::string_view name) const {
    const auto it = m_cvars.find(std::string(name));
    return it == m_cvars.end() ? nullptr : it->second;
}

void CVarRegistry::ApplyCommandLine(const CommandLine& commandLine) {
    // The loop runs over CVars, not options: an option matching no CVar goes unreported, and a
    // CVar registered later misses its option.
    for (const auto& [name, cvar] : m_cvars) {
        const std::optional<std::string> value = commandLine.GetValue(name);
        if (!value) {
            continue;
        }
        if (cvar->SetFromString(*value)) {
            Log(LogLevel::Info, "Config", "CVar '{}' set to '{}' from command line", name, *value);
        } else {
            Log(LogLevel::Warning, "Config", "Failed to parse command line value for CVar '{}'", name);
        }
    }
}

}  // namespace kavo::core
