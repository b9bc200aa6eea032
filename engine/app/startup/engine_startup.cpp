// Engine start-up: one short step per subsystem, in the order the engine
// depends on them, each with its log line.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/app/build_info.h"
#include "engine/app/engine.h"
#include "engine/app/frame/input_feeder.h"
#include "engine/app/startup/install_id.h"
#include "engine/app/startup/numeric_option.h"
#include "engine/app/startup/saved_directory.h"
#include "engine/app/world/scene_replacement.h"
#include "engine/app/startup/shutdown_signal.h"
#include "engine/app/startup/startup_pak_check.h"
#include "engine/app/frame/touch_input_processor.h"
#include "engine/app/world/weather_system.h"
#include "engine/core/command_line.h"
#include "engine/core/console/console_system.h"
#include "engine/core/data/data_table_registry.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/engine_version.h"
#include "engine/core/memory/frame_allocator.h"
#include "engine/core/console/ini_file.h"
#include "engine/core/input/input_system.h"
#include "engine/core/jobs/job_system.h"
#include "engine/core/memory/linear_allocator.h"
#include "engine/core/data/localization.h"
#include "engine/core/log.h"
#include "engine/tools/production_cookers.h"
#include "engine/core/files/pak_reader.h"
#include "engine/core/platform/platform_path.h"
#include "engine/core/platform/platform_thread.h"
#include "engine/core/platform/platform_time.h"
#include "engine/core/platform/usable_cpus.h"
#include "engine/core/data/string_table.h"
#include "engine/core/ecs/transform_system.h"
#include "engine/core/files/vfs.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/renderer.h"
#include "engine/scene/save_system.h"
#include "engine/scene/scene_file.h"
#include "engine/online/services/identity_service.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;
namespace fs = std::filesystem;

namespace {

// The first entry of an openable pak that names a project file.
std::string FindProjectEntry(const std::string& pakPath) {
    // Uses a reader of its own, so looking into a pak does not mount it. An unreadable pak and one
    // without a project file both give an empty string.
    core::PakReader reader;
    if (!reader.Open(pakPath)) {
        return {};
    }
    for (const std::string& entry : reader.ListEntries()) {
        // ".kavoproj" is nine characters long. The comparison is case-sensitive, and the first
        // match in the pak's listing order wins.
        if (entry.size() >= 9 && entry.ends_with(".kavoproj")) {
            return entry;
        }
    }
    return {};
}

}  // namespace

// The first steps feed each other: the modes decide the saved directory, the directory holds the
// logs, and the subsystems log. Failures before the logger exists just return; a later one runs
// the full Shutdown().
bool Engine::Initialize(int argc, char** argv) {
    if (!ReadModes(argc, argv)) {
        return false;
    }
    // Caught from the start: a signal during start-up is served by the
    // loop's first shutdown check instead of killing a half-built engine.
    InstallShutdownSignalHandlers();
    // Needs m_headless from ReadModes, and must precede StartLogging, which builds its folder from
    // m_savedDir.
    SettleSavedDirectory();
    if (!StartLogging()) {
        return false;  // nothing has started yet that would need stopping
    }
    if (!StartSubsystems()) {
        // Whatever had started goes down again through the ordinary
        // teardown, in its order, while the logger still exists: left to the
        // process exit, the job workers would still run and the subsystems
        // would log into a logger destroyed before them.
        Shutdown();
        return false;
    }
    return true;
}

// Runs each start step in dependency order. The window, the network, the health phase, the
// start-up pak and the start-up project can end start-up with false; the other steps return
// nothing, and cope with their own failures or go without.
bool Engine::StartSubsystems() {
    // Comes first because a found pak sets m_game, which StartWindow reads for the title and the
    // fullscreen mode.
    ScanForAutoLaunchPak();
    LogBanner();
    StartFrameAllocator();
    StartConfiguration();
    tools::RegisterProductionCookers();
    StartConsole();
    StartJobSystem();
    if (!StartWindow()) {
        return false;
    }
    // The world has to exist before StartPhysics, which registers its systems in it.
    StartWorld();
    StartPhysics();
    StartDestruction();
    StartOnline();
    StartLocalization();
    StartDataTables();
    StartCrashReporter();
    StartTelemetry();
    StartInstallId();
    StartExperiments();
    StartSaveSystem();
    StartDlc();
    StartSequencePlayer();
    if (!StartNetwork() || !StartHealthPhase()) {
        return false;
    }
    // Follows StartWindow, whose window and pixel size it uses, and precedes the project, whose
    // anti-aliasing and shadow settings are sent as console commands.
    StartRenderer();
    StartUIFont();
    StartGui();
    StartScreens();
    StartGameplaySystems();  // engine_gameplay_systems.cpp
    StartWeather();
    StartCameras();
    StartDecalsAndForces();
    StartClothAndRope();
    StartAudioMixer();
    StartWorldStreaming();
    StartAudio();
    StartLua();
    LogRuntimeManagers();
    StartParticles();
    StartVFX();
    StartShaderHotReload();
    FinishBringUp();
    // The pak is mounted before the project is opened, since the project may be read from it. If
    // mounting fails, the project is not tried.
    return MountStartupPak() && OpenStartupProject();
}

