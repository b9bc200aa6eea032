#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/app/frame/last_camera.h"
#include "engine/app/game_module.h"
#include "engine/app/online/health_window.h"
#include "engine/core/ecs/entity_id.h"
#include "engine/core/files/vfs_path_source.h"
#include "engine/core/platform/platform_window.h"
#include "engine/online/online_provider.h"
#include "engine/online/online_worker.h"

namespace kavo::core {
class DlcMountManager;
struct MaterialParams;
class StringTable;
class World;
struct InputMap;
}  // namespace kavo::core
namespace kavo::scene {
struct ProjectDescriptor;
struct ProjectSettings;
}  // namespace kavo::scene
namespace kavo::physics {
class ClothSystem;
class FractureManager;
class PhysicsWorld;
class RopeSystem;
}  // namespace kavo::physics
namespace kavo::rhi {
class Renderer;
class VFXManager;
class DecalManager;
class ParticleForceManager;
class ParticleManager;
}
namespace kavo::scripting {
class LuaEngine;
struct ScriptHost;
}
namespace kavo::audio {
class AudioEngine;
class AudioGraph;
class AudioMixer;
}  // namespace kavo::audio
namespace kavo::editor {
class VisualScriptRuntime;
}  // namespace kavo::editor
namespace kavo::gameplay {
class CameraManager;
class SequencePlayer;
struct Sequence;
class ShatterDestructibleManager;
}  // namespace kavo::gameplay
namespace kavo::screens {
class MenuScreen;
class ScreenManager;
}
namespace kavo::ui {
class DrawList;
class Gui;
struct GuiInput;
}
namespace kavo::core {
enum class QualityPreset : std::uint8_t;
struct QualitySettings;
}  // namespace kavo::core

namespace kavo::net {
class NetworkManager;
class ReplicationManager;
class RPCManager;
class UdpTransport;
}  // namespace kavo::net
namespace kavo::tools {
struct RenderTestConfig;
struct RenderTestResult;
struct RenderTestScenario;
}  // namespace kavo::tools

namespace kavo::app {

class HealthEndpoint;
class InputFeeder;
class TouchInputProcessor;
class StreamableTextureTable;
class WeatherSystem;
class WorldStreamingSubsystem;

/// The console lines that scale the renderer down to a mobile quality tier,
/// in the order they run.
[[nodiscard]] std::vector<std::string> MakeMobileTierCommands(const core::QualitySettings& quality);

/// The composition root: one process-wide object that owns every subsystem,
/// holds the run modes, the frame clock and counters, the Saved directory and
/// the running game module. Main thread only.
///
/// Its operations are split by concern: start-up in engine_startup.cpp, the
/// frame loop in engine_loop.cpp, teardown in engine_shutdown.cpp, projects
/// in engine_project.cpp, console commands in engine_*_commands.cpp.
class Engine {
public:
    /// The one engine, created on first use and destroyed at process exit.
    static Engine& Get();

    /// Construction creates nothing: no window, subsystem or thread. Tests
    /// may make their own engines; the program uses Get().
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// Brings every subsystem up in order. False on a fatal start-up failure,
    /// after its line: whatever had started is then already shut down (as
    /// Shutdown does), and the caller neither runs nor shuts the engine down.
    [[nodiscard]] bool Initialize(int argc, char** argv);

    /// Runs the main loop (or the render-test harness) until shutdown is requested.
    void Run();

    /// Tears everything down in order, then stops logging.
    void Shutdown();

    /// Asks the loop to end after the current frame and tells the event bus's
    /// subscribers at once; never withdrawn.
    void RequestShutdown();

    /// RequestShutdown with the process exit code the run ends with: a
    /// failing (non-zero) code is kept over a later 0.
    void RequestExit(int exitCode);

    /// Opens a project descriptor (read through the virtual file system),
    /// makes it current and swaps in its game module. False when the file
    /// cannot be read or the module cannot start.
    [[nodiscard]] bool OpenProject(const std::string& path);

    /// Carries a freshly opened project's settings into the running engine.
    /// False when the project runs no game module and its start-up scene (or
    /// the user's --scene) did not load.
    [[nodiscard]] bool ApplyProjectSettings(const scene::ProjectDescriptor& project, bool hasGameModule);

    /// Replaces the entities that have a Transform by the scene file's. A
    /// path named by content (a project, a pak, a scene, a script) must stay
    /// inside the content root; only the user's own --scene is opened as given.
    /// False (logged) when the file could not be read or loaded.
    bool LoadScene(const std::string& path, core::VfsPathSource source = core::VfsPathSource::Content);

