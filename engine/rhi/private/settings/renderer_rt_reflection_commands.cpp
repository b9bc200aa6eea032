// The ray-traced reflection and refraction commands. They only read and
// write settings, so they answer and store on a device without ray tracing
// too (where neither effect traces).

#include "engine/rhi/private/settings/rt_reflection_commands.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

std::vector<Renderer::Command> MakeRTReflectionCommands() {
    using S = RendererSettings;
    std::vector<Renderer::Command> commands;
    commands.push_back(Toggle("r.rt.reflections", "Toggle hardware RT reflections. Default 1 (off when RT caps absent).",
                              &S::rtReflections));
    commands.push_back(
        Toggle("r.rt.refraction", "Toggle raster RT refraction / global glass. Default 0.", &S::rtRefraction));
    // An index below 1.01 would refract nothing (or turn the ray around).
    commands.push_back(FloatSetting("r.rt.refraction.ior", "RT refraction index of refraction (default 1.5).",
                                    &S::rtRefractionIor, 1.01f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.rt.reflections.maxdist", "RT reflection ray tMax in metres (default 100).",
                                    &S::rtReflectionsMaxDistance, 0.1f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    return commands;
}

}  // namespace kavo::rhi
