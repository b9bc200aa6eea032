// The main loop: one frame per turn, as a list of named phases.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "engine/app/engine.h"
#include "engine/app/headless_pacer.h"
#include "engine/app/shutdown_signal.h"
#include "engine/core/command_line.h"
#include "engine/core/console_system.h"
#include "engine/core/input_system.h"
#include "engine/core/log.h"
#include "engine/core/platform_time.h"
#include "engine/core/world.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

// A stall of 2 s counts as 0.25 s of simulated time, so RunFixedSteps is not left with a long run
// of catch-up steps that would delay the next frame further.
constexpr double kMaxFrameDt = 0.25;  // bounds the simulated time one frame adds

// Lenient decimal parse: leading white space and a sign accepted, stops at
// the first non-digit, no digits gives 0.
template <typename T>
T ParseLeadingInteger(const std::string& text) {
    std::size_t i = 0;
    // The cast matters: std::isspace and std::isdigit are undefined for negative values, which a
    // plain char can hold for non-ASCII text.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    // The sign is taken by hand because std::from_chars accepts no '+', and no '-' either when T
    // is unsigned.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    T value = 0;
    const char* begin = text.data() + i;
    const char* end = begin;
    while (end < text.data() + text.size() && std::isdigit(static_cast<unsigned char>(*end))) {
        ++end;
    }
    if (std::from_chars(begin, end, value).ec != std::errc()) {
        // Too many digits: saturate rather than wrap.
        return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
    if (negative) {
        value = static_cast<T>(T(0) - value);
    }
    return value;
}

}  // namespace

// Lives on MainLoop's stack and is passed by reference through the phases, so the clock and the
// frame counter start fresh with each call of MainLoop.
struct Engine::LoopState {
    std::uint64_t frameLimit = 0;    // 0: no limit
    std::uint64_t frameCounter = 0;  // loop turns, counted only with a limit
    std::string screenshotPath;
    // Seconds of frame time not yet simulated; below m_fixedDt once RunFixedSteps returns.
    double accumulator = 0.0;
    double previousTime = 0.0;
    double frameStart = 0.0;
};

// Only sets the flag: a frame in progress still runs to its end, and MainLoop leaves at its next
// loop test.
void Engine::RequestShutdown() {
    m_shutdownRequested = true;
}

void Engine::Run() {
    if (m_renderTest) {
        // This build carries no render-test harness yet: report the run as
        // failed rather than let it pass without rendering anything.
        Log(LogLevel::Info, "App", "Entering --render-test loop ({})", m_renderTestConfig);
        Log(LogLevel::Error, "App", "--render-test: this build has no render-test harness");
        m_renderTestExitCode = 1;
        Log(LogLevel::Info, "App", "--render-test loop exited with code {}", m_renderTestExitCode);
        return;
    }
    const char* suffix = m_headless ? (m_server ? " (dedicated server)" : " (headless)") : "";
    Log(LogLevel::Info, "App", "Entering main loop{}", suffix);
    MainLoop();
    Log(LogLevel::Info, "App", "Main loop exited");
}

void Engine::PrepareLoop(LoopState& loop) {
    const core::CommandLine& cl = core::CommandLine::Get();
    // Sampled before the --exec commands run, so their time counts towards the first frame, up to
    // kMaxFrameDt.
    loop.previousTime = pal::GetTimeSeconds();

    if (const auto frames = cl.GetValue("frames")) {
        loop.frameLimit = ParseLeadingInteger<std::uint64_t>(*frames);
        Log(LogLevel::Info, "App", "--frames={}: auto-quit after {} frames", *frames, loop.frameLimit);
    }
    if (const auto shot = cl.GetValue("screenshot")) {
        loop.screenshotPath = *shot;
        if (loop.frameLimit == 0) {
            Log(LogLevel::Warning, "App", "--screenshot needs --frames=<n> to pick a capture frame");
        }
        if (m_headless) {
            Log(LogLevel::Warning, "App", "--screenshot ignored in headless mode (no renderer)");
        }
    }
    if (m_headless) {
        if (const auto rate = cl.GetValue("tickrate")) {
            const std::int32_t hz = ParseLeadingInteger<std::int32_t>(*rate);
            // The lower bound also keeps zero out of the division; a rate of 50 gives a step of
            // 0.02 s.
            if (hz >= 1 && hz <= 240) {
                m_fixedDt = 1.0 / hz;
                Log(LogLevel::Info, "App", "--tickrate={}: fixed timestep {:.4f}s", hz, m_fixedDt);
            } else {
                Log(LogLevel::Warning, "App", "--tickrate={} out of range [1,240]; keeping {:.0f} Hz", *rate,
                    1.0 / m_fixedDt);
            }
        }
    }
    // Runs after the tick rate is settled and before the first frame. If a command requests
    // shutdown, MainLoop ends without a single turn.
    if (const auto exec = cl.GetValue("exec")) {
        RunExecCommands(*exec);
    }
    InstallShutdownSignalHandlers();
}

