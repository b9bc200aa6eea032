// The renderer's GPU profiler: zones are timed only while a frame records,
// in the slot being recorded.

#include "engine/core/log.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Returns the zone's handle for EndGPUZone, or -1 when no command buffer is open to take the
// commands.
std::int32_t Renderer::BeginGPUZone(const char* name) {
    if (!frameSlots.recording) {
        return -1;
    }
    return profiler->BeginZone(CurrentFramePass(*this), name);
}

// BeginFrame turns recording on after opening the command buffer and EndFrame turns it off after
// closing it, so a late call is dropped here.
void Renderer::EndGPUZone(std::int32_t zone) {
    if (!frameSlots.recording) {
        return;
    }
    profiler->EndZone(CurrentFramePass(*this), zone);
}

// Not tied to recording, as it writes no GPU commands.
void Renderer::RecordGPUProfileSample(const char* name, std::uint8_t depth, double ms) {
    profiler->RecordSample(name, depth, ms);
}

std::string Renderer::FormatGPUProfile() const {
    return profiler->Format();
}

void Renderer::SetShadowMapResolution(std::uint32_t size) {
    if (initialized) {
        Log(LogLevel::Warning, kLogCategory, "SetShadowMapResolution({}) ignored: call before Initialize()", size);
        return;
    }
    // The stored size can differ from the requested one because it is rounded first.
    settings.shadowMapResolution = RoundShadowMapResolution(size);
}

}  // namespace kavo::rhi
