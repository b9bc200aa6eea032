// The script host's saved numbers: kavo.saveNumber and kavo.loadNumber keep
// one JSON file per project under the Saved directory.
#include <atomic>

#include "engine/app/engine.h"
#include "engine/app/scripting/script_values.h"
#include "engine/core/log.h"
#include "engine/scene/project_manager.h"
#include "engine/scripting/script_host.h"

namespace kavo::app {

namespace {

// A project whose name cannot be a folder is named once per process, not on
// every call a script makes.
std::atomic<bool> g_badProjectNameWarned{false};

}  // namespace

std::optional<std::string> Engine::ScriptValuesPath() const {
    const scene::ProjectManager& projects = scene::ProjectManager::Get();
    std::optional<std::string> path = MakeScriptValuesPath(m_savedDir, projects.open, projects.current.name);
    if (!path && !g_badProjectNameWarned.exchange(true)) {
        core::Log(core::LogLevel::Warning, "App",
                  "Script values: project name '{}' is not a plain folder name; kavo.saveNumber and "
                  "kavo.loadNumber keep nothing",
                  projects.current.name);
    }
    return path;
}

void Engine::FillScriptValueSlots(scripting::ScriptHost& host) {
    host.saveNumber = [this](const std::string& key, double value) -> std::string {
        const std::optional<std::string> path = ScriptValuesPath();
        if (!path) {
            return "the project's name cannot be a folder, so there is no values file";
        }
        std::string why;
        return SaveScriptNumber(*path, key, value, &why) == SaveNumberResult::Saved ? std::string() : why;
    };
    host.loadNumber = [this](const std::string& key, double& value, std::string& error) {
        const std::optional<std::string> path = ScriptValuesPath();
        const std::optional<double> stored = path ? LoadScriptNumber(*path, key, &error) : std::nullopt;
        if (stored) {
            value = *stored;
        }
        return stored.has_value();
    };
}

}  // namespace kavo::app
