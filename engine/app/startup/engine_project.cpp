// Opening projects and applying their settings to the running engine.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/app/engine.h"
#include "engine/app/game_context.h"
#include "engine/app/game_module_registry.h"
#include "engine/app/world/scene_replacement.h"
#include "engine/app/world/weather_system.h"
#include "engine/core/command_line.h"
#include "engine/editor/visual_script_runtime.h"
#include "engine/core/console/console_system.h"
#include "engine/core/input/input_binding.h"
#include "engine/core/input/input_map.h"
#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/core/files/content_path.h"
#include "engine/core/files/vfs.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/physics/physics_world.h"
#include "engine/scene/default_input_actions.h"
#include "engine/scene/project_manager.h"
#include "engine/scene/project_reader.h"
#include "engine/scene/scene_file.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

// Makes a project the running one: read the descriptor, publish it, point the VFS at its folder,
// swap the game module, then apply the settings. False means the file could not be read or its
// module could not be created or initialized. In the module cases the project is already current
// and the previous module already gone. A start-up scene that fails to load does not make this
// false.
bool Engine::OpenProject(const std::string& path) {
    scene::ProjectManager& projects = scene::ProjectManager::Get();
    scene::ProjectDescriptor project;
    if (!scene::ReadProjectFile(projects, path, project)) {
        Log(LogLevel::Error, "Editor", "Failed to read project file: {}", path);
        Log(LogLevel::Error, "App", "OpenProject: could not read {}", path);
        return false;
    }
    // Nothing was changed before this point, so an unreadable file leaves the earlier project and
    // its module in place.
    projects.current = project;
    projects.open = true;
    // Must come before the module and the scene are loaded, since both may read content relative
    // to the project folder.
    UseProjectFolder(path);
    // Read, update and write: the list stored by earlier runs is kept.
    if (scene::ProjectManager::RecentProjectsFilePath().empty()) {
        Log(LogLevel::Warning, "App", "No user data folder (HOME and XDG_DATA_HOME unset); recent projects not saved");
    }
    (void)projects.LoadRecentProjects();
    projects.PushRecentProject(path);
    (void)projects.SaveRecentProjects();
    Log(LogLevel::Info, "Editor", "Project '{}' opened from {}", project.name, project.directory);

    // The previous module is always gone before the next one is created.
    if (m_gameModule) {
        // Moved into a local first, so m_gameModule is already null while Shutdown() runs; the
        // module is destroyed at the end of this block.
        std::unique_ptr<IGameModule> previous = std::move(m_gameModule);
        previous->Shutdown();
    }

    const std::string& moduleName = project.settings.gameModule;
    if (moduleName.empty()) {
        Log(LogLevel::Info, "App", "Project '{}' opened (no gameModule set).", project.name);
        // A failed scene is kept in a flag instead of the return value; OpenStartupProject reads
        // it to decide whether a packaged game may go on.
        m_startupSceneFailed = !ApplyProjectSettings(project, false);
        return true;
    }

    // Find may give null and the factory itself may be empty. Both end as a null module and take
    // the error path below.
    const GameModuleFactory* factory = GameModuleRegistry::Get().Find(moduleName);
    std::unique_ptr<IGameModule> module = (factory != nullptr && *factory) ? (*factory)() : nullptr;
    if (!module) {
        Log(LogLevel::Error, "App", "Project '{}' requests unknown gameModule '{}'", project.name, moduleName);
        return false;
    }

    // The module is stored in m_gameModule only after it initialized. One that fails is destroyed
    // on return and never gets a Shutdown() call from the engine.
    if (!module->Initialize(MakeGameContext())) {
        Log(LogLevel::Error, "App", "Game module '{}' Initialize() failed", moduleName);
        return false;
    }
    m_gameModule = std::move(module);
    Log(LogLevel::Info, "App", "Project '{}' opened; game module '{}' loaded", project.name, moduleName);
    // With a module the settings step opens no scene and returns true, so the flag is cleared
    // here; bringing up a scene is left to the module.
    m_startupSceneFailed = !ApplyProjectSettings(project, true);
    return true;
}

