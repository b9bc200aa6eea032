// Start-up of what the engine shows: the renderer with its optional mobile
// render tier. Never fails start-up: a renderer that cannot be had is logged
// and left out.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/app/startup/software_device_tier.h"
#include "engine/app/startup/ui_font_startup.h"
#include "engine/core/command_line.h"
#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/core/render/quality_preset.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

// The tier named by --mobile-tier, -1 for desktop settings ("off", or a value
// it does not know, which is ignored), or none when the option is absent.
std::optional<std::int32_t> ReadMobileTier() {
    // An absent option and "off" must stay apart: both lead to desktop settings, but only the
    // absent one lets StartRenderer fall back to the software device tier.
    const auto value = core::CommandLine::Get().GetValue("mobile-tier");
    if (!value) {
        return std::nullopt;
    }
    std::string tier = *value;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(tier.begin(), tier.end(), tier.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (tier.empty() || tier == "off" || tier == "none" || tier == "0") {
        return -1;
    }
    if (tier == "low") {
        return 0;
    }
    if (tier == "medium" || tier == "med") {
        return 1;
    }
    if (tier == "high") {
        return 2;
    }
    // An unknown word returns -1 and not "none", so it counts as a choice and also rules out the
    // software device tier.
    Log(LogLevel::Warning, "App", "--mobile-tier={}: expected low|medium|high|off — ignored", *value);
    return -1;
}

}  // namespace

// Only builds the command strings; ApplyMobileTier executes them. Apart from the render scale and
// cascade count, each command switches something off. A feature the tier keeps gets no command, so
// its current console value stays.
std::vector<std::string> MakeMobileTierCommands(const core::QualitySettings& q) {
    std::vector<std::string> commands;
    // The margin treats a scale that is 1 up to rounding as full size. A scale of 0.75 gives
    // "r.renderScale 0.75" and also turns the upscaler off.
    if (q.renderScale < 0.999f) {
        commands.push_back(fmt::format("r.renderScale {:.2f}", q.renderScale));
        commands.emplace_back("r.upscale 0");
    }
    if (!q.aurora) {
        for (const char* c :
             {"r.aurora.global 0", "r.aurora.probes 0", "r.aurora.surfacecache.enabled 0", "r.aurora.indirect 0"}) {
            commands.emplace_back(c);
        }
    }
    // These two are sent for every tier, whatever the quality settings say.
    commands.emplace_back("r.vsm 0");
    commands.emplace_back("r.ddgi 0");
    if (!q.gpuCulling) {
        commands.emplace_back("r.cull 0");
    }
    // Four or more cascades need no command; 2 gives "r.shadow.cascades 2".
    if (q.shadowCascades < 4) {
        commands.push_back(fmt::format("r.shadow.cascades {}", q.shadowCascades));
    }
    if (!q.taa) {
        commands.emplace_back("r.taa 0");
    }
    if (!q.bloom) {
        commands.emplace_back("r.bloom 0");
    }
    if (!q.ssr) {
        commands.emplace_back("r.ssr 0");
    }
    if (!q.godrays) {
        commands.emplace_back("r.fog.godrays 0");
    }
    if (!q.aerial) {
        commands.emplace_back("r.aerial 0");
    }
    if (!q.postFx) {
        commands.emplace_back("r.lensflare 0");
        commands.emplace_back("r.vignette 0");
        commands.emplace_back("r.dither 0");
    }
    return commands;
}

