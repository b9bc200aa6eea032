// The r.* commands of the renderer's settings. Every handler reaches its
// renderer through the liveness token (RegisterRendererCommand), so a command
// run after the renderer is gone replies "no renderer" and changes nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/ddgi/ddgi_commands.h"
#include "engine/rhi/private/particles/particle_commands.h"
#include "engine/rhi/private/pathtracer/path_tracer_commands.h"
#include "engine/rhi/private/pathtracer/path_tracer_denoise_commands.h"
#include "engine/rhi/private/pathtracer/path_tracer_light_commands.h"
#include "engine/rhi/private/pathtracer/path_tracer_material_commands.h"
#include "engine/rhi/private/probes/reflection_probe_commands.h"
#include "engine/rhi/private/sdf/distance_field_commands.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/cull_commands.h"
#include "engine/rhi/private/settings/material_commands.h"
#include "engine/rhi/private/settings/renderer_command_table.h"
#include "engine/rhi/private/settings/renderer_settings_commands.h"
#include "engine/rhi/private/settings/rt_gi_commands.h"
#include "engine/rhi/private/settings/rt_reflection_commands.h"
#include "engine/rhi/private/settings/rt_visibility_commands.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/private/settings/sun_fog_commands.h"
#include "engine/rhi/private/settings/tone_commands.h"
#include "engine/rhi/private/shadows/vsm_commands.h"
#include "engine/rhi/private/skinning/async_commands.h"
#include "engine/rhi/private/vrs/vrs_tile_classifier.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

/// A material override: "off" stores -1 and says so; a number is stored with
/// values above 1 lowered to 1 and negative values kept (they mean off).
Command MaterialOverride(std::string name, std::string help, float RendererSettings::*field) {
    // The name is copied and not moved, because the handler below captures it as well.
    Command command{name, std::move(help), nullptr};
    // The handler holds its own copy of the name and a pointer to the member, not to a value. The
    // field is looked up in whichever renderer is passed in at the call, so the command can be
    // built before any renderer is known.
    command.body = [name, field](Renderer& r, const ConsoleArgs& args) {
        if (!args.empty()) {
            if (IsOffWord(args[0])) {
                r.settings.*field = -1.0f;
                return name + " = off";
            }
            float parsed = 0.0f;
            // Parsing goes into a local first, so a mistyped word replies the usage and leaves the
            // current override in place.
            if (!ParseFloatWord(args[0], parsed)) {
                return UsageReply(name, "<0..1|off>");
            }
            // Only the upper side is limited: 1.5 is stored as 1, 0.4 stays 0.4 and -1 stays -1.
            // The transmission override differs here, since it clamps a typed negative number to
            // 0.
            r.settings.*field = std::min(parsed, 1.0f);
        }
        // A typed "-1" and a later query both print the stored number, "-1.000000"; only the word
        // "off" is answered with "off".
        return Reply(name, r.settings.*field);
    };
    return command;
}

/// Puts the commands in the registrar table's order. A command the table
/// does not list goes last, so a forgotten table entry still registers (and
/// the table test names it).
std::vector<Command> InTableOrder(std::vector<Command> commands) {
    // Names the table lacks all get the same index, the table's size, so they compare equal and
    // end up behind the listed ones. The sort has to be stable so that these keep the order in
    // which they were added.
    std::stable_sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) {
        return RendererCommandTableIndex(a.name) < RendererCommandTableIndex(b.name);
    });
    return commands;
}

}  // namespace

// The stored closure captures a copy of the token and not this, because the console can keep the
// command longer than the renderer lives. The renderer pointer behind the token is read anew on
// each call, and null there ends the call before the body can touch a renderer.
void Renderer::RegisterRendererCommand(const std::string& name, const std::string& help, CommandBody body) {
    core::ConsoleSystem::Get().RegisterCommand(
        name, help, [token = commandToken, body = std::move(body)](const ConsoleArgs& args) -> std::string {
            Renderer* renderer = *token;
            if (renderer == nullptr) {
                return kNoRendererReply;
            }
            return body(*renderer, args);
        });
}

// Takes the list by value so that each body can be moved into the console's closure. The order of
// the list is the order of registration, which is why MakeSettingsCommands sorts before handing
// its list over.
void Renderer::RegisterRendererCommands(std::vector<Command> commands) {
    for (Command& command : commands) {
        RegisterRendererCommand(command.name, command.help, std::move(command.body));
    }
}