// Parses the command line into the process-wide CommandLine that the later steps query, so it has
// to be the first call of Initialize.
bool Engine::ReadModes(int argc, char** argv) {
    core::CommandLine& cl = core::CommandLine::Get();
    cl.Parse(argc, argv);
    if (const auto config = cl.GetValue("render-test")) {
        m_renderTest = true;
        m_renderTestConfig = *config;
    }
    m_game = cl.HasFlag("game");
    m_server = cl.HasFlag("server");
    // A server is always headless, so code that only cares about having no window can test
    // m_headless alone.
    m_headless = m_server || cl.HasFlag("headless");
    m_touchInput = std::make_unique<TouchInputProcessor>(cl.HasFlag("touch-controls"));
    if (m_headless && m_renderTest) {
        // No logger exists yet: the refusal goes to standard error.
        std::fputs("--render-test requires a GPU and cannot combine with --headless/--server\n", stderr);
        return false;
    }
    return true;
}

void Engine::SettleSavedDirectory() {
    // Runs before ScanForAutoLaunchPak, so the second argument reflects an explicit --pak and not
    // a pak found next to the executable.
    m_savedDir = ResolveSavedDirectory(m_headless, core::CommandLine::Get().GetValue("pak").has_value());
}

bool Engine::StartLogging() {
    const std::string folder = m_savedDir + "/Logs";
    std::string reason;
    if (core::InitLogging(folder, &reason)) {
        return true;
    }
    // No logger to say it with: the one line goes to standard error, so a
    // Saved folder that cannot be written never ends the engine silently.
    std::fprintf(stderr, "KavoEngine: cannot log to '%s': %s\n", folder.c_str(), reason.c_str());
    return false;
}

// Looks beside the executable for a packaged game, but only when no option already says what to
// run. On a hit it fills m_autoLaunchPak and m_autoLaunchProject, which later steps use where
// --pak and --project are absent.
void Engine::ScanForAutoLaunchPak() {
    const core::CommandLine& cl = core::CommandLine::Get();
    if (m_game || m_renderTest || cl.GetValue("project") || cl.GetValue("pak")) {
        return;
    }
    std::error_code ec;
    // Both the constructor and increment() report through `ec` instead of throwing, so a folder
    // that cannot be read just ends the scan with nothing found.
    for (fs::directory_iterator it(pal::GetExecutableDir(), ec), end; !ec && it != end; it.increment(ec)) {
        // Each pak is opened and listed, which can take a while, so a shutdown signal is honoured
        // between entries.
        if (IsShutdownSignalled()) {
            return;
        }
        if (it->path().extension() != ".pak") {
            continue;
        }
        const std::string pak = it->path().string();
        // Directory order is unspecified: with two packaged games in the folder, whichever is
        // visited first is launched. A pak without a project file is passed over.
        const std::string project = FindProjectEntry(pak);
        if (!project.empty()) {
            m_autoLaunchPak = pak;
            m_autoLaunchProject = project;
            m_game = true;
            Log(LogLevel::Info, "App", "Auto-launch: packaged game '{}' (project '{}')", pak, project);
            return;
        }
    }
}

void Engine::LogBanner() {
    const std::string rule(60, '=');
    Log(LogLevel::Info, "App", "{}", rule);
    Log(LogLevel::Info, "App", "  KavoEngine v{}", core::GetEngineVersionString());
    Log(LogLevel::Info, "App", "  Build: {}", kBuildConfig);
    Log(LogLevel::Info, "App", "  Platform: {}", kPlatformName);
    // The standard lets this be 0 when the count is unknown. It is for information only;
    // StartJobSystem works from pal::UsableCpuCount().
    Log(LogLevel::Info, "App", "  CPU Cores: {}", std::thread::hardware_concurrency());
    Log(LogLevel::Info, "App", "{}", rule);
}