// Leaves m_renderer null when headless, without Vulkan or after a failed Initialize, and later
// steps test for that. Tier settings are applied in two parts: shadow map size and scene shader
// before Initialize, console commands after it.
void Engine::StartRenderer() {
    if (m_headless) {
        Log(LogLevel::Info, "Rendering", "Headless mode — renderer not created");
        return;
    }
    if (!m_window.HasVulkan()) {
        Log(LogLevel::Warning, "Rendering", "Window created without Vulkan support — rendering disabled");
        return;
    }
    m_renderer = std::make_unique<rhi::Renderer>();
    // VK_INSTANCE_LAYERS keeps working as well: the device reports the
    // layer's messages whichever way it was loaded.
    m_renderer->settings.deviceValidation = core::CommandLine::Get().HasFlag("vulkan-validation");
    const std::optional<std::int32_t> chosen = ReadMobileTier();
    const std::int32_t tier = chosen.value_or(-1);
    core::QualitySettings quality;
    // Takes effect before Initialize, so the renderer is brought up with the tier's shadow map
    // size and shader choice.
    if (tier >= 0) {
        m_mobileTier = tier;
        quality = core::MakeQualitySettings(static_cast<core::QualityPreset>(tier));
        m_renderer->SetShadowMapResolution(quality.shadowMapSize);
        m_renderer->SetLiteSceneShader(quality.liteSceneShader);
    }
    // A player without a GPU gets a frame rate to play at: on a CPU device
    // the desktop frame at 1280x720 takes about three times the low tier's.
    // The render-test mode keeps the settings its scenarios were drawn with,
    // and a tier the player names (off included) wins.
    bool softwareTier = false;
    // `chosen` is tested, not `tier`: "off" also yields -1 but has a value, and so blocks the
    // fallback.
    if (!chosen && !m_renderTest) {
        // Makes the same two pre-initialization settings as a named tier and notes in
        // `softwareTier` that the console part is due afterwards.
        m_renderer->onSoftwareDevice = [&softwareTier](rhi::Renderer& renderer) {
            const core::QualitySettings low = core::MakeQualitySettings(kSoftwareDeviceTier);
            renderer.SetShadowMapResolution(low.shadowMapSize);
            renderer.SetLiteSceneShader(low.liteSceneShader);
            softwareTier = true;
            return DescribeSoftwareDeviceTier(low);
        };
    }
    const bool initialized =
        m_renderer->Initialize(m_window.GetSDLWindow(), static_cast<unsigned>(m_window.GetPixelWidth()),
                               static_cast<unsigned>(m_window.GetPixelHeight()));
    // The callback holds a reference to the local `softwareTier`, so it must be cleared before
    // this function returns.
    m_renderer->onSoftwareDevice = nullptr;
    if (!initialized) {
        Log(LogLevel::Warning, "Rendering", "Renderer initialization failed — continuing without rendering");
        m_renderer.reset();
        // Undoes the tier stored above, so the game context does not report a render tier with no
        // renderer behind it.
        m_mobileTier = -1;
        return;
    }
    Log(LogLevel::Info, "Rendering", "Renderer initialized (Vulkan)");
    if (tier >= 0) {
        ApplyMobileTier(static_cast<core::QualityPreset>(tier), quality);
    } else if (softwareTier) {
        ApplyMobileTier(kSoftwareDeviceTier, core::MakeQualitySettings(kSoftwareDeviceTier));
    }
}

// Dereferences m_renderer unchecked, so it may only run with a live renderer; StartRenderer calls
// it after Initialize succeeded.
void Engine::ApplyMobileTier(core::QualityPreset tier, const core::QualitySettings& quality) {
    const std::vector<std::string> commands = MakeMobileTierCommands(quality);
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    for (const std::string& command : commands) {
        (void)console.Execute(command);
    }
    if (!quality.ssr) {
        m_renderer->settings.ssr = false;
    }
    // Complements the post-fx console commands with effects that are switched through renderer
    // fields. They are only turned off here, never on.
    if (!quality.postFx) {
        m_renderer->ssaoEnabled = false;
        m_renderer->depthOfFieldEnabled = false;
        m_renderer->motionBlurEnabled = false;
        m_renderer->chromaticAberrationEnabled = false;
        m_renderer->contactShadowsEnabled = false;
    }
    Log(LogLevel::Info, "Rendering",
        "Mobile render tier {}: scale {:.2f}, shadows {}px, lite scene shader {}, aurora {}, taa {}, bloom {}, ssr {}, "
        "godrays {}, aerial {}, post-fx {} ({} console commands; --mobile-tier=off restores desktop)",
        core::QualityPresetName(tier), quality.renderScale, m_renderer->GetShadowMapResolution(),
        m_renderer->IsLiteSceneShader(), quality.aurora, quality.taa, quality.bloom, quality.ssr, quality.godrays,
        quality.aerial, quality.postFx, commands.size());
}

void Engine::StartUIFont() {
    // Headless runs have no window to ask for a display scale, so 1.0 stands in. Without a
    // renderer the sizes are computed but no font is loaded.
    const UIFontSizes sizes = ComputeUIFontSizes(m_headless ? 1.0f : m_window.GetDisplayScale(), m_headless);
    if (m_renderer) {
        (void)LoadUIFont(*m_renderer, sizes, core::CommandLine::Get().HasFlag("system-font"));
    }
}

}  // namespace kavo::app