    /// Asks for a scene load at the next frame (scripts use this).
    void RequestSceneLoad(std::string path) { m_pendingScene = std::move(path); }

    /// The status record the health endpoint reports, built from the engine's
    /// state now; resets the frame-time window.
    [[nodiscard]] HealthSnapshot BuildStatusSnapshot(bool final);

    /// Builds a status record and publishes it into the health endpoint;
    /// nothing without an endpoint. `final` marks the engine as draining.
    void PublishStatusSnapshot(bool final);

    /// Creates the health endpoint on host:port (0: a free port), starts it
    /// and publishes a first snapshot. False when the address cannot be bound;
    /// the endpoint object then stays, stopped.
    [[nodiscard]] bool StartHealthEndpoint(const std::string& host, std::uint16_t port);

    [[nodiscard]] bool IsHeadless() const { return m_headless; }
    [[nodiscard]] bool IsServer() const { return m_server; }
    [[nodiscard]] bool IsGame() const { return m_game; }
    [[nodiscard]] bool IsRenderTest() const { return m_renderTest; }
    [[nodiscard]] bool IsInitialized() const { return m_initialized; }
    [[nodiscard]] bool IsShutdownRequested() const { return m_shutdownRequested; }
    [[nodiscard]] std::uint32_t GetRenderTestExitCode() const { return m_renderTestExitCode; }
    /// The exit code asked for through RequestExit; 0 unless one failed.
    [[nodiscard]] int GetExitCode() const { return m_exitCode; }
    [[nodiscard]] const std::string& GetSavedDir() const { return m_savedDir; }
    [[nodiscard]] const std::string& GetInstallId() const { return m_installId; }
    [[nodiscard]] double GetFixedDt() const { return m_fixedDt; }
    /// --frame-dt: the time every frame advances, however long it takes to
    /// draw (reproducible captures); 0 when frames follow the clock.
    [[nodiscard]] double GetSteadyFrameDt() const { return m_steadyFrameDt; }
    [[nodiscard]] std::uint64_t GetTickCount() const { return m_tickCount; }
    [[nodiscard]] std::uint64_t GetFrameCount() const { return m_frameCount; }
    [[nodiscard]] std::int32_t GetMobileTier() const { return m_mobileTier; }
    [[nodiscard]] core::World* GetWorld() const { return m_world.get(); }
    [[nodiscard]] physics::PhysicsWorld* GetPhysics() const { return m_physics.get(); }
    [[nodiscard]] physics::FractureManager* GetFractureManager() const { return m_fracture.get(); }
    [[nodiscard]] gameplay::ShatterDestructibleManager* GetShatterManager() const { return m_shatter.get(); }
    /// Null when headless.
    [[nodiscard]] physics::ClothSystem* GetCloth() const { return m_cloth.get(); }
    [[nodiscard]] physics::RopeSystem* GetRope() const { return m_rope.get(); }
    [[nodiscard]] WeatherSystem* GetWeather() const { return m_weather.get(); }
    /// The visual-script runtime; created at start-up, freed with the engine.
    [[nodiscard]] editor::VisualScriptRuntime* GetVisualScripts() const { return m_visualScripts.get(); }
    [[nodiscard]] rhi::Renderer* GetRenderer() const { return m_renderer.get(); }
    [[nodiscard]] gameplay::CameraManager* GetCameraManager() const { return m_cameras.get(); }
    [[nodiscard]] audio::AudioEngine* GetAudioEngine() const { return m_audio.get(); }
    [[nodiscard]] scripting::LuaEngine* GetLua() const { return m_lua.get(); }
    [[nodiscard]] core::PlatformWindow& GetWindow() { return m_window; }
    /// The size, in pixels, frames are drawn at: the renderer's display size
    /// (it follows the swap chain) while a renderer draws, else the window's
    /// pixel size. The window may report another size than the one drawn
    /// (a size the system did not grant, a resize not yet reported), so the
    /// pointer, touches and the camera's aspect use this one.
    [[nodiscard]] std::int32_t GetDrawnWidth() const;
    [[nodiscard]] std::int32_t GetDrawnHeight() const;
    [[nodiscard]] IGameModule* GetGameModule() const { return m_gameModule.get(); }
    [[nodiscard]] HealthEndpoint* GetHealthEndpoint() const { return m_healthEndpoint.get(); }
    /// The network session (none unless serving or connecting), its
    /// replication and RPC managers, and the transport the session owns.
    [[nodiscard]] net::NetworkManager* GetNetwork() const { return m_network.get(); }
    [[nodiscard]] net::ReplicationManager* GetReplication() const { return m_replication.get(); }
    [[nodiscard]] net::RPCManager* GetRpc() const { return m_rpc.get(); }
    [[nodiscard]] net::UdpTransport* GetNetTransport() const { return m_transport; }
    /// Null when headless or in render-test mode.
    [[nodiscard]] screens::ScreenManager* GetScreens() const { return m_screens.get(); }
    /// The camera of the last rendered frame (invalid before the first).
    [[nodiscard]] const LastCamera& GetLastCamera() const { return m_lastCamera; }
    /// True while scripts hold the fixed steps (kavo.setPaused).
    [[nodiscard]] bool IsPaused() const { return m_paused; }

