// What ray-traced reflections and refraction share: the push block, the GGX
// half vector their rays are built around (mirrored on the CPU for tests),
// set 0 and the pipeline layout of the material-evaluating effects, the RT
// material set layout, and the teardown.

#include "engine/rhi/private/raytracing/rt_reflection_effect.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_layout.h"

namespace kavo::rhi {

RTReflectionPush MakeRTReflectionPush(const RTReflectionPushInputs& in) {
    RTReflectionPush push{};
    push.invViewProj = glm::inverse(in.viewProj);
    // The frame counter travels as a float, which holds whole numbers exactly up to 16777216.
    push.cameraPos = glm::vec4(in.cameraPosition, static_cast<float>(in.frameCounter));
    push.params = glm::vec4(in.maxDistance, RTReflectionEffect::kBlendWeight, in.refractionIor, 0.0f);
    const float length = glm::length(in.sunDirection);
    // A sun direction of (0, 0, 2) becomes (0, 0, 1). A near-zero one falls back to straight up,
    // since dividing by its length would give NaN or huge values.
    const glm::vec3 towardsSun = length > 1e-6f ? in.sunDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
    push.sunDirection = glm::vec4(towardsSun, 0.0f);
    push.sunColor = glm::vec4(in.sunColor, in.sunIntensity);
    push.ambientColor = in.ambient;
    // A count of 0 becomes 1 and 9 becomes 4, the size of the arrays. Probes are switched off by
    // probesOn, not by the count, and all four entries are filled either way.
    const std::uint32_t count = std::clamp(in.probeCount, 1u, 4u);
    push.reflectionProbeMode = glm::vec4(in.probesOn ? 1.0f : 0.0f, 6.0f, static_cast<float>(count), 0.0f);
    for (std::size_t i = 0; i < 4; ++i) {
        push.reflectionProbePositions[i] = glm::vec4(in.probePositions[i], in.probeRadii[i]);
    }
    return push;
}

// Inverts the GGX distribution: u1 picks the angle around N, u2 the tilt away from it. With u2 =
// 0.5, roughness 0.5 gives a2 = 0.0625 and cos2 = 0.5 / 0.53125 = 0.94, a tilt of about 14
// degrees; roughness 1 gives 45 degrees. T, B and N must be orthonormal, and u2 must stay below 1,
// where roughness 0 would divide 0 by 0.
glm::vec3 SampleGGXHalfVector(float u1, float u2, float roughness, const glm::vec3& T, const glm::vec3& B,
                              const glm::vec3& N) {
    constexpr float kPi = 3.14159265358979f;
    const float a = roughness * roughness;
    const float a2 = a * a;
    const float phi = 2.0f * kPi * u1;
    const float cos2 = (1.0f - u2) / (u2 * (a2 - 1.0f) + 1.0f);
    // The clamps keep rounding errors from putting a negative number under the root.
    const float cosTheta = std::sqrt(std::clamp(cos2, 0.0f, 1.0f));
    const float sinTheta = std::sqrt(std::clamp(1.0f - cos2, 0.0f, 1.0f));
    return glm::normalize(T * (std::cos(phi) * sinTheta) + B * (std::sin(phi) * sinTheta) + N * cosTheta);
}

// Builds two tangents to a unit N without a square root. Taking the sign of N.z keeps the size of
// s + N.z at 1 or more, so N = (0, 0, -1) does not divide by zero; it gives T = (1, 0, 0) and B =
// (0, -1, 0). N is read again after T is written, so they must be separate vectors.
void RTOrthoBasis(const glm::vec3& N, glm::vec3& T, glm::vec3& B) {
    const float s = N.z >= 0.0f ? 1.0f : -1.0f;
    const float a = -1.0f / (s + N.z);
    const float b = N.x * N.y * a;
    T = glm::vec3(1.0f + s * N.x * N.x * a, s * b, -s * N.x);
    B = glm::vec3(b, s + N.y * N.y * a, -N.y);
}

glm::vec3 RTReflectionDirection(const glm::vec3& V, const glm::vec3& N, const glm::vec3& H) {
    const glm::vec3 R = glm::reflect(-V, H);
    return glm::dot(R, N) <= 0.0f ? glm::reflect(-V, N) : R;
}

std::uint64_t RTReflectionBindingTableBytes(const vulkan::DeviceCaps& caps) {
    return ComputeShaderBindingTableLayout(caps.shaderGroupHandleSize, caps.shaderGroupHandleAlignment,
                                           caps.shaderGroupBaseAlignment, RTReflectionEffect::kMissCount, 1)
        .totalSize;
}

VkDescriptorSetLayout CreateRTReflectionSetLayout(VkDevice device) {
    constexpr VkShaderStageFlags kRaygen = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    constexpr VkShaderStageFlags kHit = VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    constexpr VkShaderStageFlags kMiss = VK_SHADER_STAGE_MISS_BIT_KHR;
    // Must match the writes in WriteRTMaterialEffectSet. The hit stage sees the acceleration
    // structure so that it can trace further rays, and the sky table is open to all three stages.
    const VkDescriptorSetLayoutBinding bindings[5] = {
        {0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, kRaygen | kHit, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kRaygen, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kRaygen, nullptr},
        {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kRaygen, nullptr},
        {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kRaygen | kMiss | kHit, nullptr}};
    return CreateDescriptorSetLayout(device, bindings);
}

// A set of its own lets CollectRTMaterialSets pick a different buffer for each frame in flight
// without touching the other sets.
VkDescriptorSetLayout CreateRTMaterialSetLayout(VkDevice device) {
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                                               VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, nullptr};
    return CreateDescriptorSetLayout(device, {&binding, 1});
}

