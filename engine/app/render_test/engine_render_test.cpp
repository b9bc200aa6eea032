// The render regression harness: runs the scenarios of a configuration
// instead of the main loop, captures one frame of each and compares it with
// its baseline. Never writes into the baseline folder.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/app/engine.h"
#include "engine/app/startup/shutdown_signal.h"
#include "engine/app/world/world_lights.h"
#include "engine/core/command_line.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/diagnostics/url_for_log.h"
#include "engine/core/log.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/renderer.h"
#include "engine/tools/render_test/render_test_compare.h"
#include "engine/tools/render_test/render_test_config.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// The message of a scenario a shutdown signal kept from finishing; the
// summary names such scenarios apart from real capture failures.
constexpr const char* kUnfinishedMessage = "stopped by a shutdown signal";

/// An RGBA image read from a PNG, or empty.
struct LoadedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

LoadedImage LoadRgba(const std::string& path) {
    LoadedImage image;
    int channels = 0;
    // The configuration names its capture and baseline folders wherever the
    // user keeps them, absolute or not: they are the user's paths, not content.
    std::uint8_t* data =
        rhi::DecodeImageRGBA(path, &image.width, &image.height, &channels, core::VfsPathSource::User);
    if (data == nullptr) {
        return {};
    }
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    std::free(data);
    return image;
}

/// Creates a folder with its parents; false with the line logged.
bool CreateFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        Log(LogLevel::Error, "App", "render-test: cannot create '{}': {}", folder, ec.message());
        return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

tools::RenderTestResult CaptureFailure(const std::string& name, const std::string& message) {
    tools::RenderTestResult result;
    result.name = name;
    result.passed = false;
    result.message = message;
    return result;
}

void LogSummaryLine(const tools::RenderTestResult& r) {
    if (!r.captured && r.message == kUnfinishedMessage) {
        Log(LogLevel::Error, "App", "  [{}] UNFINISHED \u2014 {}", r.name, r.message);
    } else if (!r.captured) {
        Log(LogLevel::Error, "App", "  [{}] CAPTURE-FAIL \u2014 {}", r.name, r.message);
    } else if (!r.hasBaseline) {
        Log(LogLevel::Info, "App", "  [{}] no baseline yet \u2014 captured only", r.name);
    } else if (r.passed) {
        Log(LogLevel::Info, "App", "  [{}] PASS (maxDelta={} mean={:.2f} diff={}px / {}px)", r.name, r.maxDelta,
            r.meanDelta, r.diffPixels, r.totalPixels);
    } else {
        Log(LogLevel::Error, "App", "  [{}] FAIL \u2014 {}", r.name, r.message);
    }
}

}  // namespace

int Engine::RunRenderTestLoop() {
    tools::RenderTestConfig config;
    std::string error;
    if (!tools::LoadRenderTestConfig(m_renderTestConfig, config, error)) {
        Log(LogLevel::Error, "App", "render-test: {}", error);
        return 1;
    }
    Log(LogLevel::Info, "App", "render-test: loaded {} scenarios from {}", config.scenarios.size(),
        m_renderTestConfig);
    if (!CreateFolder(config.outputDir) || !CreateFolder(config.diffDir)) {
        return 1;
    }

    std::vector<tools::RenderTestResult> results;
    std::int32_t failures = 0;
    const std::size_t count = config.scenarios.size();
    bool stopped = false;
    for (std::size_t i = 0; i < count; ++i) {
        const tools::RenderTestScenario& scenario = config.scenarios[i];
        // After SIGINT/SIGTERM the remaining scenarios are listed as
        // unfinished rather than rendered: a long warm-up must not outlive
        // the request to stop.
        tools::RenderTestResult result;
        if (IsShutdownSignalled()) {
            result = CaptureFailure(scenario.name, kUnfinishedMessage);
        } else {
            const std::uint32_t frames = scenario.warmupFrames != 0 ? scenario.warmupFrames : config.warmupFrames;
            Log(LogLevel::Info, "App", "render-test: scenario {}/{} '{}' ({} frames)", i + 1, count, scenario.name,
                frames);
            result = RunRenderTestScenario(config, scenario);
        }
        stopped = stopped || result.message == kUnfinishedMessage;
        failures += result.passed ? 0 : 1;
        results.push_back(std::move(result));
    }
    if (stopped) {
        Log(LogLevel::Warning, "App", "render-test: stopped by a shutdown signal");
    }

    Log(LogLevel::Info, "App", "render-test summary ({} scenarios, {} failures):", results.size(), failures);
    for (const tools::RenderTestResult& r : results) {
        LogSummaryLine(r);
    }
    return failures > 0 ? 1 : 0;
}

