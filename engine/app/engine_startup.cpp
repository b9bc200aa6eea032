// Engine start-up: one short step per subsystem, in the order the engine
// depends on them, each with its log line.
#include <cstdio>
#include <thread>

#include "engine/app/build_info.h"
#include "engine/app/engine.h"
#include "engine/app/install_id.h"
#include "engine/app/saved_directory.h"
#include "engine/core/command_line.h"
#include "engine/core/log.h"
#include "engine/core/platform_thread.h"
#include "engine/core/platform_time.h"
#include "engine/core/version.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

bool Engine::Initialize(int argc, char** argv) {
    if (!ReadModes(argc, argv)) {
        return false;
    }
    SettleSavedDirectory();
    if (!core::InitLogging(m_savedDir + "/Logs")) {
        return false;
    }
    LogBanner();
    StartInstallId();
    FinishBringUp();
    return true;
}

bool Engine::ReadModes(int argc, char** argv) {
    core::CommandLine& cl = core::CommandLine::Get();
    cl.Parse(argc, argv);
    if (const auto config = cl.GetValue("render-test")) {
        m_renderTest = true;
        m_renderTestConfig = *config;
    }
    m_game = cl.HasFlag("game");
    m_server = cl.HasFlag("server");
    m_headless = m_server || cl.HasFlag("headless");
    m_touchControls = cl.HasFlag("touch-controls");
    m_touchMouseEmulation = m_touchControls;
    if (m_headless && m_renderTest) {
        // No logger exists yet: the refusal goes to standard error.
        std::fputs("--render-test requires a GPU and cannot combine with --headless/--server\n", stderr);
        return false;
    }
    return true;
}

void Engine::SettleSavedDirectory() {
    m_savedDir = ResolveSavedDirectory(m_headless, core::CommandLine::Get().GetValue("pak").has_value());
}

void Engine::LogBanner() {
    const std::string rule(60, '=');
    Log(LogLevel::Info, "App", "{}", rule);
    Log(LogLevel::Info, "App", "  KavoEngine v{}", core::GetEngineVersionString());
    Log(LogLevel::Info, "App", "  Build: {}", kBuildConfig);
    Log(LogLevel::Info, "App", "  Platform: {}", kPlatformName);
    Log(LogLevel::Info, "App", "  CPU Cores: {}", std::thread::hardware_concurrency());
    Log(LogLevel::Info, "App", "{}", rule);
}

void Engine::StartInstallId() {
    m_startTime = pal::GetTimeSeconds();
    m_lastHeartbeatTime = m_startTime;
    m_installId = LoadOrCreateInstallId(m_savedDir);
}

void Engine::FinishBringUp() {
    pal::SetCurrentThreadName("MainThread");
    m_initialized = true;
    Log(LogLevel::Info, "App", "Engine initialization complete");
}

}  // namespace kavo::app
