// The ray-traced GI commands. They answer and store on a device without ray
// tracing too (where GI never traces); only r.rt.gi.denoise acts at once,
// pointing the scene's GI binding at the filtered or the raw image.

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/rt_gi_commands.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

using core::ConsoleArgs;

std::vector<Renderer::Command> MakeRTGICommands() {
    using S = RendererSettings;
    std::vector<Renderer::Command> commands;
    commands.push_back(
        Toggle("r.rt.gi", "Toggle hardware RT GI (diffuse indirect). Default 1 (off when RT caps absent).", &S::rtGi));
    commands.push_back(FloatSetting("r.rt.gi.maxdist", "RT GI ray tMax in metres (default 100).", &S::rtGiMaxDistance,
                                    0.1f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back({"r.rt.gi.denoise", "Toggle the RT GI a-trous denoiser (default 1).",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                const bool on = ParseToggleArgument(args[0]);
                                // Binding 7 may be in use by frames in flight;
                                // an unchanged value leaves it and them alone.
                                if (on != r.settings.rtGiDenoise) {
                                    r.settings.rtGiDenoise = on;
                                    if (r.device) {
                                        r.device->WaitIdle();
                                        r.rtGI->WriteCompositeBinding(r.device->GetDevice(), RtSharedSetsOf(r),
                                                                      RtGICompositeSwitchesOf(r));
                                    }
                                }
                            }
                            return Reply("r.rt.gi.denoise", r.settings.rtGiDenoise);
                        }});
    return commands;
}

}  // namespace kavo::rhi
