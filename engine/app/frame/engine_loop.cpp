// The main loop: one frame per turn, as a list of named phases.
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>

#include "engine/app/engine.h"
#include "engine/app/engine_events.h"
#include "engine/app/frame/headless_pacer.h"
#include "engine/app/startup/numeric_option.h"
#include "engine/app/startup/shutdown_signal.h"
#include "engine/app/frame/touch_input_processor.h"
#include "engine/app/world/weather_system.h"
#include "engine/core/command_line.h"
#include "engine/core/console/console_system.h"
#include "engine/core/cpu_profiler.h"
#include "engine/core/event_bus.h"
#include "engine/core/memory/frame_allocator.h"
#include "engine/core/input/input_system.h"
#include "engine/core/memory/linear_allocator.h"
#include "engine/core/log.h"
#include "engine/core/input/native_touch_queue.h"
#include "engine/core/platform/platform_time.h"
#include "engine/core/stop_request.h"
#include "engine/core/ecs/world.h"
#include "engine/diagnostics/url_for_log.h"
#include "engine/rhi/renderer.h"
#include "engine/scene/project_manager.h"
#include "engine/scripting/script_system.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

constexpr double kMaxFrameDt = 0.25;  // bounds the simulated time one frame adds

// The renderer's commands are the "r." family.
bool IsRendererCommandLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    // The npos test has to come first, since substr throws when its start lies past the end, as it
    // would for a blank line.
    return first != std::string_view::npos && line.substr(first).starts_with("r.");
}

// Lenient decimal parse: leading white space and a sign accepted, stops at
// the first non-digit, no digits gives 0. Too many digits saturate.
template <typename T>
T ParseLeadingInteger(const std::string& text) {
    std::size_t i = 0;
    // The cast matters: isspace and isdigit are undefined for negative char values, which bytes
    // above 127 can be.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const char* begin = text.data() + i;
    const char* end = begin;
    while (end < text.data() + text.size() && std::isdigit(static_cast<unsigned char>(*end))) {
        ++end;
    }
    // from_chars leaves value untouched when there are no digits, so this 0 is the result for text
    // such as "abc" or "-".
    T value = 0;
    // Only the digits are parsed here, so the sign picks which limit an overflow saturates to. For
    // a 32-bit T, "99999999999" gives 2147483647 and "-99999999999" gives -2147483648.
    if (std::from_chars(begin, end, value).ec == std::errc::result_out_of_range) {
        return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
    return negative ? static_cast<T>(T(0) - value) : value;
}

}  // namespace

// State of one MainLoop run, held on its stack and passed by reference to the phases. The
// accumulator is simulated time not yet used up by fixed steps; previousTime and frameStart are
// readings of the pal::GetTimeSeconds clock.
struct Engine::LoopState {
    std::uint64_t frameLimit = 0;    // 0: no limit
    std::uint64_t frameCounter = 0;  // loop turns, counted only with a limit
    std::string screenshotPath;
    double accumulator = 0.0;
    double previousTime = 0.0;
    double frameStart = 0.0;
};

void Engine::RequestShutdown() {
    // The flag is read at the top of each loop turn, so a request made inside a frame lets that
    // frame run to its end.
    m_shutdownRequested = true;
    core::EventBus::Get().Emit(ShutdownRequestedEvent{});
}

void Engine::RequestExit(int exitCode) {
    // A zero code never overwrites an earlier failure: RequestExit(3) followed by RequestExit(0)
    // still leaves 3.
    if (exitCode != 0) {
        m_exitCode = exitCode;
    }
    RequestShutdown();
}

void Engine::Run() {
    // The render test replaces the main loop entirely and reports through its own exit code, not
    // m_exitCode.
    if (m_renderTest) {
        Log(LogLevel::Info, "App", "Entering --render-test loop ({})", m_renderTestConfig);
        m_renderTestExitCode = static_cast<std::uint32_t>(RunRenderTestLoop());
        Log(LogLevel::Info, "App", "--render-test loop exited with code {}", m_renderTestExitCode);
        return;
    }
    const char* suffix = m_headless ? (m_server ? " (dedicated server)" : " (headless)") : "";
    Log(LogLevel::Info, "App", "Entering main loop{}", suffix);
    MainLoop();
    Log(LogLevel::Info, "App", "Main loop exited");
}

