#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "engine/app/engine.h"
#include "engine/core/command_line.h"
#include "engine/core/log.h"

namespace kavo::app {

namespace {

// The most simulated time a frame may add, as for frames on the clock.
constexpr double kMaxSteadyFrameDt = 0.25;

}  // namespace

void Engine::ReadSteadyFrameDt() {
    const auto option = core::CommandLine::Get().GetValue("frame-dt");
    if (!option) {
        return;
    }
    // Every frame advances the same time, so a run's picture at frame N does
    // not depend on how fast the machine draws.
    double seconds = 0.0;
    const char* end = option->data() + option->size();
    const auto [ptr, ec] = std::from_chars(option->data(), end, seconds);
    if (ec != std::errc() || ptr != end || !std::isfinite(seconds) || seconds <= 0.0 || seconds > kMaxSteadyFrameDt) {
        core::Log(core::LogLevel::Warning, "App", "--frame-dt={} is not a number of seconds in (0, {}]; ignored",
                  *option, kMaxSteadyFrameDt);
        return;
    }
    m_steadyFrameDt = seconds;
    core::Log(core::LogLevel::Info, "App", "--frame-dt={}: every frame advances {:.4f}s", *option, seconds);
}

}  // namespace kavo::app