    /// The callbacks through which scripts reach this engine, each holding a
    /// pointer to it (engine_script_*.cpp). The engine must outlive them:
    /// the Lua engine's copy goes when the Lua engine shuts down.
    [[nodiscard]] scripting::ScriptHost MakeScriptHost();
    /// The screen of the script menu with that name (first match in
    /// definition order); null without a screen manager or such a menu.
    [[nodiscard]] screens::MenuScreen* FindScriptMenu(const std::string& name) const;
    /// The file scripts keep their numbers in: <Saved>/<project>/script_values.json
    /// ("Saved" when the Saved directory is empty; no project folder before a
    /// project is open). Nothing when the open project's name is not one plain
    /// folder name, so no project can write outside the Saved directory.
    [[nodiscard]] std::optional<std::string> ScriptValuesPath() const;

    // Streaming (engine_streaming_steps.cpp, engine_streaming_commands.cpp).
    /// Checks a streamable texture file's header and mip table, records it in
    /// the table and registers it with the texture streamer. False (with a
    /// warning for a bad file) otherwise.
    [[nodiscard]] bool RegisterStreamableTexture(std::uint32_t textureId, const std::string& path);
    /// Uploads the finished mip loads to GPU textures (after BeginFrame).
    void PumpTextureStreamUploads();
    /// Created at start-up in every engine.
    [[nodiscard]] WorldStreamingSubsystem* GetWorldStreaming() const { return m_worldStreaming.get(); }
    /// Created at start-up; gone after the shutdown step that drops it.
    [[nodiscard]] StreamableTextureTable* GetStreamableTextures() const { return m_streamableTextures.get(); }

private:
    // Start-up steps, in order (engine_startup.cpp).
    [[nodiscard]] bool ReadModes(int argc, char** argv);
    void SettleSavedDirectory();
    [[nodiscard]] bool StartLogging();
    // Every step after the logger; false on a fatal failure.
    [[nodiscard]] bool StartSubsystems();
    void ScanForAutoLaunchPak();
    void LogBanner();
    void StartFrameAllocator();
    void StartConfiguration();
    void StartConsole();
    void StartJobSystem();
    [[nodiscard]] bool StartWindow();
    void StartWorld();
    void StartPhysics();
    void StartDestruction();  // engine_destruction_steps.cpp
    void StartOnline();       // engine_online_steps.cpp
    void StopOnline();
    void DeliverOnlineAnswers();  // each frame: the online worker's answers
    void ShowOnlineAnswer(const std::string& command, const std::string& answer);
    void StartLocalization();
    void StartDataTables();
    void StartCrashReporter();
    void StartTelemetry();
    void StartInstallId();
    void StartSaveSystem();
    void StartDlc();
    [[nodiscard]] bool StartHealthPhase();
    void StartRenderer();
    void StartUIFont();
    void ApplyMobileTier(core::QualityPreset tier, const core::QualitySettings& quality);
    void StartGameplaySystems();  // engine_gameplay_systems.cpp
    void StartWeather();
    void StartCameras();
    void StartClothAndRope();  // engine_cloth_rope_steps.cpp
    void StartDecalsAndForces();  // engine_particle_steps.cpp
    void StartAudioMixer();
    void StartWorldStreaming();  // engine_streaming_steps.cpp
    void RegisterStreamingCommands();  // engine_streaming_commands.cpp
    void TickWorldStreaming(const glm::vec3& focus);
    void StopStreamableTextures();
    void StartAudio();
    void StartLua();  // engine_lua_steps.cpp
    /// Hands MakeScriptHost's callbacks to the Lua side; nothing without Lua.
    void InstallScriptHost();  // engine_script_host.cpp
    void LogRuntimeManagers();
    void StartParticles();  // engine_particle_steps.cpp
    void StartVFX();
    void StartShaderHotReload();
    void FinishBringUp();
    /// False, with one error line, when the start-up pak fails its check or
    /// cannot be mounted.
    [[nodiscard]] bool MountStartupPak();
    /// False when a packaged game (a start-up pak is mounted) cannot open its
    /// project or load its start-up scene; a loose project only warns.
    [[nodiscard]] bool OpenStartupProject();

