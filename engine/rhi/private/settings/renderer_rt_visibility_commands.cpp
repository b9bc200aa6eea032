// The ray-traced ambient-occlusion and sun-shadow commands. They only read
// and write settings, so they answer and store on a device without ray
// tracing too (where the effects never trace).

#include "engine/rhi/private/settings/rt_visibility_commands.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

std::vector<Renderer::Command> MakeRTVisibilityCommands() {
    using S = RendererSettings;
    std::vector<Renderer::Command> commands;
    commands.push_back(
        Toggle("r.rt.ao", "Toggle hardware ray-traced AO. Default 1 (off when RT caps absent).", &S::rtAo));
    commands.push_back(Toggle("r.rt.ao.viz", "Show raw AO as grayscale in composite (debug). Default 0.", &S::rtAoViz));
    commands.push_back(FloatSetting("r.rt.ao.radius", "RT AO ray tMax in metres (default 0.5).", &S::rtAoRadius, 0.01f,
                                    kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(Toggle("r.rt.shadows", "Toggle hardware RT sun shadows. Default 1 (off when RT caps absent).",
                              &S::rtShadows));
    commands.push_back(FloatSetting("r.rt.shadows.maxdist", "RT shadow ray tMax in metres (default 1000).",
                                    &S::rtShadowsMaxDistance, 0.1f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    return commands;
}

}  // namespace kavo::rhi