// Reads the loop's command-line options and then runs the start-up commands. The time step options
// come first, so the commands already run with the final m_fixedDt and m_steadyFrameDt.
void Engine::PrepareLoop(LoopState& loop) {
    const core::CommandLine& cl = core::CommandLine::Get();
    loop.previousTime = pal::GetTimeSeconds();

    if (const auto frames = cl.GetValue("frames")) {
        // A limit that is no positive number would read as 0 ("no limit") or
        // wrap around: it is refused and the run has no limit.
        if (const auto limit = ParseDecimalOption(*frames, 1, std::numeric_limits<std::uint64_t>::max())) {
            loop.frameLimit = *limit;
            Log(LogLevel::Info, "App", "--frames={}: auto-quit after {} frames", *frames, loop.frameLimit);
        } else {
            Log(LogLevel::Warning, "App", "--frames={} is not a positive whole number; ignored", *frames);
        }
    }
    if (const auto shot = cl.GetValue("screenshot")) {
        loop.screenshotPath = *shot;
        // Only a warning: MainLoop captures on the last allowed frame, so without a limit no frame
        // is ever captured.
        if (loop.frameLimit == 0) {
            Log(LogLevel::Warning, "App", "--screenshot needs --frames=<n> to pick a capture frame");
        }
        if (m_headless) {
            Log(LogLevel::Warning, "App", "--screenshot ignored in headless mode (no renderer)");
        }
    }
    if (m_headless) {
        if (const auto rate = cl.GetValue("tickrate")) {
            // Trailing text is ignored, so "60hz" reads as 60, while "fast" reads as 0 and is
            // refused. The range check also keeps the division below away from zero; 50 gives a
            // step of 0.02 s.
            const std::int32_t hz = ParseLeadingInteger<std::int32_t>(*rate);
            if (hz >= 1 && hz <= 240) {
                m_fixedDt = 1.0 / hz;
                Log(LogLevel::Info, "App", "--tickrate={}: fixed timestep {:.4f}s", hz, m_fixedDt);
            } else {
                Log(LogLevel::Warning, "App", "--tickrate={} out of range [1,240]; keeping {:.0f} Hz", *rate,
                    1.0 / m_fixedDt);
            }
        }
    }

    ReadSteadyFrameDt();

    // The project's own start-up commands always run before --exec.
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const scene::ProjectManager& projects = scene::ProjectManager::Get();
    if (projects.open) {
        // Without a renderer its commands are not registered: a project's
        // look settings are skipped with one line, not logged as failures.
        std::size_t skippedRendererLines = 0;
        for (const std::string& line : projects.current.settings.startupCommands) {
            if (!m_renderer && IsRendererCommandLine(line)) {
                ++skippedRendererLines;
                continue;
            }
            if (!line.empty()) {
                const std::string reply = console.Execute(line);
                Log(LogLevel::Info, "App", "project startup: {} -> {}", diagnostics::CommandLineForLog(line),
                    diagnostics::CommandLineForLog(reply));
            }
        }
        if (skippedRendererLines > 0) {
            Log(LogLevel::Info, "App", "project startup: {} renderer line(s) skipped: no renderer", skippedRendererLines);
        }
    }
    if (const auto exec = cl.GetValue("exec")) {
        RunStartupCommands(*exec);
    }
}

// Splits the text at every semicolon, with no regard for quotes, and runs the pieces in order
// without trimming them. "a;;b" runs "a" and "b"; the empty piece between them is skipped.
void Engine::RunStartupCommands(const std::string& commands) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    std::size_t start = 0;
    while (start <= commands.size()) {
        std::size_t end = commands.find(';', start);
        if (end == std::string::npos) {
            end = commands.size();
        }
        if (end > start) {
            const std::string piece = commands.substr(start, end - start);
            const std::string reply = console.Execute(piece);
            // A URL typed here may carry a password or a token; the log never does.
            Log(LogLevel::Info, "App", "--exec: {} -> {}", diagnostics::CommandLineForLog(piece),
                diagnostics::CommandLineForLog(reply));
        }
        // After the last piece this is size + 1, which ends the loop. Empty text also ends after
        // one turn without running anything.
        start = end + 1;
    }
}