tools::RenderTestResult Engine::RunRenderTestScenario(const tools::RenderTestConfig& config,
                                                      const tools::RenderTestScenario& scenario) {
    // Names become file names inside the output and diff folders: nothing may
    // lead outside them.
    if (!tools::IsPlainFileName(scenario.name) || !tools::IsPlainFileName(scenario.screenshotName)) {
        return CaptureFailure(scenario.name, "invalid file name");
    }
    if (!m_renderer) {
        return CaptureFailure(scenario.name, "capture failed (no renderer)");
    }
    rhi::Renderer& renderer = *m_renderer;
    renderer.ResetTemporalHistory();
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    for (const std::string& line : scenario.commands) {
        const std::string reply = console.Execute(line);
        Log(LogLevel::Info, "App", "render-test [{}]: {} -> {}", scenario.name, diagnostics::CommandLineForLog(line),
            diagnostics::CommandLineForLog(reply));
    }
    const float elevation = scenario.sunElevDeg * kDegreesToRadians;
    const float azimuth = scenario.sunAzimDeg * kDegreesToRadians;
    renderer.sunDirection = glm::vec3(std::cos(azimuth) * std::cos(elevation), std::sin(elevation),
                                      std::sin(azimuth) * std::cos(elevation));
    renderer.sunIntensity = scenario.sunIntensity;

    const std::uint32_t frames = scenario.warmupFrames != 0 ? scenario.warmupFrames : config.warmupFrames;
    std::uint32_t rendered = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (IsShutdownSignalled()) {
            return CaptureFailure(scenario.name, kUnfinishedMessage);
        }
        if (!m_window.PumpEvents()) {
            break;
        }
        if (m_window.IsMinimized()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        renderer.BeginFrame();
        const glm::vec3 forward(std::sin(scenario.cameraYaw) * std::cos(scenario.cameraPitch),
                                -std::sin(scenario.cameraPitch),
                                std::cos(scenario.cameraYaw) * std::cos(scenario.cameraPitch));
        const glm::mat4 view =
            glm::lookAtLH(scenario.cameraPos, scenario.cameraPos + forward, glm::vec3(0.0f, 1.0f, 0.0f));
        const glm::mat4 projection =
            rhi::MakeCameraProjection(scenario.fovDeg, static_cast<float>(m_window.GetPixelWidth()),
                                      static_cast<float>(std::max(1, m_window.GetPixelHeight())));
        renderer.cameraView = view;
        renderer.cameraProjection = projection;
        // The scene's point, spot and area lights, as the main loop hands
        // them over each frame; the sun stays the scenario's.
        HandWorldLightsToRenderer(*m_world, renderer);
        renderer.DrawScene(*m_world, projection * view, scenario.cameraPos, kNullEntity);
        // Asked on every frame, so the copy is always of this scenario's
        // last rendered frame.
        renderer.RequestSwapchainCapture();
        const bool begun = renderer.IsFrameBegun();
        renderer.EndFrame();
        ++m_frameCount;
        rendered += begun ? 1 : 0;
    }

    // Without a frame of its own the swap chain would still hold an earlier
    // scenario's picture.
    if (rendered == 0) {
        return CaptureFailure(scenario.name, "capture failed (no frame rendered)");
    }
    const std::string capturePath = config.outputDir + "/" + scenario.screenshotName;
    if (!renderer.CaptureSwapchainToPNG(capturePath)) {
        return CaptureFailure(scenario.name, "capture failed");
    }
    tools::RenderTestResult result;
    result.name = scenario.name;
    result.captured = true;
    const std::string baseline =
        !scenario.baselinePath.empty() ? scenario.baselinePath : config.baselineDir + "/" + scenario.screenshotName;
    if (!FileExists(baseline)) {
        return result;  // captured only: not a failure
    }
    result.hasBaseline = true;
    const LoadedImage current = LoadRgba(capturePath);
    const LoadedImage stored = LoadRgba(baseline);
    if (current.pixels.empty() || stored.pixels.empty() || current.width != stored.width ||
        current.height != stored.height) {
        result.passed = false;
        result.message = "baseline dim mismatch or PNG load failed";
        return result;
    }
    const std::string diffPath = config.diffDir + "/" + scenario.name + ".diff.png";
    result = tools::JudgeCapture(scenario, config, current.pixels, stored.pixels,
                                 static_cast<std::uint32_t>(current.width), static_cast<std::uint32_t>(current.height),
                                 diffPath);
    result.captured = true;
    return result;
}

}  // namespace kavo::app