void Engine::StartFrameAllocator() {
    // Failure is not fatal. Users of the allocator have to test FrameAllocator::Get(), as the
    // console's memory service does.
    if (core::FrameAllocator::Init(core::FrameAllocator::kDefaultCapacity)) {
        Log(LogLevel::Info, "Core", "Frame allocator initialized (16 MB)");
    } else {
        Log(LogLevel::Warning, "Core", "Frame allocator could not reserve 16 MB; running without one");
    }
}

void Engine::StartConfiguration() {
    // Command-line CVar overrides are applied after the INI file, so they win.
    core::LoadEngineConfig(pal::GetExecutableDir(), core::CommandLine::Get());
    Log(LogLevel::Info, "Core", "Event system ready");
}

void Engine::StartConsole() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    core::ConsoleBuiltinServices services;
    // Looks the allocator up on each call and keeps no pointer, so it reports nothing when there
    // is none, for example after Shutdown has released it.
    services.frameMemory = []() -> std::optional<core::FrameMemoryUsage> {
        const auto& allocator = core::FrameAllocator::Get();
        if (!allocator) {
            return std::nullopt;
        }
        return core::FrameMemoryUsage{allocator->GetUsed(), allocator->GetCapacity()};
    };
    console.RegisterBuiltinCommands(std::move(services));
    // The engine's families in their registration order; the entity
    // commands' `stat.fps` and `stat.physics` replace the built-ins.
    RegisterEntityCommands();
    // Registration order matters where two families use the same name, so a new family belongs at
    // the place where its commands should win or lose.
    RegisterAppCommands();
    RegisterTestCasterCommands();
    RegisterDestructionCommands();
    RegisterOnlineCommand();
    RegisterLocalizationCommand();
    RegisterDataTableCommand();
    RegisterTelemetryCommand();
    RegisterExperimentCommand();
    RegisterSaveCommands();
    RegisterDlcCommands();
    RegisterSequenceCommands();
    RegisterSaveScreenCommand();
    RegisterTestCasterMaterialCommands();
    Log(LogLevel::Info, "Core", "Console commands registered ({} total)", console.GetCommandCount());
}

// Picks the worker count from the mode and lets a valid --workers replace it. The log line prints
// the count the job system reports, not the one asked for.
void Engine::StartJobSystem() {
    const std::uint32_t usable = pal::UsableCpuCount();
    // A dedicated server takes at most four workers: a default of 7 becomes 4, a default of 2
    // stays 2. Other modes pass 0 to Start unless --workers is given.
    std::uint32_t workers = m_server ? std::min(4u, core::JobSystem::DefaultWorkerCount(usable)) : 0u;
    if (const auto text = core::CommandLine::Get().GetValue("workers")) {
        // An explicit 0 lies outside the range, so --workers=0 gets the warning and the mode's own
        // count, as --workers=65 does.
        if (const auto value = ParseDecimalOption(*text, 1, 64)) {
            workers = static_cast<std::uint32_t>(*value);
        } else {
            Log(LogLevel::Warning, "App", "--workers={} out of range (1..64); using default", *text);
        }
    }
    core::JobSystem& jobs = core::JobSystem::Get();
    jobs.Start(workers);
    Log(LogLevel::Info, "Jobs", "Job system initialized ({} workers)", jobs.GetWorkerCount());
}

// Creates the window and wires its events to an InputFeeder. Headless mode returns true without
// either, so later code must not expect m_inputFeeder to exist.
bool Engine::StartWindow() {
    if (m_headless) {
        Log(LogLevel::Info, "PAL", "Headless mode{}: no window created, rendering disabled",
            m_server ? " (dedicated server)" : "");
        return true;
    }
    core::WindowDesc desc;
    desc.title = "KavoEngine";
    if (m_game) {
        const std::string project = core::CommandLine::Get().GetValue("project").value_or(m_autoLaunchProject);
        // "Games/Demo.kavoproj" gives the title "Demo". With --game and only a --pak, no project
        // name is known yet, so the stem is empty and the default title stays.
        const std::string stem = fs::path(project).stem().string();
        if (!stem.empty()) {
            desc.title = stem;
        }
    }
    desc.width = 1280;
    desc.height = 720;
    desc.resizable = true;
    // Games open fullscreen, render tests keep the plain 1280x720 window, and everything else
    // starts maximized.
    desc.maximized = !m_game && !m_renderTest;
    desc.fullscreen = m_game;
    if (!m_window.Create(desc)) {
        Log(LogLevel::Error, "PAL", "Failed to create window");
        return false;
    }
    Log(LogLevel::Info, "PAL", "Window created: {}x{}{} (Vulkan: {})", m_window.GetPixelWidth(),
        m_window.GetPixelHeight(), desc.fullscreen ? " fullscreen" : "", m_window.HasVulkan() ? "yes" : "no");
    InputFeederTargets targets;
    targets.input = &core::InputSystem::Get();
    targets.window = &m_window;
    targets.guiText = &m_guiText;
    // The renderer is created after this and may be missing or reset later, so the callback looks
    // at m_renderer at each resize.
    targets.resizeRenderer = [this](std::uint32_t width, std::uint32_t height) {
        if (m_renderer) {
            m_renderer->Resize(width, height);
        }
    };
    m_inputFeeder = std::make_unique<InputFeeder>(std::move(targets));
    // The listener holds a raw pointer to the feeder. Shutdown therefore clears the listener
    // before it resets m_inputFeeder, and that order must stay.
    m_window.SetEventListener([feeder = m_inputFeeder.get()](const SDL_Event& event) { feeder->HandleEvent(event); });
    return true;
}