void Engine::UseProjectFolder(const std::string& path) {
    // A project opened from a loose file reads its content from its own
    // folder, so `--project=/abs/path/Game.kavoproj` opens the same from any
    // working folder. One served from a mounted pak keeps the pak's names.
    core::VFS& vfs = core::VFS::Get();
    const std::string key = core::NormalizeVfsPath(path);
    // Asked with the normalized name, because that is the form the pak lookup is given. A hit
    // keeps `folder` empty even if a loose file of the same name exists.
    const bool inPak = std::any_of(vfs.MountedPaks().begin(), vfs.MountedPaks().end(),
                                   [&key](const core::VFS::PakMount& mount) { return mount.reader.Contains(key); });
    std::string folder;
    if (!inPak && pal::IsRegularFile(path)) {
        std::error_code ec;
        // Run from /home/u, "games/../demo/Game.kavoproj" becomes /home/u/demo/Game.kavoproj after
        // normalizing, and its parent /home/u/demo is the project folder. The error code overload
        // keeps a failure from throwing; the folder then stays empty.
        const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
        if (!ec) {
            folder = absolute.lexically_normal().parent_path().string();
        }
    }
    // Set even when empty, so the folder of a previously opened project does not linger.
    vfs.SetProjectDirectory(folder);
    if (!folder.empty()) {
        Log(LogLevel::Info, "App", "Project content is read from '{}'", folder);
    }
}

// The pointers are borrowed: the engine keeps ownership, and Engine::Shutdown shuts the module
// down before it resets these subsystems.
GameContext Engine::MakeGameContext() {
    // Every field in the record's order; a subsystem this engine runs
    // without stays null.
    GameContext context;
    context.world = m_world.get();
    context.renderer = m_renderer.get();
    context.physics = m_physics.get();
    context.particles = m_particles.get();
    context.particleForces = m_particleForces.get();
    context.vfx = m_vfx.get();
    context.cloth = m_cloth.get();
    context.rope = m_rope.get();
    context.decals = m_decals.get();
    context.weather = m_weather.get();
    context.audio = m_audio.get();
    context.audioGraph = m_audioGraph.get();
    context.audioMixer = m_audioMixer.get();
    context.visualScripts = m_visualScripts.get();
    context.lua = m_lua.get();
    context.screens = m_screens.get();
    context.cameras = m_cameras.get();
    context.engine = this;
    context.network = m_network.get();
    context.replication = m_replication.get();
    context.rpc = m_rpc.get();
    context.savedDir = m_savedDir;
    context.mobileTier = m_mobileTier;
    // Captures the engine itself, so the callback must not be called after the engine is gone.
    context.requestQuit = [this](int exitCode) { RequestExit(exitCode); };
    return context;
}

// Returns false only when a scene was to be opened and LoadScene failed; having no scene to open
// counts as success.
bool Engine::ApplyProjectSettings(const scene::ProjectDescriptor& project, bool hasGameModule) {
    const scene::ProjectSettings& settings = project.settings;
    core::ConsoleSystem& console = core::ConsoleSystem::Get();

    ApplyProjectPhysics(settings);

    // Renderer settings go through the console like typed commands; without a
    // renderer the commands are unknown and the replies are ignored.
    switch (settings.aaMethod) {
        // 1 selects FXAA, 2 TAA and 3 neither. Any other value sends no command and keeps what is
        // set. At start-up this runs after the mobile tier's commands, so the project's choice is
        // the later one.
        case 1:
            (void)console.Execute("r.taa 0");
            (void)console.Execute("r.fxaa 1");
            break;
        case 2:
            (void)console.Execute("r.taa 1");
            (void)console.Execute("r.fxaa 0");
            break;
        case 3:
            (void)console.Execute("r.taa 0");
            (void)console.Execute("r.fxaa 0");
            break;
        default:
            break;
    }
    switch (settings.shadowQuality) {
        // Quality 0, 1 and 2 ask for 1, 2 and 4 cascades; other values leave the count alone.
        case 0:
            (void)console.Execute("r.shadow.cascades 1");
            break;
        case 1:
            (void)console.Execute("r.shadow.cascades 2");
            break;
        case 2:
            (void)console.Execute("r.shadow.cascades 4");
            break;
        default:
            break;
    }

    ApplyProjectInput(project, hasGameModule);

    if (!hasGameModule && m_world) {
        // The user's own --scene is opened as given; a scene the project (or
        // the pak holding it) names must stay inside the content root.
        std::string scenePath = core::CommandLine::Get().GetValue("scene").value_or("");
        // An empty --scene= reads like an absent one, so the project's startupScene is used and
        // the path source changes with it.
        core::VfsPathSource source = core::VfsPathSource::User;
        if (scenePath.empty()) {
            scenePath = settings.startupScene;
            source = core::VfsPathSource::Content;
        }
        if (scenePath.empty()) {
            Log(LogLevel::Warning, "App", "Project '{}' has no game module and no startupScene; nothing to run",
                project.name);
        } else {
            return LoadScene(scenePath, source);
        }
    }
    return true;
}