// Collects the commands defined here and those of the other families into one list and sorts it at
// the end. The order of the push_back calls therefore matters only for names that the command
// table lacks. Nothing here touches a renderer; the handlers receive theirs when they run.
std::vector<Renderer::Command> MakeSettingsCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;

    commands.push_back(Toggle("r.bloom", "Toggle bloom (inline threshold-Gaussian in composite). Default 1.", &S::bloom));
    // With a lower bound of 0 and no upper one, a negative intensity is stored as 0 and a large
    // one is kept. StoresLowerBound makes the word "nan" acceptable and stores 0 for it.
    commands.push_back(FloatSetting("r.bloom.intensity", "Bloom intensity multiplier (default 0.6).",
                                    &S::bloomIntensity, 0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.bloom.threshold",
                                    "Bloom brightness threshold; HDR values above this contribute. Default 1.0.",
                                    &S::bloomThreshold, 0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.bloom.radius", "Bloom kernel radius (pixel offset multiplier). Default 4.0.",
                                    &S::bloomRadius, 0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    // A report only: the classifier runs on its built-in sample and nothing
    // the renderer keeps changes.
    commands.push_back({"r.vrs", "Report attachment-VRS device support + a sample rate-map distribution.",
                        [](Renderer& r, const ConsoleArgs&) -> std::string {
                            // The device pointer is tested first, so the report also works while
                            // there is no device and then says "unsupported".
                            const bool supported = r.device && r.device->GetCaps().attachmentShadingRate;
                            const VRSTileReport report = ClassifyVRSSample();
                            return fmt::format("r.vrs: device VRS={}, sample map {}x{}, coarse tiles={}/{}",
                                               supported ? "supported" : "unsupported", report.columns, report.rows,
                                               report.coarseTiles, report.tiles);
                        }});
    commands.push_back(
        {"r.vrs.enable", "Enable attachment-based VRS on the main mesh pass. 1 = on, 0 = off.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             if (!args.empty()) {
                 const bool on = ParseToggleArgument(args[0]);
                 // Only switching on needs the capability; switching off is accepted on any
                 // device. The refusal returns before the assignment, so the stored setting stays
                 // as it was. Having no device counts as having no support.
                 if (on && !(r.device && r.device->GetCaps().attachmentShadingRate)) {
                     return "r.vrs.enable: device does not support attachment VRS";
                 }
                 r.settings.vrsEnable = on;
             }
             return Reply("r.vrs.enable", r.settings.vrsEnable);
         }});
    commands.push_back({"r.vrs.rate", "Uniform VRS rate: 0=1x1 (full), 1=2x2, 2=4x4.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            // A query can print only the byte, since the index that was typed is
                            // not kept: after "r.vrs.rate 1" it replies "r.vrs.rate byte = 5".
                            if (args.empty()) {
                                return fmt::format("r.vrs.rate byte = {}", r.settings.vrsRate);
                            }
                            // Never a usage reply: what is no whole number selects the coarsest rate.
                            std::uint64_t value = 2;
                            if (!ParseUnsignedWord(args[0], value)) {
                                value = 2;
                            }
                            // The minimum is taken in 64 bits before narrowing. If the cast came
                            // first, 4294967296 would turn into 0 and select the full rate; this
                            // way it gives 2. A negative number has wrapped to a huge value by now
                            // and gives 2 as well.
                            const std::uint32_t index = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 2));
                            // The setting holds the byte from this table and not the index, so
                            // "r.vrs.rate 1" stores 5 and replies "r.vrs.rate = 1 (rate byte 5)".
                            // The index is at most 2 here, which keeps the lookup inside the three
                            // entries.
                            static constexpr std::uint32_t kRateBytes[3] = {0, 5, 10};
                            r.settings.vrsRate = kRateBytes[index];
                            return fmt::format("r.vrs.rate = {} (rate byte {})", index, r.settings.vrsRate);
                        }});
    commands.push_back(Toggle("r.ground.plane",
                              "Draw the default 100x100 grey ground plane at y=0 (0/1, default 1). Turn off for a game "
                              "that draws its own ground, so objects resting at y=0 don't z-fight this plane.",
                              &S::groundPlane));
    commands.push_back(Toggle("r.debug.ground",
                              "Draw a large gray plane at y=-0.5 (0/1). Gives shadows + SSAO + reflections something "
                              "visible to fall on in the empty demo.",
                              &S::debugGround));
    commands.push_back(Toggle("r.spotlight.test", "Inject a shadow-casting test spot light. 1 = on, 0 = off.",
                              &S::spotlightTest));
    commands.push_back(Toggle("r.ssr", "Toggle screen-space reflections (0/1). Default 1.", &S::ssr));
    commands.push_back(
        FloatSetting("r.ssr.distance", "SSR ray-march max distance (default 50.0).", &S::ssrDistance, 0.0f, kNoUpperBound));
    // Metallic and roughness share one handler shape and differ only in the field they point at.
    // Both read a negative value as "use the entity's own parameter", so a new override built this
    // way needs a reader that treats negatives the same.
    commands.push_back(MaterialOverride("r.material.metallic",
                                        "Global metallic override [0..1], or -1/off to use per-entity MaterialParams.",
                                        &S::materialMetallic));
    commands.push_back(MaterialOverride("r.material.roughness",
                                        "Global roughness override [0..1], or -1/off to use per-entity MaterialParams.",
                                        &S::materialRoughness));
    commands.push_back(Toggle("r.dh.demo", "Spawn a synthetic DigitalHuman face point cloud. 1 = spawn, 0 = stop spawning.", &S::digitalHumanDemo));
    // The loop variable is a copy on purpose. The elements of a braced list are const, so a
    // reference to them would make the std::move below copy each command instead of moving it.
    for (std::vector<Command> family : {MakeAsyncCommands(), MakeToneCommands(), MakeSunFogCommands(),
                                        MakeMaterialOverrideCommands(), MakeReflectionProbeCommands(),
                                        MakeDistanceFieldCommands(), MakeParticleCommands(),
                                        MakeRTVisibilityCommands(), MakeRTReflectionCommands(), MakeRTGICommands(),
                                        MakeVirtualShadowCommands(), MakePathTracerCommands(), MakeDDGICommands(),
                                        MakePathTracerLightCommands(), MakePathTracerDenoiseCommands(),
                                        MakePathTracerMaterialCommands(), MakePathTracerCameraFogCommands()}) {
        for (Command& command : family) {
            commands.push_back(std::move(command));
        }
    }
    // Any argument restarts the history, even one that leaves the value as
    // it was: "r.taa 1" is how a caller asks for an unblended next frame.
    commands.push_back({"r.taa", "Toggle Temporal Anti-Aliasing (0/1). Default 1.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                r.settings.taa = ParseToggleArgument(args[0]);
                                // The next frame must not blend with frames gathered under the
                                // earlier setting, so the history is marked invalid along with the
                                // change. A plain query skips this block and leaves the history
                                // alone.
                                r.settings.taaHistoryValid = false;
                            }
                            return Reply("r.taa", r.settings.taa);
                        }});
    commands.push_back(FloatSetting("r.taa.sharp",
                                    "TAA inline unsharp-mask strength (0.0 = off, ~0.3 default, ~0.6 strong).",
                                    &S::taaSharpen, 0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(Toggle("r.fxaa",
                              "Toggle FXAA in composite (0/1). Default 1. With TAA on, FXAA is usually redundant — "
                              "disable for sharper output.",
                              &S::fxaa));
    commands.push_back({"r.upscale",
                        "Toggle FSR2-lite temporal-spatial upscaler (0/1). Default 1. Only active when r.renderScale "
                        "< 1.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                const bool value = ParseToggleArgument(args[0]);
                                // The comparison needs the old value, so it comes before the
                                // assignment. Unlike r.taa, typing the value that is already set
                                // keeps the accumulated history; only a real change asks for a
                                // reset.
                                if (value != r.settings.upscale) {
                                    r.settings.upscaleHistoryReset = true;
                                }
                                r.settings.upscale = value;
                            }
                            return Reply("r.upscale", r.settings.upscale);
                        }});
    // A change rebuilds every size-dependent target through Resize, which
    // registers this command again while it runs; the console runs a copy of
    // the handler, so that is safe. The word "nan" is read, fails the
    // difference test and is never stored.
    commands.push_back({"r.renderScale", "Render resolution scale [0.25..1.0]. 1.0 = native. Default 1.0.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                float parsed = 0.0f;
                                if (!ParseFloatWordOrNaN(args[0], parsed)) {
                                    return UsageReply("r.renderScale", "<0.25..1.0>");
                                }
                                // Both comparisons are false for a NaN, so it passes through
                                // unclamped and is dropped by the difference test below. Ordinary
                                // numbers are clamped: 0.1 gives 0.25 and 2 gives 1. ClampSetting
                                // would not do here, as it would turn a NaN into 0.25 and trigger
                                // a rebuild.
                                const float value = parsed < 0.25f ? 0.25f : (parsed > 1.0f ? 1.0f : parsed);
                                // The tolerance keeps a value that is practically unchanged from
                                // rebuilding the targets. At a scale of 1.0, typing 0.99995
                                // differs by about 0.00005 and is ignored, while 0.9 goes through.
                                if (std::fabs(value - r.settings.renderScale) > 0.0001f) {
                                    // The scale must be stored before Resize is called. The
                                    // display size passed on is the current one, so the new scale
                                    // can reach the rebuild only through the settings.
                                    r.settings.renderScale = value;
                                    r.Resize(r.displayWidth, r.displayHeight);
                                    // What the upscaler accumulated belongs to the previous render
                                    // scale, so it is asked to start again once the rebuild has
                                    // run.
                                    r.settings.upscaleHistoryReset = true;
                                }
                            }
                            return Reply("r.renderScale", r.settings.renderScale);
                        }});
    commands.push_back({"r.debug.frustum",
                        "Toggle camera-frustum wireframe debug viz. Captures the current view-projection on enable; "
                        "the lines stay fixed in the world as you move the camera, so you can walk around what the "
                        "camera was looking at.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                const bool value = ParseToggleArgument(args[0]);
                                // The view is captured only on the step from off to on. Typing
                                // "r.debug.frustum 1" again while it is on keeps the frustum
                                // captured first; to capture a new one, switch it off and on
                                // again. The test must read the old setting, so it stands before
                                // the assignment.
                                if (value && !r.settings.debugFrustum) {
                                    r.settings.frozenFrustum = r.lastViewProj;
                                }
                                r.settings.debugFrustum = value;
                            }
                            return Reply("r.debug.frustum", r.settings.debugFrustum);
                        }});
    // The scene pass builds the landscape while this is on and it is not
    // built; switching it on asks for a fresh build.
    commands.push_back({"r.terrain.test",
                        "Render the procedural test landscape (terrain/RVT harness scenarios). 1 = on, 0 = off.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                const bool value = ParseToggleArgument(args[0]);
                                // Only the step from off to on clears the built flag, so repeating
                                // "1" does not cause another build. Switching off leaves the flag
                                // alone, and the next switch on clears it.
                                if (value && !r.settings.terrainTestEnabled) {
                                    r.settings.terrainTestBuilt = false;  // build it again
                                }
                                r.settings.terrainTestEnabled = value;
                            }
                            return Reply("r.terrain.test", r.settings.terrainTestEnabled);
                        }});
    // Sorting waits until every family has been added, because the table mixes names from all of
    // them into one order.
    return InTableOrder(std::move(commands));
}