VkPipelineLayout CreateRTMaterialPipelineLayout(VkDevice device, VkDescriptorSetLayout set0,
                                                VkDescriptorSetLayout chitSetLayout,
                                                VkDescriptorSetLayout bindlessLayout,
                                                VkDescriptorSetLayout materialSetLayout,
                                                VkDescriptorSetLayout skySetLayout) {
    // The position is the set number, in the same order as the array CollectRTMaterialSets fills.
    const VkDescriptorSetLayout layouts[5] = {set0, chitSetLayout, bindlessLayout, materialSetLayout, skySetLayout};
    for (const VkDescriptorSetLayout layout : layouts) {
        if (layout == VK_NULL_HANDLE) {
            return VK_NULL_HANDLE;
        }
    }
    // One range spans both stages, so Vulkan requires each push into it to name both stage flags.
    const VkPushConstantRange range{VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, 0,
                                    sizeof(RTReflectionPush)};
    return CreatePipelineLayout(device, layouts, range);
}

bool WriteRTReflectionSet(VkDevice device, const RTReflectionEffect& effect, const RTReflectionInputs& inputs) {
    return WriteRTMaterialEffectSet(device, effect.set, effect.image.image.view, effect.sampler, inputs);
}

// Takes the set, output and sampler apart from any effect, so effects with the same set 0 layout
// can share it. All handles are checked first, so a failure leaves the set unchanged.
bool WriteRTMaterialEffectSet(VkDevice device, VkDescriptorSet set, VkImageView output, VkSampler sampler,
                              const RTReflectionInputs& inputs) {
    if (device == VK_NULL_HANDLE || set == VK_NULL_HANDLE || inputs.tlas == VK_NULL_HANDLE ||
        output == VK_NULL_HANDLE || inputs.depthView == VK_NULL_HANDLE || inputs.normalView == VK_NULL_HANDLE ||
        inputs.skyViewLut == VK_NULL_HANDLE || sampler == VK_NULL_HANDLE) {
        return false;
    }
    WriteAccelerationStructureBinding(device, set, 0, inputs.tlas);
    WriteStorageImageBinding(device, set, 1, output);
    // The layouts named here are the ones the images must be in while the rays run: read-only for
    // depth, normals and sky.
    WriteImageBinding(device, set, 2, inputs.depthView, sampler, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    WriteImageBinding(device, set, 3, inputs.normalView, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    WriteImageBinding(device, set, 4, inputs.skyViewLut, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

void DestroyRTReflectionEffect(VkDevice device, RTReflectionEffect& effect) {
    if (device != VK_NULL_HANDLE) {
        // DestroyRTEffectObjects takes a single pipeline, so the refraction one is released
        // separately, before the reset below drops its handles.
        DestroyRTEffectPipeline(device, effect.refractionPipeline);
    }
    DestroyRTEffectObjects(device, effect.image, effect.pipeline, effect.pipelineLayout, effect.setLayout,
                           effect.sampler);
    effect = RTReflectionEffect{};
}

}  // namespace kavo::rhi