void Engine::StartWorld() {
    m_world = std::make_unique<core::World>();
    // Registered directly after the world is made, ahead of the systems that StartPhysics and the
    // later steps add.
    core::RegisterTransformSystem(*m_world);
    Log(LogLevel::Info, "ECS", "ECS world initialized");
}

void Engine::StartLocalization() {
    m_stringTable = std::make_unique<core::StringTable>();
    m_stringTable->AddEngineStrings();
    core::Localization& localization = core::Localization::Get();
    // Localization is given a raw pointer while m_stringTable keeps ownership, so the table must
    // be removed there before it is destroyed, as Shutdown does.
    localization.AddTable(m_stringTable.get());
    // An empty --locale= counts as absent and keeps the current locale.
    if (const auto locale = core::CommandLine::Get().GetValue("locale"); locale && !locale->empty()) {
        localization.SetLocale(*locale);
    }
    Log(LogLevel::Info, "App", "Localization live: table '{}' ({} keys), active locale {}", m_stringTable->GetName(),
        m_stringTable->Keys().size(), localization.GetLocale());
}

void Engine::StartDataTables() {
    core::DataTableRegistry& tables = core::DataTableRegistry::Get();
    // Looked up beside the executable, so the working folder has no influence on which tables are
    // found. The built-in weapons table is added after the ones from disk.
    const int fromDisk = tables.LoadDirectory(pal::GetExecutableDir() + "/Data/Tables");
    tables.AddBuiltinWeaponsTable();
    Log(LogLevel::Info, "App", "Data tables live: {} table(s) ({} from disk)", tables.Count(), fromDisk);
}

// Has to run after StartOnline, which gives the provider its chance to exist and sign a user in.
void Engine::StartInstallId() {
    // A signed-in online user is the better id: the same across machines.
    if (online::OnlineProvider* provider = online::GetOnlineProvider()) {
        // A missing provider, a missing identity service and a signed-out user all fall through to
        // the id kept in the saved directory.
        if (online::IdentityService* identity = provider->Identity(); identity != nullptr && identity->IsSignedIn()) {
            m_installId = identity->CurrentUser().uid;
            return;
        }
    }
    m_installId = LoadOrCreateInstallId(m_savedDir);
}

// Gives the process-wide save system its folder and three callbacks: write a world, load one, and
// check that a file is a scene document. The write callback stores its entity count in this
// engine, so saving needs the engine to be alive.
void Engine::StartSaveSystem() {
    scene::SaveSystem& saves = scene::SaveSystem::Get();
    saves.SetSaveDirectory(m_savedDir + "/SaveGames");
    // Loading replaces every live entity, but only once the save has loaded:
    // the system validates the file first, and a load that still fails keeps
    // the world as it was.
    saves.SetBackends([this](core::World& world,
                             const std::string& path) { return scene::SaveScene(world, path, &m_lastSaveEntityCount); },
                      [](core::World& world, const std::string& path) {
                          // Wider than Engine::LoadScene, which lists only entities with a
                          // Transform: a save replaces every live entity, so the slots are walked
                          // directly.
                          std::vector<EntityID> previous;
                          const std::vector<core::EntitySlot>& slots = world.GetSlots();
                          for (std::uint32_t i = 0; i < slots.size(); ++i) {
                              // An id is the slot index plus its current generation. Dead slots
                              // and the null id are skipped, so only ids of live entities are
                              // passed on for removal.
                              const EntityID id{i, slots[i].generation};
                              if (slots[i].alive && !id.IsNull()) {
                                  previous.push_back(id);
                              }
                          }
                          // A save slot's path is the engine's own choice; the
                          // save system has refused a link or a pipe there already.
                          return LoadSceneReplacing(world, path, previous, core::VfsPathSource::User);
                      },
                      &scene::SaveSystem::IsSceneDocument);
    Log(LogLevel::Info, "App", "Save system live: '{}' (JSON backend)", saves.GetSaveDirectory());
}