void Engine::MainLoop() {
    LoopState loop;
    PrepareLoop(loop);
    while (!m_shutdownRequested) {
        // The check has already set m_shutdownRequested when it returns true, so continue leaves
        // the loop through its condition.
        if (CheckShutdown(loop)) {
            continue;
        }
        DeliverOnlineAnswers();
        // The clock advances before the minimised check below, which is how skipped turns still
        // add to the accumulator.
        AdvanceClock(loop);
        if (!PumpInput()) {
            continue;
        }
        if (!m_headless && m_window.IsMinimized()) {
            // Nothing but input runs while minimised; the accumulator keeps
            // growing, so the first frame after a restore catches up.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        UpdateNetwork();
        RunFixedSteps(loop);
        UpdateFrame();
        // Exactly on the last allowed frame, after its EndFrame.
        const bool capture =
            !loop.screenshotPath.empty() && loop.frameLimit != 0 && loop.frameCounter == loop.frameLimit;
        RenderFrame(capture, loop.screenshotPath);
        EndFrame(loop);
    }
}

bool Engine::CheckShutdown(LoopState& loop) {
    if (IsShutdownSignalled()) {
        Log(LogLevel::Info, "App", "Shutdown requested by signal (Ctrl+C / SIGTERM / console close)");
        RequestShutdown();
        return true;
    }
    // The counter rises only when a limit is set. With --frames=3, turns 1 to 3 pass and the
    // fourth makes the counter 4 and stops the run. Turns spent minimised count as well.
    if (loop.frameLimit != 0 && ++loop.frameCounter > loop.frameLimit) {
        Log(LogLevel::Info, "App", "--frames limit reached ({}); requesting shutdown", loop.frameLimit);
        RequestShutdown();
        return true;
    }
    return false;
}

void Engine::AdvanceClock(LoopState& loop) {
    const double now = pal::GetTimeSeconds();
    // A steady step replaces the measured time altogether. Otherwise a stall of 2 s adds only 0.25
    // s, and the rest is dropped for good because previousTime still moves up to now. Without the
    // bound, a long stall would queue a burst of fixed steps.
    m_frameDt = m_steadyFrameDt > 0.0 ? m_steadyFrameDt : std::min(now - loop.previousTime, kMaxFrameDt);
    loop.previousTime = now;
    loop.accumulator += m_frameDt;
    loop.frameStart = now;
}

// Returns false once the window reports that it is closing, with shutdown already requested.
// Actions and axes are updated last, after window events and touch have been fed in, so that they
// can reflect this turn's input. Headless runs skip the window but still update both.
bool Engine::PumpInput() {
    core::CpuProfiler::Get().BeginFrame();
    core::InputSystem& input = core::InputSystem::Get();
    input.BeginFrame();
    if (!m_headless) {
        if (!m_window.PumpEvents()) {
            RequestShutdown();
            return false;
        }
        m_touchInput->Process(input, core::GetNativeTouchQueue(), GetDrawnWidth(), GetDrawnHeight(), IsHudOnTop());
    }
    input.UpdateActions();
    input.UpdateAxes();
    return true;
}

void Engine::RunFixedSteps(LoopState& loop) {
    if (m_paused) {
        // Dropping the time keeps the loop below from stepping, and leaves no backlog to rush
        // through when the pause ends.
        loop.accumulator = 0.0;
    }
    // All fixed steps of a frame share the scripts' allowances for it.
    scripting::script_system::BeginFrame();
    // A stop request ends the catch-up: the frame goes on to its end and the
    // next one shuts down.
    while (loop.accumulator >= m_fixedDt && !core::IsStopRequested()) {
        // With a step of 0.02 s and 0.05 s accumulated, this body runs twice and 0.01 s stays for
        // the next frame. A frame shorter than the step may run it zero times, so per-frame work
        // belongs in UpdateFrame.
        m_world->RunSystems(m_fixedDt);
        UpdateVFXInstances();
        UpdateSequencePlayer();
        if (m_gameModule) {
            m_gameModule->FixedUpdate(m_fixedDt);
        }
        loop.accumulator -= m_fixedDt;
        ++m_tickCount;
    }
}

void Engine::UpdateFrame() {
    if (!m_pendingScene.empty()) {
        // The pending name is cleared before LoadScene runs, so a scene requested during the load
        // is kept for the next frame. Loading here, after the fixed steps, keeps the scene from
        // changing in the middle of one.
        LoadScene(std::exchange(m_pendingScene, std::string()));
    }
    if (m_gameModule) {
        m_gameModule->Update();
    }
    UpdateScreens();
    UpdateWeather();
    FollowWindWithFirstForce();
    UpdateCameraRig();
    UpdateDecals();
    UpdateClothAndRope();
    UpdateAudio();
}

void Engine::UpdateWeather() {
    if (!m_weather) {
        return;
    }
    m_weather->Update(static_cast<float>(m_frameDt));
    if (m_gameModule) {
        // The module gets time counted in fixed steps, not frame time: 150 ticks of 0.02 s give
        // 3.0 s. It stands still in frames that run no step, whereas the weather above moves by
        // m_frameDt.
        m_gameModule->OnSimulationTime(static_cast<double>(m_tickCount) * m_fixedDt);
    }
}

void Engine::EndFrame(LoopState& loop) {
    PollHotReload();
    if (auto& allocator = core::FrameAllocator::Get()) {
        // Frame memory ends here, before Dispatch, so events waiting for dispatch must not point
        // into it.
        allocator->Reset();
    }
    core::EventBus::Get().Dispatch();
    ++m_frameCount;
    RecordTelemetryHeartbeat();
    RecordFrameHealth(loop.frameStart);
    if (m_headless) {
        // Pacing comes last so that the frame's own work counts against the step: after 0.005 s of
        // work in a 0.02 s step, it waits 0.015 s.
        PaceHeadlessFrame(loop.frameStart, m_fixedDt);
    }
}

}  // namespace kavo::app