// Splits at every ';' and skips empty pieces. For "a;;b" the pieces start at 0, 2 and 3: "a" runs,
// the empty one is dropped, "b" runs, and start becomes 5, past the size of 4, which ends the
// loop. Pieces are not trimmed.
void Engine::RunExecCommands(const std::string& commands) {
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
            Log(LogLevel::Info, "App", "--exec: {} -> {}", piece, reply);
        }
        start = end + 1;
    }
}

void Engine::MainLoop() {
    LoopState loop;
    PrepareLoop(loop);
    while (!m_shutdownRequested) {
        // The continue returns to the loop test, which now sees the flag, so no phase runs in the
        // turn that ends the loop.
        if (CheckShutdown(loop)) {
            continue;
        }
        AdvanceClock(loop);
        UpdateInput();
        RunFixedSteps(loop);
        UpdateFrame();
        EndFrame(loop);
    }
}

bool Engine::CheckShutdown(LoopState& loop) {
    if (IsShutdownSignalled()) {
        Log(LogLevel::Info, "App", "Shutdown requested by signal (Ctrl+C / SIGTERM / console close)");
        RequestShutdown();
        return true;
    }
    // The counter is raised before the test, so exactly frameLimit frames run: with a limit of 3,
    // turns 1 to 3 pass and turn 4 requests shutdown.
    if (loop.frameLimit != 0 && ++loop.frameCounter > loop.frameLimit) {
        Log(LogLevel::Info, "App", "--frames limit reached ({}); requesting shutdown", loop.frameLimit);
        RequestShutdown();
        return true;
    }
    return false;
}

// Must run before RunFixedSteps and EndFrame, which use the accumulator and frameStart set here.
void Engine::AdvanceClock(LoopState& loop) {
    const double now = pal::GetTimeSeconds();
    m_frameDt = std::min(now - loop.previousTime, kMaxFrameDt);
    loop.previousTime = now;
    loop.accumulator += m_frameDt;
    loop.frameStart = now;
}

// Comes ahead of the fixed steps, so all steps of one turn work from the same input update.
void Engine::UpdateInput() {
    core::InputSystem& input = core::InputSystem::Get();
    input.BeginFrame();
    input.UpdateActions();
    input.UpdateAxes();
}

// Turns variable frame time into whole steps of m_fixedDt. With a step of 0.05 s and 0.12 s
// accumulated, two steps run and about 0.02 s carries over; a short frame may run none.
void Engine::RunFixedSteps(LoopState& loop) {
    if (m_paused) {
        // Dropping the time, rather than just skipping the loop, prevents a burst of steps when
        // the pause ends.
        loop.accumulator = 0.0;
    }
    while (loop.accumulator >= m_fixedDt) {
        // World systems run before the game module, so FixedUpdate sees the world as this step
        // left it.
        m_world->RunSystems(m_fixedDt);
        if (m_gameModule) {
            m_gameModule->FixedUpdate(m_fixedDt);
        }
        loop.accumulator -= m_fixedDt;
        ++m_tickCount;
    }
}

void Engine::UpdateFrame() {
    if (m_gameModule) {
        m_gameModule->Update();
    }
}

void Engine::EndFrame(LoopState& loop) {
    ++m_frameCount;
    if (m_headless) {
        // Passing the start of the frame rather than the current time lets the pacing take account
        // of the work already done in this turn.
        PaceHeadlessFrame(loop.frameStart, m_fixedDt);
    }
}

}  // namespace kavo::app