// Replaces the map of the previously opened project with one built from this project's bindings.
void Engine::ApplyProjectInput(const scene::ProjectDescriptor& project, bool hasGameModule) {
    core::InputSystem& input = core::InputSystem::Get();
    // Maps are removed by name and each one built here is called "Project", so the old one has to
    // go before the new one is pushed.
    if (m_projectInputMap) {
        input.RemoveMap(m_projectInputMap->name);
        m_projectInputMap.reset();
    }
    std::vector<scene::ProjectInputBinding> bindings = project.settings.inputBindings;
    // The default actions are for projects without a module. A module project with no bindings
    // gets no project map at all.
    if (bindings.empty() && !hasGameModule) {
        bindings = scene::MakeDefaultInputActions();
    }
    if (bindings.empty()) {
        return;
    }

    auto map = std::make_shared<core::InputMap>("Project", true);
    for (const scene::ProjectInputBinding& entry : bindings) {
        // One entry carries one source. Entries that share a name are merged below: two "Jump"
        // entries with different sources give one action with two bindings. An unknown source
        // drops just its own entry.
        const std::optional<core::InputBinding> binding = core::ParseInputBinding(entry.source, entry.scale);
        if (!binding) {
            Log(LogLevel::Warning, "App", "Project input '{}': unknown source '{}'", entry.name, entry.source);
            continue;
        }
        if (entry.axis) {
            auto it = std::find_if(map->axes.begin(), map->axes.end(),
                                   [&](const core::InputAxis& a) { return a.name == entry.name; });
            if (it == map->axes.end()) {
                map->axes.push_back(core::InputAxis{entry.name, {}, 0.1f, 0.9f});
                // push_back may move the vector's elements and invalidate `it`, so it is taken
                // again from the end.
                it = std::prev(map->axes.end());
            }
            // Eight characters is the length of "padaxis:"; substr simply gives less for a shorter
            // source. Lower-casing lets "PadAxis:" match too.
            std::string prefix = entry.source.substr(0, 8);
            std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Only a warning: the binding is still added to the axis below.
            if (binding->source == core::InputSource::Gamepad && prefix != "padaxis:") {
                Log(LogLevel::Warning, "App", "Project axis '{}': '{}' is a pad button, not an axis", entry.name,
                    entry.source);
            }
            it->bindings.push_back(*binding);
        } else {
            auto it = std::find_if(map->actions.begin(), map->actions.end(),
                                   [&](const core::InputAction& a) { return a.name == entry.name; });
            if (it == map->actions.end()) {
                map->actions.push_back(core::InputAction{entry.name, {}});
                it = std::prev(map->actions.end());
            }
            it->bindings.push_back(*binding);
        }
    }
    input.PushMap(map);
    // Kept so that the next project, or Engine::Shutdown, can take the map off the input stack
    // again.
    m_projectInputMap = map;
    Log(LogLevel::Info, "App", "Project input: {} actions, {} axes", map->actions.size(), map->axes.size());
}

// Needs a world, and returns false without one. `source` tells the loader whether the path came
// from the user or from project content.
bool Engine::LoadScene(const std::string& path, core::VfsPathSource source) {
    if (!m_world) {
        return false;
    }
    // The scene replaces the entities that have a Transform. They are removed
    // only after the new file loaded: a missing or corrupt file leaves the
    // world as it was (the loader takes back what it added before failing).
    std::vector<EntityID> previous;
    // Only the ids are collected here; entities without a Transform are not listed and so are not
    // handed over for removal.
    m_world->ForEach<Transform>([&](EntityID id, Transform&) { previous.push_back(id); });

    if (LoadSceneReplacing(*m_world, path, previous, source)) {
        Log(LogLevel::Info, "App", "Scene '{}' loaded", path);
        return true;
    }
    Log(LogLevel::Error, "App", "Scene '{}' failed to load", path);
    return false;
}

}  // namespace kavo::app
