#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using core::ConsoleCommand;

bool ParseToggle(const std::string& text) {
    return text != "0";
}

// Whole-argument parses only: "3x" is not 3.
bool ParseInt(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// A base-10 integer at the start of the token (leading white space and a
// sign allowed, anything after the digits ignored: "7abc" is 7) that fits 32
// signed bits.
bool ParseLeadingInt32(const std::string& text, std::int32_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(parsed);
    return true;
}

bool ParseFloat(const std::string& text, float& value) {
    if (text == "off") {
        value = 0.0f;
        return true;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string Reply(const std::string& name, bool value) {
    return fmt::format("{} = {}", name, value ? 1 : 0);
}
std::string Reply(const std::string& name, float value) {
    return fmt::format("{} = {:f}", name, value);
}
std::string Reply(const std::string& name, std::int64_t value) {
    return fmt::format("{} = {}", name, value);
}

ConsoleCommand Toggle(std::string name, std::string help, bool& value) {
    ConsoleCommand command{name, std::move(help), nullptr};
    command.handler = [name, &value](const ConsoleArgs& args) {
        if (!args.empty()) {
            value = ParseToggle(args[0]);
        }
        return Reply(name, value);
    };
    return command;
}

ConsoleCommand Float(std::string name, std::string help, float& value) {
    ConsoleCommand command{name, std::move(help), nullptr};
    command.handler = [name, &value](const ConsoleArgs& args) {
        float parsed = 0.0f;
        if (!args.empty() && !ParseFloat(args[0], parsed)) {
            return fmt::format("{}: not a number: {}", name, args[0]);
        }
        if (!args.empty()) {
            value = parsed;
        }
        return Reply(name, value);
    };
    return command;
}

/// An integer setting; clamp maps the parsed argument to the stored value.
template <typename T, typename Clamp>
ConsoleCommand Integer(std::string name, std::string help, T& value, Clamp clamp) {
    ConsoleCommand command{name, std::move(help), nullptr};
    command.handler = [name, &value, clamp](const ConsoleArgs& args) {
        std::int64_t parsed = 0;
        if (!args.empty() && !ParseInt(args[0], parsed)) {
            return fmt::format("{}: not a number: {}", name, args[0]);
        }
        if (!args.empty()) {
            value = static_cast<T>(clamp(parsed));
        }
        return Reply(name, static_cast<std::int64_t>(value));
    };
    return command;
}

}  // namespace

std::vector<ConsoleCommand> Renderer::MakeSettingsCommands() {
    RendererSettings& s = settings;
    std::vector<ConsoleCommand> commands;

    commands.push_back(Toggle("r.bloom", "Bloom in the composite (0/1). Default 1.", s.bloom));
    commands.push_back(
        Toggle("r.vrs.enable", "Attachment-based variable-rate shading on the main pass (0/1).", s.vrsEnable));
    commands.push_back(Integer("r.vrs.rate", "Shading rate of the rate image: 0 = 1x1, 1 = 2x2, 2 = 4x4.", s.vrsRate,
                               [](std::int64_t v) -> std::uint32_t { return v <= 0 ? 0u : (v == 1 ? 5u : 10u); }));
    commands.push_back(Float("r.clouds", "Volumetric cloud coverage (0/off = clear sky).", s.clouds));
    commands.push_back(Toggle("r.ground.plane", "Draw the default grey ground plane (0/1). Default 1.", s.groundPlane));
    commands.push_back(Toggle("r.debug.ground", "Draw a second, lighter debug ground plane (0/1).", s.debugGround));
    commands.push_back(
        Toggle("r.meshshader_demo", "Toggle the mesh-shader cube demo (0/1). Default 0.", s.meshShaderDemo));
    commands.push_back(Toggle("r.spotlight.test", "Inject a shadow-casting test spot light (0/1).", s.spotlightTest));
    commands.push_back(
        Toggle("r.reflection.probe.gizmo", "Draw the reflection-probe gizmos (0/1).", s.reflectionProbeGizmo));
    commands.push_back(
        Float("r.material.metallic", "Global metallic override in [0, 1]; -1 = per entity.", s.materialMetallic));
    commands.push_back(
        Float("r.material.roughness", "Global roughness override; -1 = per entity.", s.materialRoughness));
    commands.push_back(
        Toggle("r.lightmap.enabled", "Multiply baked lightmaps into the scene (0/1).", s.lightmapEnabled));
    commands.push_back(Toggle("r.meshlet_demo", "Toggle the meshlet-driven cube demo (0/1).", s.meshletDemo));
    commands.push_back(Toggle("r.meshlet.static", "Drive the meshlet visibility pass from the world's entities (0/1).",
                              s.meshletStatic));
    commands.push_back(
        Toggle("r.meshlet.colorize", "Paint each meshlet with a hash-derived colour (0/1).", s.meshletColorize));
    commands.push_back(Float("r.pom", "Parallax occlusion mapping depth scale (0/off disables).", s.pom));
    commands.push_back(Toggle("r.pom.shadow", "Parallax occlusion self-shadowing (0/1).", s.pomShadow));
    commands.push_back(Toggle("r.rt.refraction", "Ray-traced refraction (0/1).", s.rtRefraction));
    commands.push_back(Toggle("r.ddgi", "DDGI probe volume instead of per-pixel GI (0/1).", s.ddgi));
    commands.push_back(Toggle("r.mh.demo", "Spawn the point-cloud face demo (0/1).", s.metaHumanDemo));
    for (ConsoleCommand& command : MakeAsyncCommands()) {
        commands.push_back(std::move(command));
    }
    commands.push_back(Toggle("r.rvt.enabled", "Sample the runtime virtual texture (0/1).", s.rvtSamplingEnabled));
    commands.push_back(Integer("r.rvt.visualize", "Frames between virtual-texture statistics lines (0 = off).",
                               s.rvtVisualizeCadence,
                               [](std::int64_t v) { return v < 0 ? 0 : (v > 0xFFFFFFFFll ? 0xFFFFFFFFll : v); }));

    commands.push_back(
        {"r.taa", "Temporal anti-aliasing (0/1). Default 1; restarts the history.", [&s](const ConsoleArgs& args) {
             if (!args.empty()) {
                 s.taa = ParseToggle(args[0]);
                 s.taaHistoryValid = false;
             }
             return Reply("r.taa", s.taa);
         }});
    commands.push_back(
        {"r.upscale", "Temporal upscaler below render scale 1 (0/1). Default 1.", [&s](const ConsoleArgs& args) {
             if (!args.empty()) {
                 const bool value = ParseToggle(args[0]);
                 if (value != s.upscale) {
                     s.upscaleHistoryReset = true;
                 }
                 s.upscale = value;
             }
             return Reply("r.upscale", s.upscale);
         }});
    commands.push_back({"r.debug.frustum", "Freeze the current view frustum and draw it as a wireframe (0/1).",
                        [this](const ConsoleArgs& args) {
                            if (!args.empty()) {
                                settings.debugFrustum = ParseToggle(args[0]);
                                if (settings.debugFrustum) {
                                    settings.frozenFrustum = lastViewProj;
                                }
                            }
                            return Reply("r.debug.frustum", settings.debugFrustum);
                        }});
    commands.push_back({"r.terrain.test", "Render the procedural test landscape (0/1).", [&s](const ConsoleArgs& args) {
                            if (!args.empty()) {
                                const bool value = ParseToggle(args[0]);
                                if (value && !s.terrainTestEnabled) {
                                    s.terrainTestBuilt = false;  // build it again
                                }
                                s.terrainTestEnabled = value;
                            }
                            return Reply("r.terrain.test", s.terrainTestEnabled);
                        }});
    return commands;
}

std::vector<ConsoleCommand> Renderer::MakeCullCommands() {
    RendererSettings& s = settings;
    std::vector<ConsoleCommand> commands;
    commands.push_back(Toggle("r.cull", "Toggle GPU compute frustum culling (0/1). Default 1.", s.gpuCull));
    commands.push_back(Toggle("r.mdi",
                              "Toggle the single multi-draw-indirect static batch (0/1). Default 1. 0 forces the "
                              "per-slot drawCount=1 loop that devices without multiDrawIndirect (Mali) always use.",
                              s.multiDrawIndirect));
    commands.push_back(
        {"r.prerotate",
         "Pre-rotate the swap chain to the display's transform (0/1). Default 1. On Android in landscape 1 lets the "
         "display scan the frame out as-is; 0 presents an identity swap chain and the compositor rotates it (an extra "
         "GPU pass). Rebuilds the swap chain.",
         [this](const ConsoleArgs& args) {
             if (!args.empty()) {
                 const bool value = ParseToggle(args[0]);
                 if (value != vulkan::IsPreRotationEnabled()) {
                     vulkan::SetPreRotationEnabled(value);
                     if (swapchain) {
                         Resize(displayWidth, displayHeight);
                     }
                 }
             }
             return fmt::format("r.prerotate = {} (swap chain rotation {})", vulkan::IsPreRotationEnabled() ? 1 : 0,
                                swapchain ? swapchain->GetTransform() : 0u);
         }});
    commands.push_back(
        Toggle("r.sky", "Draw the sky dome (0/1). Default 1; 0 skips DrawSky (pass-cost splits on mobile).", s.sky));
    commands.push_back(Toggle("r.composite.easu",
                              "Edge-adaptive (FSR1-style) upscale in the composite pass when r.renderScale < 1 (0/1). "
                              "Default 1; 0 = plain bilinear (one tap instead of six).",
                              s.compositeEasu));
    commands.push_back(
        {"r.scene.lite",
         "Lite scene fragment shader (0/1): the mobile Low tier's PBR - 4-tap cascade shadow, no point/spot shadow "
         "atlases, no area lights, SH + sky-LUT indirect. Rebuilds the scene pipeline.",
         [this](const ConsoleArgs& args) -> std::string {
             const std::string failed = "r.scene.lite: scene pipeline rebuild FAILED";
             if (!args.empty()) {
                 const bool value = ParseToggle(args[0]);
                 if (value != settings.sceneLite) {
                     settings.sceneLite = value;
                     if (initialized) {
                         if (!device) {
                             return failed;
                         }
                         // Frames in flight may still use the old pipeline.
                         device->WaitIdle();
                         if (!CreateScenePipeline()) {
                             return failed;
                         }
                     }
                 }
             }
             const bool bindless = bindlessRegistry && bindlessRegistry->GetDescriptorSet() != VK_NULL_HANDLE;
             return Reply("r.scene.lite", settings.sceneLite) +
                    (bindless ? "" : " (no bindless texturing: full shader in use)");
         }});
    commands.push_back(Toggle("r.wireframe", "Toggle scene wireframe overlay (0/1).", s.wireframe));
    commands.push_back({"r.shadow.cascades",
                        "Active sun-shadow cascades (1..4, default 4). Fewer = fewer caster draws; the far range "
                        "shares the last one.",
                        [&s](const ConsoleArgs& args) {
                            if (!args.empty()) {
                                std::int32_t parsed = 0;
                                if (!ParseLeadingInt32(args[0], parsed)) {
                                    return std::string("usage: r.shadow.cascades <1..4>");
                                }
                                s.shadowCascades =
                                    parsed <= 0 ? 1u : (parsed >= 5 ? 4u : static_cast<std::uint32_t>(parsed));
                            }
                            return Reply("r.shadow.cascades", static_cast<std::int64_t>(s.shadowCascades));
                        }});
    commands.push_back({"r.scene.skipslot",
                        "Skip the static-batch draw of one mesh slot (-1 = none, default). See r.cullstats for slot "
                        "ids.",
                        [&s](const ConsoleArgs& args) {
                            if (!args.empty()) {
                                std::int32_t parsed = 0;
                                if (!ParseLeadingInt32(args[0], parsed)) {
                                    return std::string("usage: r.scene.skipslot <-1..568>");
                                }
                                s.sceneSkipSlot = parsed < -1 ? -1 : (parsed > 568 ? 568 : parsed);
                            }
                            return Reply("r.scene.skipslot", static_cast<std::int64_t>(s.sceneSkipSlot));
                        }});
    commands.push_back(Toggle("r.scene.draws",
                              "Issue the static-batch scene draws (0/1, default 1). 0 measures the pass's fixed cost.",
                              s.sceneDraws));
    commands.push_back(Toggle("r.cullstats", "Toggle per-frame cull/draw stat logging (0/1).", s.cullStats));
    return commands;
}

void Renderer::RegisterSettingsCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    for (ConsoleCommand& command : MakeSettingsCommands()) {
        console.RegisterCommand(command.name, command.help, std::move(command.handler));
    }
}

}  // namespace kavo::rhi