    // Teardown steps (engine_shutdown.cpp and the subsystems' start-up files).
    void StopPhysics();
    void StopVFX();
    void StopDestruction();
    void StopClothAndRope();

    // Networking (engine_net_startup.cpp, engine_net_commands.cpp).
    [[nodiscard]] bool StartNetwork();
    void UpdateNetwork();
    void StopNetwork();
    void RegisterNetCommands();
    [[nodiscard]] std::string FormatNetStatus() const;
    [[nodiscard]] std::string SpawnNetRepTest(const std::vector<std::string>& args);

    // Main loop (engine_loop.cpp).
    struct LoopState;
    void MainLoop();
    void PrepareLoop(LoopState& loop);
    void RunStartupCommands(const std::string& commands);
    [[nodiscard]] bool CheckShutdown(LoopState& loop);
    void AdvanceClock(LoopState& loop);
    // --frame-dt: reads the steady frame time (engine_steady_frame.cpp).
    void ReadSteadyFrameDt();
    [[nodiscard]] bool PumpInput();
    void RunFixedSteps(LoopState& loop);
    void UpdateVFXInstances();  // engine_vfx_steps.cpp
    void UpdateFrame();
    void UpdateWeather();
    void UpdateCameraRig();
    void UpdateClothAndRope();
    // engine_particle_steps.cpp
    void FollowWindWithFirstForce();
    void UpdateDecals();
    void HandDecalsToRenderer();
    void UpdateAudio();
    void RenderFrame(bool captureThisFrame, const std::string& screenshotPath);
    void ApplyWeatherToRenderer();
    void CollectSceneLights();
    void EndFrame(LoopState& loop);
    void PollHotReload();
    /// Queues the shader library's recompiled code with the renderer.
    void HandReloadedShadersToRenderer();
    void RecordTelemetryHeartbeat();
    void RecordFrameHealth(double frameStart);

    // Shutdown steps of the services (engine_telemetry.cpp, engine_health.cpp).
    void FlushTelemetryAtShutdown();
    void StopHealthEndpoint();

    // Screens (engine_screens.cpp): start-up step, the frame's screen phase,
    // the screens' draw list in the rendering block, teardown.
    void StartScreens();
    void UpdateScreens();
    void OfferInputToTopScreen();
    void DrawScreens();
    void ShutdownScreens();
    [[nodiscard]] bool IsHudOnTop() const;

    // The Gui (engine_gui.cpp): start-up step and the rendering block's Gui frame.
    void StartGui();
    [[nodiscard]] ui::GuiInput BuildGuiInput();
    void DrawGui();

    // Save and load (engine_save_commands.cpp): console commands and the
    // save/load screen's callbacks.
    void RegisterSaveCommands();
    void RegisterSaveScreenCommand();
    void InstallSaveLoadCallbacks();
    /// Empty when the game module (if any) lets its state be saved and
    /// loaded; else the reply that refuses the save (or the load).
    [[nodiscard]] std::string SaveRefusal(bool loading) const;

    // The render regression harness (engine_render_test.cpp): runs instead
    // of the main loop; 0 when every scenario passed or was only captured.
    [[nodiscard]] int RunRenderTestLoop();
    [[nodiscard]] tools::RenderTestResult RunRenderTestScenario(const tools::RenderTestConfig& config,
                                                                const tools::RenderTestScenario& scenario);

    // Teardown steps (engine_shutdown.cpp and each subsystem's steps file).
    void ShutdownAudio();
    void ShutdownLua();  // engine_lua_steps.cpp

    // Projects (engine_project.cpp).
    [[nodiscard]] GameContext MakeGameContext();
    void ApplyProjectInput(const scene::ProjectDescriptor& project, bool hasGameModule);
    // Points the file system's project folder at a loose project's folder
    // (cleared for a project served from a pak).
    void UseProjectFolder(const std::string& path);
    void ApplyProjectPhysics(const scene::ProjectSettings& settings);

