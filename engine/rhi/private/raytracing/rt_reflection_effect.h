#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"

namespace kavo::rhi {

namespace vulkan {
struct DeviceCaps;
}

/// Ray-traced specular reflections and, on the same layout, sets and image,
/// refraction ("global glass"): one ray per pixel per frame shaded by the
/// shared closest-hit shader and blended into an RGBA16F image that the
/// scene reads at sky-set binding 5. Each frame traces one of the two.
struct RTReflectionEffect {
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    static constexpr float kBlendWeight = 0.125f;  // new value's weight per frame
    static constexpr std::uint32_t kMissCount = 2;  // sky (index 0), shadow (index 1)
    static constexpr std::uint32_t kMaxRecursionDepth = 2;  // the hit's shadow ray

    VkSampler sampler = VK_NULL_HANDLE;  // linear, nearest mip, clamp to edge, LOD 0
    RTEffectImage image;                  // shader-read-only between passes, general during the trace
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;  // set 0: TLAS, output, depth, normals, sky view
    VkDescriptorSet set = VK_NULL_HANDLE;               // returns with its pool
    /// Shared by refraction (and, with its own set 0, by diffuse GI).
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    RTEffectPipeline pipeline;
    bool ready = false;
    std::uint32_t frameCounter = 0;  // traced reflection frames; seeds the rays

    RTEffectPipeline refractionPipeline;
    bool refractionReady = false;
    std::uint32_t refractionFrameCounter = 0;
};

/// The push block of both ray-generation shaders (the first 144 bytes) and
/// the shared closest-hit shader (all of it).
struct RTReflectionPush {
    glm::mat4 invViewProj;             // the unjittered view-projection, inverted
    glm::vec4 cameraPos;               // w: the effect's frame counter
    glm::vec4 params;                  // x ray length, y blend weight, z index of refraction (0 reflecting)
    glm::vec4 sunDirection;            // towards the sun, unit length
    glm::vec4 sunColor;                // rgb colour, w intensity
    glm::vec4 ambientColor;            // rgb colour, w strength
    glm::vec4 reflectionProbeMode;     // x probes on, y highest prefiltered mip, z probe count
    std::array<glm::vec4, 4> reflectionProbePositions;  // xyz position, w influence radius
};
static_assert(sizeof(RTReflectionPush) == 224);

/// What the push block is made from.
struct RTReflectionPushInputs {
    glm::mat4 viewProj{1.0f};  // the matrix that drew the depth buffer (TAA jitter included)
    glm::vec3 cameraPosition{0.0f};
    std::uint32_t frameCounter = 0;
    float maxDistance = 100.0f;
    float refractionIor = 0.0f;  // 0 for reflections
    glm::vec3 sunDirection{0.0f, 1.0f, 0.0f};
    glm::vec3 sunColor{1.0f};
    float sunIntensity = 1.0f;
    glm::vec4 ambient{0.0f};
    bool probesOn = false;
    std::uint32_t probeCount = 1;
    std::array<glm::vec3, 4> probePositions{};
    std::array<float, 4> probeRadii{};
};

/// The block as the shaders read it. A zero sun direction stands in as
/// straight up rather than a NaN ray; the probe count is clamped to 1..4.
[[nodiscard]] RTReflectionPush MakeRTReflectionPush(const RTReflectionPushInputs& in);

/// The GGX half vector the reflection and refraction rays are built around,
/// in N's frame (T, B, N): a = roughness^2, phi = 2 pi u1,
/// cos^2 theta = (1 - u2) / (u2 (a^2 - 1) + 1).
[[nodiscard]] glm::vec3 SampleGGXHalfVector(float u1, float u2, float roughness, const glm::vec3& T,
                                            const glm::vec3& B, const glm::vec3& N);

/// The tangent frame of the ray-tracing shaders around a unit normal.
void RTOrthoBasis(const glm::vec3& N, glm::vec3& T, glm::vec3& B);

/// The reflection ray of a pixel: V reflected about H, or about N when that
/// would leave below the surface.
[[nodiscard]] glm::vec3 RTReflectionDirection(const glm::vec3& V, const glm::vec3& N, const glm::vec3& H);

/// Bytes of the reflection (and refraction) binding table: ray generation,
/// a miss region of two handles and one hit group.
[[nodiscard]] std::uint64_t RTReflectionBindingTableBytes(const vulkan::DeviceCaps& caps);

/// Set 0 of reflections and refraction: 0 the TLAS (ray generation, closest
/// hit), 1 the output (ray generation), 2 scene depth and 3 normals (ray
/// generation), 4 the sky-view table (ray generation, miss, closest hit).
[[nodiscard]] VkDescriptorSetLayout CreateRTReflectionSetLayout(VkDevice device);

/// The layout a material-evaluating effect traces with: its set 0, the
/// closest-hit geometry set, the bindless textures, the RT material set and
/// the sky set; one 224-byte push range for ray generation and closest hit.
[[nodiscard]] VkPipelineLayout CreateRTMaterialPipelineLayout(VkDevice device, VkDescriptorSetLayout set0,
                                                              VkDescriptorSetLayout chitSetLayout,
                                                              VkDescriptorSetLayout bindlessLayout,
                                                              VkDescriptorSetLayout materialSetLayout,
                                                              VkDescriptorSetLayout skySetLayout);

/// The RT material set layout: binding 0, one storage buffer, closest hit.
[[nodiscard]] VkDescriptorSetLayout CreateRTMaterialSetLayout(VkDevice device);

/// What the five bindings of set 0 name; a write happens only when all exist.
struct RTReflectionInputs {
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    VkImageView depthView = VK_NULL_HANDLE;
    VkImageView normalView = VK_NULL_HANDLE;
    VkImageView skyViewLut = VK_NULL_HANDLE;
};

/// Writes a set of the five-binding layout above with `output` (general
/// layout) at binding 1 and every sampler `sampler`; false, writing nothing,
/// while something is missing. Reflections and diffuse GI share it.
bool WriteRTMaterialEffectSet(VkDevice device, VkDescriptorSet set, VkImageView output, VkSampler sampler,
                              const RTReflectionInputs& inputs);

/// Writes set 0 (every sampler the effect's own); false, writing nothing,
/// while something is missing.
bool WriteRTReflectionSet(VkDevice device, const RTReflectionEffect& effect, const RTReflectionInputs& inputs);

/// Releases what the effect made (the set goes with its pool) and returns
/// it to its initial state; refraction included.
void DestroyRTReflectionEffect(VkDevice device, RTReflectionEffect& effect);

}  // namespace kavo::rhi