void Engine::StartDlc() {
    m_dlc = std::make_unique<core::DlcMountManager>(core::VFS::Get().GetDeltaOverlay());
    Log(LogLevel::Info, "App", "DLC mount manager live (VFS delta overlay)");
}

void Engine::StartWeather() {
    m_weather = std::make_unique<WeatherSystem>();
    m_weather->SetDefaultWeather();
    m_weather->hour = 12.0f;
}

// Marks the engine initialized before the pak and the project are handled. If either fails,
// Initialize calls Shutdown, which clears the flag again.
void Engine::FinishBringUp() {
    pal::SetCurrentThreadName("MainThread");
    m_initialized = true;
    Log(LogLevel::Info, "App", "Engine initialization complete");
}

// Mounts the pak from --pak, or else the one the scan found. Having no pak is a success; a pak
// that fails its check or cannot be mounted ends start-up.
bool Engine::MountStartupPak() {
    const std::string pak = core::CommandLine::Get().GetValue("pak").value_or(m_autoLaunchPak);
    if (pak.empty()) {
        return true;
    }
    if (IsShutdownSignalled()) {
        Log(LogLevel::Info, "App", "Shutdown signal during start-up: pak '{}' not mounted", pak);
        // Returns true so that start-up completes and the main loop's shutdown check ends the
        // engine in the ordinary way. m_startupPakMounted stays false.
        return true;
    }
    // A packaged game runs only the content it was packaged with: every byte
    // before the trailer is checked once, before anything is read from it.
    if (!VerifyStartupPak(pak)) {
        return false;
    }
    // Mounted only after the check above passed, so nothing is served through the VFS from a pak
    // that failed it.
    if (!core::VFS::Get().MountPak(pak)) {
        Log(LogLevel::Error, "App", "Failed to mount pak '{}'", pak);
        return false;
    }
    // From here on OpenStartupProject treats a project that cannot be opened as an error instead
    // of a warning.
    m_startupPakMounted = true;
    Log(LogLevel::Info, "App", "Mounted pak '{}'", pak);
    return true;
}

// Chooses the project in the order --project, auto-launch result, first project file in the pak.
// What a failure means depends on whether a pak was mounted: a loose project falls back to an
// empty world, a packaged one ends start-up.
bool Engine::OpenStartupProject() {
    const core::CommandLine& cl = core::CommandLine::Get();
    std::string project = cl.GetValue("project").value_or(m_autoLaunchProject);
    if (project.empty()) {
        const std::string pak = cl.GetValue("pak").value_or(m_autoLaunchPak);
        if (!pak.empty()) {
            // Reached with --pak alone: the pak is opened once more just to find the name, which
            // OpenProject then reads through the normal path.
            project = FindProjectEntry(pak);
            if (!project.empty()) {
                Log(LogLevel::Info, "App", "Derived project '{}' from pak '{}'", project, pak);
            }
        }
    }
    if (project.empty()) {
        Log(LogLevel::Info, "App", "No --project supplied; engine running with empty world.");
        return true;
    }
    // A signal during start-up ends the engine at the loop's first check;
    // opening the project (and loading its scene) would only delay that.
    if (IsShutdownSignalled()) {
        Log(LogLevel::Info, "App", "Shutdown signal during start-up: project '{}' not opened", project);
        return true;
    }
    const bool opened = OpenProject(project);
    // Without a mounted pak this function returns true whatever OpenProject said, and a failed
    // start-up scene is not looked at either.
    if (!m_startupPakMounted) {
        if (!opened) {
            Log(LogLevel::Warning, "App", "project '{}' failed to load; continuing with empty world", project);
        }
        return true;
    }
    // A packaged game has nothing else to show: an empty world that exits 0
    // would hide a broken package.
    if (!opened) {
        Log(LogLevel::Error, "App", "Packaged game: project '{}' could not be opened from the pak; exiting",
            project);
        return false;
    }
    // OpenProject returns true even when the scene failed to load, so a packaged game has to check
    // this flag separately.
    if (m_startupSceneFailed) {
        Log(LogLevel::Error, "App", "Packaged game: the start-up scene of '{}' could not be read; exiting", project);
        return false;
    }
    return true;
}

}  // namespace kavo::app
