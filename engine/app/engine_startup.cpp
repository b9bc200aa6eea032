// Engine start-up: one short step per subsystem, in the order the engine
// depends on them, each with its log line.
#include <cstdio>
#include <thread>

#include "engine/app/build_info.h"
#include "engine/app/engine.h"
#include "engine/app/install_id.h"
#include "engine/app/saved_directory.h"
#include "engine/core/command_line.h"
#include "engine/core/console_system.h"
#include "engine/core/data_table_registry.h"
#include "engine/core/ini_file.h"
#include "engine/core/localization.h"
#include "engine/core/log.h"
#include "engine/core/platform_path.h"
#include "engine/core/platform_thread.h"
#include "engine/core/platform_time.h"
#include "engine/core/string_table.h"
#include "engine/core/transform_system.h"
#include "engine/core/engine_version.h"
#include "engine/core/world.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

// The order carries dependencies: the modes decide the saved directory, the log files go inside
// it, and the later steps write to the log. On failure the remaining steps are skipped and
// m_initialized is not set here.
bool Engine::Initialize(int argc, char** argv) {
    if (!ReadModes(argc, argv)) {
        return false;
    }
    SettleSavedDirectory();
    if (!core::InitLogging(m_savedDir + "/Logs")) {
        return false;
    }
    LogBanner();
    StartConfiguration();
    StartConsole();
    StartWorld();
    StartLocalization();
    StartDataTables();
    StartInstallId();
    FinishBringUp();
    return true;
}

bool Engine::ReadModes(int argc, char** argv) {
    core::CommandLine& cl = core::CommandLine::Get();
    cl.Parse(argc, argv);
    // Needs a value, which is kept as the configuration name; Run later branches on m_renderTest.
    if (const auto config = cl.GetValue("render-test")) {
        m_renderTest = true;
        m_renderTestConfig = *config;
    }
    m_game = cl.HasFlag("game");
    m_server = cl.HasFlag("server");
    // A server is always headless, so code that tests m_headless covers both; m_server alone marks
    // the dedicated kind.
    m_headless = m_server || cl.HasFlag("headless");
    m_touchControls = cl.HasFlag("touch-controls");
    m_touchMouseEmulation = m_touchControls;
    // Tested after --server has been folded into m_headless, so one condition refuses both
    // combinations.
    if (m_headless && m_renderTest) {
        // No logger exists yet: the refusal goes to standard error.
        std::fputs("--render-test requires a GPU and cannot combine with --headless/--server\n", stderr);
        return false;
    }
    return true;
}

// Has to follow ReadModes, which sets m_headless and parses the command line. Only the presence of
// --pak counts here, not its value.
void Engine::SettleSavedDirectory() {
    m_savedDir = ResolveSavedDirectory(m_headless, core::CommandLine::Get().GetValue("pak").has_value());
}

void Engine::LogBanner() {
    // Parentheses are needed for 60 copies of '='. With braces the initializer-list constructor
    // would win and give the two characters "<=", as 60 is the ASCII code of '<'.
    const std::string rule(60, '=');
    Log(LogLevel::Info, "App", "{}", rule);
    Log(LogLevel::Info, "App", "  KavoEngine v{}", core::GetEngineVersionString());
    Log(LogLevel::Info, "App", "  Build: {}", kBuildConfig);
    Log(LogLevel::Info, "App", "  Platform: {}", kPlatformName);
    Log(LogLevel::Info, "App", "  CPU Cores: {}", std::thread::hardware_concurrency());
    Log(LogLevel::Info, "App", "{}", rule);
}

void Engine::StartConfiguration() {
    // Command-line CVar overrides are applied after the INI file, so they win.
    core::LoadEngineConfig(pal::GetExecutableDir(), core::CommandLine::Get());
}

// Must be done before Run, because PrepareLoop executes the --exec commands through this console.
// The count is logged after both groups are registered, so it includes them.
void Engine::StartConsole() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterBuiltinCommands();
    RegisterAppCommands();
    Log(LogLevel::Info, "Core", "Console commands registered ({} total)", console.GetCommandCount());
}

// RunFixedSteps uses m_world without a null check, so the world has to exist before the main loop
// starts.
void Engine::StartWorld() {
    m_world = std::make_unique<core::World>();
    core::RegisterTransformSystem(*m_world);
    Log(LogLevel::Info, "ECS", "ECS world initialized");
}

void Engine::StartLocalization() {
    m_stringTable = std::make_unique<core::StringTable>();
    m_stringTable->AddEngineStrings();
    core::Localization& localization = core::Localization::Get();
    // The engine keeps ownership and hands over a raw pointer; Shutdown takes the table out again
    // before freeing it.
    localization.AddTable(m_stringTable.get());
    // An empty --locale= is ignored, which leaves the current locale in place.
    if (const auto locale = core::CommandLine::Get().GetValue("locale"); locale && !locale->empty()) {
        localization.SetLocale(*locale);
    }
    Log(LogLevel::Info, "App", "Localization live: table '{}' ({} keys), active locale {}", m_stringTable->GetName(),
        m_stringTable->Keys().size(), localization.GetLocale());
}

void Engine::StartDataTables() {
    core::DataTableRegistry& tables = core::DataTableRegistry::Get();
    // Holds the result of the directory load alone, while Count() in the log line is read after
    // the built-in table is added.
    const int fromDisk = tables.LoadDirectory(pal::GetExecutableDir() + "/Data/Tables");
    tables.AddBuiltinWeaponsTable();
    Log(LogLevel::Info, "App", "Data tables live: {} table(s) ({} from disk)", tables.Count(), fromDisk);
}

void Engine::StartInstallId() {
    m_startTime = pal::GetTimeSeconds();
    // Starts equal to m_startTime, so the first heartbeat interval is measured from start-up
    // rather than from zero.
    m_lastHeartbeatTime = m_startTime;
    m_installId = LoadOrCreateInstallId(m_savedDir);
}

void Engine::FinishBringUp() {
    pal::SetCurrentThreadName("MainThread");
    // Set only once every step has run; Shutdown clears it again.
    m_initialized = true;
    Log(LogLevel::Info, "App", "Engine initialization complete");
}

}  // namespace kavo::app
