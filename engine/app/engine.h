#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/app/game_module.h"
#include "engine/app/health_snapshot.h"

namespace kavo::core {
class StringTable;
class World;
}  // namespace kavo::core

namespace kavo::app {

/// The composition root: one process-wide object that owns every subsystem,
/// holds the run modes, the frame clock and counters, the Saved directory and
/// the running game module. Main thread only.
///
/// Its operations are split by concern: start-up in engine_startup.cpp, the
/// frame loop in engine_loop.cpp, teardown in engine_shutdown.cpp.
class Engine {
public:
    /// The one engine, created on first use and destroyed at process exit.
    static Engine& Get();

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// Brings every subsystem up in order. False on a fatal start-up failure;
    /// the caller then neither runs nor shuts the engine down.
    [[nodiscard]] bool Initialize(int argc, char** argv);

    /// Runs the main loop (or the render-test harness) until shutdown is requested.
    void Run();

    /// Tears everything down in order, then stops logging.
    void Shutdown();

    /// Asks the loop to end after the current frame; never withdrawn.
    void RequestShutdown();

    /// The status record the health endpoint reports, built from the engine's
    /// state now; resets the frame-time window.
    [[nodiscard]] HealthSnapshot BuildStatusSnapshot(bool final);

    [[nodiscard]] bool IsHeadless() const { return m_headless; }
    [[nodiscard]] bool IsServer() const { return m_server; }
    [[nodiscard]] bool IsGame() const { return m_game; }
    [[nodiscard]] bool IsRenderTest() const { return m_renderTest; }
    [[nodiscard]] bool IsInitialized() const { return m_initialized; }
    [[nodiscard]] bool IsShutdownRequested() const { return m_shutdownRequested; }
    [[nodiscard]] std::uint32_t GetRenderTestExitCode() const { return m_renderTestExitCode; }
    [[nodiscard]] const std::string& GetSavedDir() const { return m_savedDir; }
    [[nodiscard]] const std::string& GetInstallId() const { return m_installId; }
    [[nodiscard]] double GetFixedDt() const { return m_fixedDt; }
    [[nodiscard]] std::uint64_t GetTickCount() const { return m_tickCount; }
    [[nodiscard]] std::uint64_t GetFrameCount() const { return m_frameCount; }
    [[nodiscard]] core::World* GetWorld() const { return m_world.get(); }

private:
    // Start-up steps, in order (engine_startup.cpp).
    [[nodiscard]] bool ReadModes(int argc, char** argv);
    void SettleSavedDirectory();
    void LogBanner();
    void StartConfiguration();
    void StartConsole();
    void StartWorld();
    void StartLocalization();
    void StartDataTables();
    void StartInstallId();
    void FinishBringUp();

    // Main loop (engine_loop.cpp).
    struct LoopState;
    void MainLoop();
    void PrepareLoop(LoopState& loop);
    void RunExecCommands(const std::string& commands);
    [[nodiscard]] bool CheckShutdown(LoopState& loop);
    void AdvanceClock(LoopState& loop);
    void UpdateInput();
    void RunFixedSteps(LoopState& loop);
    void UpdateFrame();
    void EndFrame(LoopState& loop);

    // Console commands of the engine itself (engine_app_commands.cpp).
    void RegisterAppCommands();

    // Run modes.
    bool m_renderTest = false;
    std::string m_renderTestConfig;
    std::uint32_t m_renderTestExitCode = 0;
    bool m_game = false;
    bool m_headless = false;
    bool m_server = false;
    bool m_touchControls = false;
    bool m_touchMouseEmulation = false;
    std::int32_t m_mobileTier = -1;

    // Subsystems, created by start-up and destroyed by shutdown.
    std::unique_ptr<core::World> m_world;
    std::unique_ptr<core::StringTable> m_stringTable;  // the engine's own localisation table

    // Running game module, owned once its Initialize succeeded.
    std::unique_ptr<IGameModule> m_gameModule;

    // Loop state.
    bool m_paused = false;
    bool m_shutdownRequested = false;
    bool m_initialized = false;
    double m_fixedDt = 1.0 / 60.0;  // seconds per fixed step
    double m_frameDt = 0.0;
    std::uint64_t m_tickCount = 0;
    std::uint64_t m_frameCount = 0;
    double m_lastSnapshotTime = 0.0;
    HealthWindow m_healthWindow;

    std::string m_savedDir;
    std::string m_installId;
    double m_startTime = 0.0;  // seconds of pal::GetTimeSeconds
    double m_lastHeartbeatTime = 0.0;
};

}  // namespace kavo::app