    // The script host's slots by concern, each filled with callbacks bound to
    // this engine: camera and mouse (engine_script_camera.cpp), HUD
    // (engine_script_hud.cpp), entities, scenes and spawning
    // (engine_script_world.cpp), menus (engine_script_menus.cpp), saved
    // numbers (engine_script_values.cpp), pause, full screen and quit
    // (engine_script_host.cpp).
    void FillScriptCameraSlots(scripting::ScriptHost& host);
    void FillScriptHudSlots(scripting::ScriptHost& host);
    void FillScriptWorldSlots(scripting::ScriptHost& host);
    void FillScriptMenuSlots(scripting::ScriptHost& host);
    void FillScriptValueSlots(scripting::ScriptHost& host);

    // Console commands of the engine itself (engine_app_commands.cpp).
    void RegisterAppCommands();
    void RegisterTelemetryCommand();  // engine_telemetry.cpp
    // Frame statistics and single entities (engine_entity_commands.cpp).
    void RegisterEntityCommands();
    // `loc` and `datatable` (engine_data_commands.cpp).
    void RegisterLocalizationCommand();
    void RegisterDataTableCommand();
    // Experiments: start-up step and `experiment` (engine_experiments.cpp).
    void StartExperiments();
    void RegisterExperimentCommand();
    void RegisterOnlineCommand();  // engine_online_steps.cpp
    // dlc.mount, dlc.unmount, dlc.list (engine_dlc_commands.cpp).
    void RegisterDlcCommands();
    // The cinematic player: start-up step, the fixed step's update and
    // teardown (engine_sequence_steps.cpp), seq.* (engine_sequence_commands.cpp).
    void StartSequencePlayer();
    void UpdateSequencePlayer();
    void StopSequencePlayer();
    void RegisterSequenceCommands();
    // Test casters (engine_testcaster_commands.cpp): the cube and the caster
    // list, then the nineteen material setters, registered apart.
    void RegisterTestCasterCommands();
    void RegisterTestCasterMaterialCommands();
    /// The refusal of a material setter in its order of checks, or empty
    /// when the last caster may be changed.
    [[nodiscard]] std::string CheckTestCaster(const char* name, std::size_t argCount, std::size_t minArgs,
                                              bool needsRenderer, const char* usage) const;
    /// The last caster's material, added with its defaults when missing.
    core::MaterialParams& TestCasterMaterial();
    void RegisterDestructionCommands();  // engine_destruction_commands.cpp

    // Declared first, destroyed last: the window outlives every subsystem.
    core::PlatformWindow m_window;