// Unlike MakeSettingsCommands, this list is returned unsorted, so the order of the push_back calls
// is the registration order. A new command has to be inserted at its intended place.
std::vector<Renderer::Command> MakeCullCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    commands.push_back(Toggle("r.cull", "Toggle GPU compute frustum culling (0/1). Default 1.", &S::gpuCull));
    commands.push_back(Toggle("r.mdi",
                              "Toggle the single multi-draw-indirect static batch (0/1). Default 1. 0 forces the "
                              "per-slot drawCount=1 loop that devices without multiDrawIndirect (Mali) always use.",
                              &S::multiDrawIndirect));
    commands.push_back(
        {"r.prerotate",
         "Pre-rotate the swap chain to the display's transform (0/1). Default 1. On Android in landscape 1 lets the "
         "display scan the frame out as-is; 0 presents an identity swap chain and the compositor rotates it (an extra "
         "GPU pass). Rebuilds the swap chain.",
         [](Renderer& r, const ConsoleArgs& args) {
             if (!args.empty()) {
                 const bool value = ParseToggleArgument(args[0]);
                 // The flag lives behind free functions and not in RendererSettings, so it is not
                 // tied to one renderer. It is set before Resize so that the rebuilt swap chain
                 // can pick it up. Without a swap chain the flag is just stored, and an unchanged
                 // value avoids the rebuild.
                 if (value != vulkan::IsPreRotationEnabled()) {
                     vulkan::SetPreRotationEnabled(value);
                     if (r.swapchain) {
                         r.Resize(r.displayWidth, r.displayHeight);
                     }
                 }
             }
             // The reply gives the flag and, separately, the transform reported by the current
             // swap chain, which prints as 0 while there is none. The transform is read after a
             // possible rebuild, so it describes the new swap chain.
             return fmt::format("r.prerotate = {} (swap chain rotation {})", vulkan::IsPreRotationEnabled() ? 1 : 0,
                                r.swapchain ? r.swapchain->GetTransform() : 0u);
         }});
    commands.push_back(
        Toggle("r.sky", "Draw the sky dome (0/1). Default 1; 0 skips DrawSky (pass-cost splits on mobile).", &S::sky));
    commands.push_back(Toggle("r.composite.easu",
                              "Edge-adaptive (FSR1-style) upscale in the composite pass when r.renderScale < 1 (0/1). "
                              "Default 1; 0 = plain bilinear (one tap instead of six).",
                              &S::compositeEasu));
    commands.push_back(
        {"r.scene.lite",
         "Lite scene fragment shader (0/1): the mobile Low tier's PBR - 4-tap cascade shadow, no point/spot shadow "
         "atlases, no area lights, SH + sky-LUT indirect. Rebuilds the scene pipeline.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             // Both failure paths below return this same text, one for a missing device and one
             // for a pipeline that could not be created.
             const std::string failed = "r.scene.lite: scene pipeline rebuild FAILED";
             if (!args.empty()) {
                 const bool value = ParseToggleArgument(args[0]);
                 if (value != r.settings.sceneLite) {
                     // CreateScenePipeline takes no arguments, so the new value has to be in the
                     // settings before it is called.
                     r.settings.sceneLite = value;
                     // Before the renderer is initialised the value is only stored, with no wait
                     // and no rebuild.
                     if (r.initialized) {
                         if (!r.device) {
                             return failed;
                         }
                         // Frames in flight may still use the old pipeline.
                         r.device->WaitIdle();
                         if (!r.CreateScenePipeline()) {
                             return failed;
                         }
                     }
                 }
             }
             // The note depends on the missing bindless set alone and not on the setting, so it
             // follows "r.scene.lite = 0" too. With the setting at 1 it tells the user why the
             // lite shader is not in use.
             const bool bindless = r.textureTable->BindlessSet() != VK_NULL_HANDLE;
             return Reply("r.scene.lite", r.settings.sceneLite) +
                    (bindless ? "" : " (no bindless texturing: full shader in use)");
         }});
    commands.push_back(Toggle("r.wireframe", "Toggle scene wireframe overlay (0/1).", &S::wireframe));
    commands.push_back({"r.shadow.cascades",
                        "Active sun-shadow cascades (1..4, default 4). Fewer = fewer caster draws; the far range "
                        "shares the last one.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                std::int32_t parsed = 0;
                                if (!ParseInt32Word(args[0], parsed)) {
                                    return UsageReply("r.shadow.cascades", "<1..4>");
                                }
                                // The range is tested on the signed number before the cast, since
                                // a negative one would otherwise become a huge unsigned count and
                                // be stored as 4. As written, -3 and 0 give 1, 3 stays 3 and 9
                                // gives 4.
                                r.settings.shadowCascades =
                                    parsed <= 0 ? 1u : (parsed >= 5 ? 4u : static_cast<std::uint32_t>(parsed));
                            }
                            // The cast picks the signed integer overload of Reply. Without it the
                            // call would be ambiguous, because a 32-bit unsigned value converts
                            // equally well to bool, float and std::int64_t.
                            return Reply("r.shadow.cascades", static_cast<std::int64_t>(r.settings.shadowCascades));
                        }});
    commands.push_back({"r.scene.skipslot",
                        "Skip the static-batch draw of one mesh slot (-1 = none, default). See r.cullstats for slot "
                        "ids.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                std::int32_t parsed = 0;
                                if (!ParseInt32Word(args[0], parsed)) {
                                    return UsageReply("r.scene.skipslot", "<-1..568>");
                                }
                                // Everything below -1 means the same as -1, no slot skipped, so -7
                                // is stored as -1. Numbers above the last accepted slot are
                                // lowered to it: 600 gives 568. The usage text repeats this range
                                // and has to change with it.
                                r.settings.sceneSkipSlot = parsed < -1 ? -1 : (parsed > 568 ? 568 : parsed);
                            }
                            return Reply("r.scene.skipslot", static_cast<std::int64_t>(r.settings.sceneSkipSlot));
                        }});
    commands.push_back(Toggle("r.scene.draws",
                              "Issue the static-batch scene draws (0/1, default 1). 0 measures the pass's fixed cost.",
                              &S::sceneDraws));
    // The slot ids that r.scene.skipslot takes are found through this logging, so the two commands
    // are used together.
    commands.push_back(Toggle("r.cullstats", "Toggle per-frame cull/draw stat logging (0/1).", &S::cullStats));
    return commands;
}

// Each call builds a fresh list, because registration moves the handlers out of the one it is
// given. This allows the commands to be registered again after a resize.
void Renderer::RegisterSettingsCommands() {
    RegisterRendererCommands(MakeSettingsCommands());
}

}  // namespace kavo::rhi
