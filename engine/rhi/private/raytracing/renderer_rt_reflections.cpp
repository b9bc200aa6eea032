// Ray-traced reflections and refraction: one GGX-sampled reflection ray (or
// one refracted ray) per pixel per frame, shaded at the hit by the shared
// closest-hit shader (material, sun with a shadow ray, sky or probes) and
// blended into an RGBA16F image that the scene reads at sky-set binding 5.
// Without ray tracing the image still exists, cleared to 0, so that binding
// stays valid. Creating reflections also makes the closest-hit geometry set
// and the RT material sets that every material-evaluating effect binds.

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_material_effect_frame.h"
#include "engine/rhi/private/raytracing/rt_reflection_effect.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Builds, runs and tears down two traces that share one image, one descriptor set and one pipeline
// layout. Creation makes the sampler and the zeroed image first, then the layouts, pipeline and
// set, and raises the ready flags last. Refraction adds only a pipeline and needs reflections to
// be ready. Each frame, both dispatch methods go through TraceReflectionImage, which gathers push
// constants and five descriptor sets for DispatchRTEffect. Bit 5 of skySetEffectBindings (0x20)
// records that the sky set holds this image.
constexpr std::uint32_t kSkyReflectionBinding = 5;

}  // namespace

// A false result means that nothing will be traced, not that nothing was made: once the image step
// has passed, the image stays bound to the sky set whatever fails later. Layouts and the sampler
// are created only while their handles are null, so a later call picks up those an earlier, failed
// one left behind.
bool Renderer::CreateRTReflections() {
    if (!device || renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    RTReflectionEffect& refl = vk->rtReflections;
    const VkDevice vkDevice = device->GetDevice();
    // The sampler has to exist before the image is made, because CreateRTReflectionImage leaves
    // the sky binding unwritten while the sampler is null.
    if (refl.sampler == VK_NULL_HANDLE) {
        refl.sampler = CreateRTEffectSampler(vkDevice);
    }
    if (refl.sampler == VK_NULL_HANDLE || !CreateRTReflectionImage()) {
        return false;
    }
    const vulkan::DeviceCaps& caps = device->GetCaps();
    // Tested only after the image step, so that a device without ray tracing still gets a valid
    // image at binding 5.
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT reflections: hardware not available — env-set stub only");
        return false;
    }
    // The ray generation set reads all three views, so depth, normals and the sky-view table must
    // have been created before this effect.
    if (vk->depth.view == VK_NULL_HANDLE || vk->normal.view == VK_NULL_HANDLE ||
        vk->skyViewLut.view == VK_NULL_HANDLE) {
        return false;
    }
    // 1. Set 0.
    if (refl.setLayout == VK_NULL_HANDLE) {
        refl.setLayout = CreateRTReflectionSetLayout(vkDevice);
    }
    if (refl.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // 2-3. What every material-evaluating effect binds besides its own set.
    if (!WriteRTChitSet() || !CreateRTMaterialSets()) {
        return false;
    }
    // 4.
    if (!bindlessRegistry || bindlessRegistry->GetDescriptorSet() == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "RT reflections: bindless registry unavailable — skipping material sampling");
        return false;
    }
    if (vk->skySetLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory,
            "RT reflections: environment set layout missing — skipping prefiltered probe sample");
        return false;
    }
    // 5.
    if (refl.pipelineLayout == VK_NULL_HANDLE) {
        // The layout order is own set, closest-hit geometry, bindless textures, materials, sky.
        // The sets collected in TraceReflectionImage have to follow the same order, since Vulkan
        // matches bound sets to a pipeline layout by index.
        refl.pipelineLayout = CreateRTMaterialPipelineLayout(vkDevice, refl.setLayout, vk->rtScene.chitSetLayout,
                                                             bindlessRegistry->GetDescriptorSetLayout(),
                                                             vk->rtScene.rtMaterialSetLayout, vk->skySetLayout);
    }
    if (refl.pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    RTEffectShaders shaders;
    shaders.rayGeneration = FindShaderCode("rt_reflections.rgen");
    // A traced ray names its miss shader by index, so the order matters: sky is 0 and shadow is 1.
    // The refraction pipeline repeats this list.
    shaders.misses = {FindShaderCode("rt_sky.rmiss"), FindShaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {FindShaderCode("rt_material.rchit")};
    if (!CreateRTEffectPipeline(*device, shaders, refl.pipelineLayout, RTReflectionEffect::kMaxRecursionDepth,
                                "Failed to create RT reflection pipeline", refl.pipeline)) {
        return false;
    }
    refl.set = AllocateEffectDescriptorSet(*vk, refl.setLayout);
    if (refl.set == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT reflection descriptor set");
        return false;
    }
    // On a first creation the call inside CreateRTReflectionImage ran while refl.set was still
    // null, so the new set gets its contents here.
    WriteRTReflectionDescriptors();
    // The two flags have different readers: refl.ready is handed to the dispatch and checked by
    // CreateRTRefraction, while the sceneEffects copy is the renderer's own record. Both are
    // raised only once the set is written.
    refl.ready = true;
    sceneEffects.rtReflectionsReady = true;
    Log(LogLevel::Info, kLogCategory, "RT reflections ready ({}x{} RGBA16F; SBT {} B)", refl.image.size.width,
        refl.image.size.height, RTReflectionBindingTableBytes(caps));
    return true;
}

// Makes one descriptor set per frame in flight, each over that frame's own material buffer, so a
// frame being recorded doesn't share a set with one still on the GPU. Safe to repeat: finished
// slots are skipped, and after a failed allocation the next call carries on with the slots still
// empty.
bool Renderer::CreateRTMaterialSets() {
    if (!device) {
        return false;
    }
    RTSceneState& rt = vk->rtScene;
    const VkDevice vkDevice = device->GetDevice();
    if (rt.rtMaterialSetLayout == VK_NULL_HANDLE) {
        rt.rtMaterialSetLayout = CreateRTMaterialSetLayout(vkDevice);
        if (rt.rtMaterialSetLayout == VK_NULL_HANDLE) {
            return false;
        }
    }
    for (std::uint32_t i = 0; i < RTSceneState::kFramesInFlight; ++i) {
        // A slot without a buffer is passed over and the method still returns true, so success
        // doesn't promise a set in each slot. A slot that has a set is not rewritten either: it
        // keeps the buffer it was first given.
        if (rt.rtMaterialSets[i] != VK_NULL_HANDLE || !rt.materialBuffers[i]) {
            continue;
        }
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = vk->descriptorPool;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &rt.rtMaterialSetLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (AllocateDescriptorSets(&info, &set) != VK_SUCCESS) {
            return false;
        }
        // Offset 0 with VK_WHOLE_SIZE covers the buffer to its end, so the shader can index any
        // material without the element count being known here.
        const VkDescriptorBufferInfo whole{rt.materialBuffers[i]->GetHandle(), 0, VK_WHOLE_SIZE};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        write.pBufferInfo = &whole;
        vkUpdateDescriptorSets(vkDevice, 1, &write, 0, nullptr);
        // Stored only after the write, so a non-null entry in rtMaterialSets is one that already
        // points at its buffer.
        rt.rtMaterialSets[i] = set;
    }
    return true;
}

// Makes the image at the current render size and then repoints the descriptors that hold its view:
// the effect's own set, sky binding 5 and the DDGI set. A new image means a new view, so skipping
// one of these would leave a descriptor on the old one.
bool Renderer::CreateRTReflectionImage() {
    if (!device) {
        return false;
    }
    RTReflectionEffect& refl = vk->rtReflections;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(*device, RTReflectionEffect::kFormat, renderWidth, renderHeight,
                             VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}}, "RTReflections", refl.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    WriteRTReflectionDescriptors();
    // The sky set may not exist yet, and then neither the binding nor its bit is touched. The bit
    // is set only together with a real write, so 0x20 in the mask means that binding 5 holds this
    // image.
    if (vk->skySet != VK_NULL_HANDLE && refl.image.image.view != VK_NULL_HANDLE && refl.sampler != VK_NULL_HANDLE) {
        WriteEffectImage(device->GetDevice(), vk->skySet, kSkyReflectionBinding, refl.image.image.view, refl.sampler,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        vk->skySetEffectBindings |= 1u << kSkyReflectionBinding;
    }
    // DDGI's glossy mode writes this image.
    WriteDDGIDescriptors();
    return true;
}

// Gathers the current views and the acceleration structure afresh on each call, so it has to run
// again whenever one of them is recreated. The result of the write is dropped, and callers aren't
// told whether the set was filled.
void Renderer::WriteRTReflectionDescriptors() {
    if (!device) {
        return;
    }
    RTReflectionInputs inputs;
    inputs.tlas = vk->rtScene.tlas;
    inputs.depthView = vk->depth.view;
    inputs.normalView = vk->normal.view;
    inputs.skyViewLut = vk->skyViewLut.view;
    (void)WriteRTReflectionSet(device->GetDevice(), vk->rtReflections, inputs);
}

// Has to run after CreateRTReflections, whose layout, set and image it borrows. Only the ray
// generation shader differs; the miss and closest-hit lists match the reflection ones, so the same
// five sets serve both pipelines.
bool Renderer::CreateRTRefraction() {
    if (!device || !device->GetCaps().rayTracing) {
        return false;
    }
    RTReflectionEffect& refl = vk->rtReflections;
    if (!refl.ready || refl.pipelineLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "RT refraction: RT reflections not ready — skipping");
        return false;
    }
    RTEffectShaders shaders;
    shaders.rayGeneration = FindShaderCode("rt_refraction.rgen");
    shaders.misses = {FindShaderCode("rt_sky.rmiss"), FindShaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {FindShaderCode("rt_material.rchit")};
    if (!CreateRTEffectPipeline(*device, shaders, refl.pipelineLayout, RTReflectionEffect::kMaxRecursionDepth,
                                "RT refraction: pipeline create failed", refl.refractionPipeline)) {
        return false;
    }
    refl.refractionReady = true;
    sceneEffects.rtRefractionReady = true;
    Log(LogLevel::Info, kLogCategory, "RT refraction ready (SBT {} B)",
        RTReflectionBindingTableBytes(device->GetCaps()));
    return true;
}

namespace {

// One frame's reflection or refraction trace: the two differ in pipeline,
// toggle, frame counter and index of refraction (0 when reflecting).
void TraceReflectionImage(Renderer& r, const RTEffectPipeline& pipeline, bool ready, bool enabled, float ior,
                          std::uint32_t& frameCounter) {
    // Push constants and sets are useful only inside a recording frame with a command buffer, so
    // nothing is gathered otherwise.
    if (!r.device || !r.frameRecording || !r.frameCommandBuffers[r.frameIndex]) {
        return;
    }
    RTReflectionEffect& refl = r.vk->rtReflections;
    // The ray length comes from the reflection setting for refraction rays as well; only the index
    // of refraction and the counter vary between the two callers.
    const RTReflectionPush push = MakeRTReflectionPush(
        MakeRTMaterialPushInputs(r, frameCounter, r.settings.rtReflectionsMaxDistance, ior));
    std::array<VkDescriptorSet, 5> sets{};
    if (!CollectRTMaterialSets(r, refl.set, sets)) {
        return;  // not ready: a set it binds is missing
    }
    // The ready and enabled flags are passed on rather than tested here. The dispatch holds a view
    // of sets and a pointer to push, both locals, so it must not be kept beyond this call.
    RTEffectDispatch dispatch;
    dispatch.ready = ready;
    dispatch.enabled = enabled;
    dispatch.tlasAddress = r.vk->rtScene.tlasAddress;
    dispatch.instanceCount = r.vk->rtScene.instanceCount;
    dispatch.commandBuffer = r.frameCommandBuffers[r.frameIndex]->GetHandle();
    dispatch.pipeline = &pipeline;
    dispatch.layout = refl.pipelineLayout;
    dispatch.sets = sets;
    dispatch.pushConstants = &push;
    dispatch.pushConstantBytes = sizeof(push);
    // Vulkan requires these flags to cover the stages of the layout's push constant range. The
    // closest-hit stage is listed because the hit shader reads the block too.
    dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    dispatch.outputImage = refl.image.image.image;
    dispatch.normalImage = r.vk->normal.image;
    dispatch.width = refl.image.size.width;
    dispatch.height = refl.image.size.height;
    (void)DispatchRTEffect(*r.device, dispatch, frameCounter);
}

}  // namespace

void Renderer::DispatchRTReflections() {
    RTReflectionEffect& refl = vk->rtReflections;
    TraceReflectionImage(*this, refl.pipeline, refl.ready, settings.rtReflections, 0.0f, refl.frameCounter);
}

// Writes into the same refl.image as the reflection trace, but counts its frames in
// refractionFrameCounter, so the two sequences advance independently.
void Renderer::DispatchRTRefraction() {
    RTReflectionEffect& refl = vk->rtReflections;
    TraceReflectionImage(*this, refl.refractionPipeline, refl.refractionReady, settings.rtRefraction,
                         settings.rtRefractionIor, refl.refractionFrameCounter);
}

// Releases just the refraction pipeline; the layout, set and image belong to reflections and stay
// usable. The flags drop even without a device.
void Renderer::DestroyRTRefraction() {
    RTReflectionEffect& refl = vk->rtReflections;
    if (device) {
        DestroyRTEffectPipeline(device->GetDevice(), refl.refractionPipeline);
    }
    refl.refractionReady = false;
    sceneEffects.rtRefractionReady = false;
}

// The scene flags fall before the device check, so they are cleared even when there is nothing
// left to destroy.
void Renderer::DestroyRTReflections() {
    sceneEffects.rtReflectionsReady = false;
    sceneEffects.rtRefractionReady = false;
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    DestroyRTReflectionEffect(vkDevice, vk->rtReflections);
    // Clears bit 5 alone: a mask of 0xE0 (bindings 5, 6 and 7) becomes 0xC0, leaving shadows and
    // GI marked.
    vk->skySetEffectBindings &= ~(1u << kSkyReflectionBinding);
    // The shared closest-hit inputs go with the effect that made them; the
    // sets return with their pool.
    RTSceneState& rt = vk->rtScene;
    if (rt.chitSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, rt.chitSetLayout, nullptr);
    }
    rt.chitSetLayout = VK_NULL_HANDLE;
    rt.chitSet = VK_NULL_HANDLE;
    rt.chitSetStale = false;
    if (rt.rtMaterialSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, rt.rtMaterialSetLayout, nullptr);
    }
    rt.rtMaterialSetLayout = VK_NULL_HANDLE;
    // These must go back to null, because CreateRTMaterialSets skips any slot that holds a handle
    // and would otherwise keep sets from the old layout.
    rt.rtMaterialSets = {};
}

// Resets the accumulated result to black while keeping the image and its view, so no descriptor
// needs rewriting. The frame counters are left as they are.
void Renderer::ClearRTReflectionImage() {
    if (!device) {
        return;
    }
    // Frames in flight may still trace or sample it.
    device->WaitIdle();
    ClearRTEffectImages(*device, {vk->rtReflections.image.image.image}, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                        VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}});
}

}  // namespace kavo::rhi