    // Subsystems, created by start-up and destroyed by shutdown.
    std::unique_ptr<core::World> m_world;
    std::unique_ptr<physics::PhysicsWorld> m_physics;  // kept when it could not start, without its systems
    std::unique_ptr<physics::FractureManager> m_fracture;
    std::unique_ptr<gameplay::ShatterDestructibleManager> m_shatter;
    std::vector<EntityID> m_fractureDebris;  // what the last "r.fracture.test" spawned
    std::unique_ptr<rhi::Renderer> m_renderer;          // none when headless or when it could not start
    std::unique_ptr<rhi::VFXManager> m_vfx;             // none when headless; goes with the world
    // None when headless; they go with the engine, after the world whose
    // "ParticleUpdate" system refers to them.
    std::unique_ptr<rhi::DecalManager> m_decals;
    std::unique_ptr<rhi::ParticleForceManager> m_particleForces;
    std::unique_ptr<rhi::ParticleManager> m_particles;
    std::unique_ptr<IGameModule> m_gameModule;          // owned once its Initialize succeeded
    std::unique_ptr<HealthEndpoint> m_healthEndpoint;   // only with a valid --health-port
    std::unique_ptr<TouchInputProcessor> m_touchInput;  // touch controls, overlay and mouse-as-finger emulation
    std::int32_t m_mobileTier = -1;                     // -1: no mobile tier
    std::unique_ptr<InputFeeder> m_inputFeeder;         // the window's event listener
    std::string m_guiText;                              // text typed this frame, for the GUI
    std::unique_ptr<WeatherSystem> m_weather;
    std::unique_ptr<gameplay::CameraManager> m_cameras;  // the camera rig
    std::unique_ptr<physics::ClothSystem> m_cloth;       // none when headless
    std::unique_ptr<physics::RopeSystem> m_rope;         // none when headless
    std::unique_ptr<audio::AudioMixer> m_audioMixer;     // none on a dedicated server
    std::unique_ptr<audio::AudioEngine> m_audio;         // none on a dedicated server
    std::unique_ptr<audio::AudioGraph> m_audioGraph;     // none on a dedicated server
    std::unique_ptr<WorldStreamingSubsystem> m_worldStreaming;
    std::unique_ptr<StreamableTextureTable> m_streamableTextures;
    std::unique_ptr<scripting::LuaEngine> m_lua;         // none when it failed to start
    std::unique_ptr<core::StringTable> m_stringTable;  // the engine's own localisation table
    std::unique_ptr<core::DlcMountManager> m_dlc;
    std::unique_ptr<online::OnlineProvider> m_online;  // published through SetOnlineProvider while it lives
    std::unique_ptr<online::OnlineWorker> m_onlineWorker;  // the only caller of m_online after start-up
    std::unique_ptr<gameplay::SequencePlayer> m_sequencePlayer;
    // Freed with the engine; the world's "VisualScriptUpdate" keeps a pointer
    // to it, and the world goes first at shutdown.
    std::unique_ptr<editor::VisualScriptRuntime> m_visualScripts;
    std::unique_ptr<gameplay::Sequence> m_activeSequence;  // the cinematic the player points to
    EntityID m_cineCube;                                    // the demo cinematic's cube, reused while alive
    EntityID m_testCube;                                    // r.vsm.testcaster's cube
    std::vector<EntityID> m_testCasters;                    // r.vsm.testcaster.add's casters, in spawn order
    std::unique_ptr<net::NetworkManager> m_network;          // none unless serving or connecting
    std::unique_ptr<net::ReplicationManager> m_replication;  // with the network session
    std::unique_ptr<net::RPCManager> m_rpc;                  // with the network session
    net::UdpTransport* m_transport = nullptr;                // owned by m_network
    std::shared_ptr<core::InputMap> m_projectInputMap;  // the "Project" map on the input stack
    std::unique_ptr<screens::ScreenManager> m_screens;  // none when headless or in render-test mode
    std::unique_ptr<ui::DrawList> m_uiDrawList;         // the screens' canvas list, made by the first rendered frame
    bool m_backKeyLatch = false;                        // Escape or pad Start held in the previous frame
    bool m_backEdge = false;                            // ...and went down this frame
    std::unique_ptr<ui::Gui> m_gui;                     // none when headless
    std::array<bool, 3> m_guiMouseLatches{};            // left, right, middle held in the previous rendered frame
    std::array<bool, 256> m_guiKeyLatches{};            // by key code, likewise

    // Script host state. Script menus in definition order, each with the
    // screen id it was registered under; none is ever removed.
    struct ScriptMenu {
        std::string name;
        std::uint8_t screenId = 0;
    };
    std::vector<ScriptMenu> m_scriptMenus;
    static constexpr std::uint32_t kNoScriptCamera = ~std::uint32_t{0};
    std::uint32_t m_scriptCamera = kNoScriptCamera;  // the "ScriptCamera" rig entry, once made

    // Loop state.
    std::string m_pendingScene;
    bool m_paused = false;
    bool m_shutdownRequested = false;
    int m_exitCode = 0;  // the run's exit code outside render-test mode
    bool m_initialized = false;
    double m_fixedDt = 1.0 / 60.0;  // seconds per fixed step
    double m_frameDt = 0.0;         // the clamped duration of the current frame
    double m_steadyFrameDt = 0.0;   // --frame-dt, 0 when frames follow the clock
    std::uint64_t m_tickCount = 0;
    std::uint64_t m_frameCount = 0;
    LastCamera m_lastCamera;
    double m_lastSnapshotTime = 0.0;
    HealthWindow m_healthWindow;

    std::string m_savedDir;
    std::size_t m_lastSaveEntityCount = 0;  // entities in the file the last successful save wrote
    std::string m_installId;
    double m_startTime = 0.0;  // seconds of pal::GetTimeSeconds
    double m_lastHeartbeatTime = 0.0;

    // Run modes.
    bool m_renderTest = false;
    std::string m_renderTestConfig;
    std::uint32_t m_renderTestExitCode = 0;
    bool m_game = false;
    bool m_headless = false;
    bool m_server = false;
    std::string m_autoLaunchPak;      // a pak beside the executable holding a project
    std::string m_autoLaunchProject;  // the ".kavoproj" entry inside it
    bool m_startupPakMounted = false;  // the game runs from a verified pak
    bool m_startupSceneFailed = false;  // the last opened project's scene did not load
};

}  // namespace kavo::app
