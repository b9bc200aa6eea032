// Shader hot reload on the renderer's side: recompiled SPIR-V for its shader
// files is queued between frames and, at the next frame boundary, once the
// frames in flight have finished with the old objects, the pipelines built
// from those files are rebuilt. A pipeline the new code cannot build is
// rebuilt from the code it had, so a bad edit never leaves a hole.

#include <algorithm>
#include <utility>

#include "engine/core/log.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/culling/gpu_culling.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/sky/sky_pass.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/text_ui/renderer_ui_inputs.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

constexpr std::uint32_t kSpirvMagic = 0x07230203u;

// The pipelines that can be rebuilt while running, with every shader file
// each may be built from (which one depends on device features and
// settings). ApplyQueuedShaderCode knows the step that builds each.
struct ReloadGroup {
    std::string_view label;
    std::vector<std::string_view> shaders;
};

const std::vector<ReloadGroup>& ReloadGroups() {
    static const std::vector<ReloadGroup> groups = {
        {"scene", {"scene.vert", "scene_full.frag", "scene_lite.frag", "scene_classic.vert", "scene_classic.frag"}},
        {"sky", {"sky.vert", "sky.frag", "sky_analytic.frag"}},
        {"shadow", {"shadow_depth.vert", "shadow_depth.frag"}},
        {"composite", {"fullscreen_uv.vert", "composite.frag", "composite_srgb.frag", "fog_layer.frag"}},
        {"UI", {"ui_bindless.vert", "ui_bindless.frag", "ui_legacy.vert", "ui_legacy.frag"}},
        {"motion-vector", {"fullscreen_uv.vert", "motion_vectors.frag"}},
        {"GPU cull", {"frustum_cull.comp"}},
        {"GPU skinning", {"gpu_skinning.comp"}},
        {"atmosphere", {"atmosphere_sky_view.comp", "atmosphere_aerial.comp"}},
        {"atmosphere tables", {"atmosphere_transmittance.comp", "atmosphere_multiscatter.comp"}},
    };
    return groups;
}

bool IsRebuilt(std::string_view name) {
    for (const ReloadGroup& group : ReloadGroups()) {
        if (std::find(group.shaders.begin(), group.shaders.end(), name) != group.shaders.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::span<const std::uint32_t> Renderer::FindShaderCode(std::string_view name) const {
    if (const auto it = shaderOverrides.applied.find(name); it != shaderOverrides.applied.end()) {
        return it->second;
    }
    return vulkan::FindEmbeddedShader(name);
}

bool Renderer::QueueShaderCode(std::string_view name, std::vector<std::uint32_t> words) {
    const std::span<const std::uint32_t> current = FindShaderCode(name);
    if (current.empty() || words.empty() || words[0] != kSpirvMagic) {
        return false;
    }
    if (std::equal(current.begin(), current.end(), words.begin(), words.end())) {
        // Changed back before the next frame: nothing to rebuild.
        if (const auto queued = shaderOverrides.queued.find(name); queued != shaderOverrides.queued.end()) {
            shaderOverrides.queued.erase(queued);
        }
        return false;
    }
    if (!IsRebuilt(name)) {
        Log(LogLevel::Warning, kLogCategory,
            "Shader hot reload: '{}' changed, but its pipeline is built only at start-up; restart to use it", name);
        return false;
    }
    shaderOverrides.queued.insert_or_assign(std::string(name), std::move(words));
    return true;
}

void Renderer::ApplyQueuedShaderCode() {
    if (shaderOverrides.queued.empty() || !device) {
        return;
    }
    // The frames in flight still record and read the old pipelines.
    device->WaitIdle();
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> queued;
    queued.swap(shaderOverrides.queued);

    // What each queued file was built from before: reloaded code, or the
    // program's own (no entry).
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> previous;
    for (auto& [name, words] : queued) {
        if (const auto it = shaderOverrides.applied.find(name); it != shaderOverrides.applied.end()) {
            previous.emplace(name, it->second);
        }
        shaderOverrides.applied.insert_or_assign(name, std::move(words));
    }

    const auto rebuild = [this](std::string_view label) {
        if (label == "scene") {
            return CreateScenePipeline();
        }
        if (label == "sky") {
            return sky->Create(MakeFramePassSetup(*this), atmosphere->SkyDrawSetLayout(), atmosphere->SkyDrawSet());
        }
        if (label == "shadow") {
            // The scene shader samples the cascades only while this pipeline exists.
            sceneEffects.shadowPipelineReady = shadows->CreatePipelines(MakeFramePassSetup(*this));
            return sceneEffects.shadowPipelineReady;
        }
        if (label == "composite") {
            return swapchain != nullptr &&
                   composite->Create(MakeFramePassSetup(*this), swapchain->GetFormat(), vk->environmentSetLayout);
        }
        if (label == "UI") {
            return ui->BuildPipeline(MakeFramePassSetup(*this), textureTable->Bindless(), UIOverlayTargetFormat(*this));
        }
        if (label == "motion-vector") {
            return motionVectors->BuildPipeline(MakeFramePassSetup(*this));
        }
        if (label == "GPU cull") {
            return culling->BuildPipeline(MakeFramePassSetup(*this));
        }
        if (label == "GPU skinning") {
            return skinning->BuildPipeline(MakeFramePassSetup(*this));
        }
        if (label == "atmosphere tables") {
            return atmosphere->RebuildTables(MakeFramePassSetup(*this));
        }
        return atmosphere->RebuildViewPipelines(MakeFramePassSetup(*this));
    };
    // The pipelines built once exist only where the device and settings gave
    // them; one that was never built is not built by a reload either.
    const auto built = [this](std::string_view label) {
        if (label == "motion-vector") {
            return motionVectors->Pipeline() != nullptr;
        }
        if (label == "GPU cull") {
            return culling->Pipeline() != nullptr;
        }
        if (label == "GPU skinning") {
            return skinning->Pipeline() != nullptr;
        }
        if (label == "atmosphere") {
            return atmosphere->SkyViewPipeline() != nullptr && atmosphere->AerialPipeline() != nullptr;
        }
        if (label == "atmosphere tables") {
            return atmosphere->TransmittancePipeline() != nullptr && atmosphere->MultiScatterPipeline() != nullptr;
        }
        return true;
    };
    for (const ReloadGroup& group : ReloadGroups()) {
        if (!built(group.label)) {
            // Never built on this device or with these settings: the new code
            // is kept for when it is.
            continue;
        }
        std::vector<std::string_view> changed;
        for (const std::string_view shader : group.shaders) {
            if (queued.contains(shader)) {
                changed.push_back(shader);
            }
        }
        if (changed.empty()) {
            continue;
        }
        if (rebuild(group.label)) {
            Log(LogLevel::Info, kLogCategory, "Shader hot reload: {} pipeline rebuilt", group.label);
            continue;
        }
        Log(LogLevel::Error, kLogCategory,
            "Shader hot reload: the {} pipeline cannot be built from the new code; keeping its previous shaders",
            group.label);
        for (const std::string_view shader : changed) {
            if (const auto it = previous.find(shader); it != previous.end()) {
                shaderOverrides.applied.insert_or_assign(std::string(shader), it->second);
            } else if (const auto applied = shaderOverrides.applied.find(shader);
                       applied != shaderOverrides.applied.end()) {
                shaderOverrides.applied.erase(applied);
            }
        }
        if (!rebuild(group.label)) {
            Log(LogLevel::Error, kLogCategory, "Shader hot reload: the {} pipeline could not be rebuilt", group.label);
        }
    }
}

}  // namespace kavo::rhi
