#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/pathtracer/path_tracer_records.h"
#include "engine/rhi/private/raytracing/emissive_triangle_list.h"

namespace kavo::rhi {

/// What the path tracer's sets name besides its own images and buffers. The
/// TLAS and the normal G-buffer may be remade (a new scene, a resize); the
/// sets are rewritten with the accumulation then.
struct PathTracerViews {
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    VkImageView skyViewLut = VK_NULL_HANDLE;   // shader read-only; the trace's and the CDF's sky
    VkImageView sceneNormal = VK_NULL_HANDLE;  // the denoiser's guide
    VkImageView sceneDepth = VK_NULL_HANDLE;   // its second guide: edges between surfaces
    VkSampler depthSampler = VK_NULL_HANDLE;   // for the depth view (read texel by texel)
};

/// What the path tracer is made from besides the device: the ray-tracing
/// scene's set layouts, which its pipeline layout continues with after its
/// own set 0, and the views its sets name.
struct PathTracerScene {
    VkDescriptorSetLayout chitSetLayout = VK_NULL_HANDLE;      // set 1: the closest hit's geometry
    VkDescriptorSetLayout bindlessSetLayout = VK_NULL_HANDLE;  // set 2; null without a bindless registry
    VkDescriptorSetLayout materialSetLayout = VK_NULL_HANDLE;  // set 3: the RT materials
    PathTracerViews views;
};

/// What one traced frame reads from the renderer and its ray-tracing scene.
struct PathTracerFrameInputs {
    PFN_vkCmdTraceRaysKHR traceRays = nullptr;  // null on a device that does not trace
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    std::uint64_t tlasAddress = 0;
    std::uint32_t instanceCount = 0;
    VkDescriptorSet chitSet = VK_NULL_HANDLE;      // set 1
    VkDescriptorSet bindlessSet = VK_NULL_HANDLE;  // set 2
    VkDescriptorSet materialSet = VK_NULL_HANDLE;  // set 3, this frame slot's
    /// This frame's emissive triangles, for mesh-emitter light sampling.
    const EmissiveTriangleList* emissive = nullptr;
    /// The camera and sun of this frame; the tracer fills in envCdfReady.
    PTFrameInputs camera;
    VkImage hdr = VK_NULL_HANDLE;          // the copy's destination
    VkImage sceneNormal = VK_NULL_HANDLE;  // a colour attachment between the scene's passes
    VkImage sceneDepth = VK_NULL_HANDLE;   // read-only depth once the scene's passes are done
    /// TAA or the upscaler ran this frame and left the HDR target sampled;
    /// otherwise it is still the scene pass's colour attachment.
    bool hdrSampled = false;
};

}  // namespace kavo::rhi
