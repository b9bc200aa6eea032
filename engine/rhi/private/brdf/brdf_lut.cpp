// The split-sum BRDF integration table: computed on the GPU by the first
// renderer of a process. The table depends on nothing but the device and the
// shader, so the first computation is read back and every later renderer of
// the process (a test suite starts hundreds) copies those bytes into its
// image instead of running the 268 million samples again.

#include "engine/rhi/private/brdf/brdf_lut.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/host_staging_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using vulkan::CheckVk;
using vulkan::kLogCategory;

constexpr std::uint32_t kGroupSize = 8;
constexpr VkDeviceSize kTableBytes = VkDeviceSize{kBRDFLutSize} * kBRDFLutSize * 4;  // RG16F
constexpr VkImageSubresourceRange kTableRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

/// A table a renderer of this process computed: the device and the shader
/// words it was computed with, and its texels.
struct ComputedTable {
    std::uint32_t vendorID = 0;
    std::uint32_t deviceID = 0;
    std::uint32_t driverVersion = 0;
    std::array<std::uint8_t, VK_UUID_SIZE> pipelineCacheUUID{};
    std::vector<std::uint32_t> shaderWords;
    std::vector<std::uint8_t> texels;  // kTableBytes, rows of RG16F

    [[nodiscard]] bool Matches(const VkPhysicalDeviceProperties& device, std::span<const std::uint32_t> words) const {
        return vendorID == device.vendorID && deviceID == device.deviceID && driverVersion == device.driverVersion &&
               std::equal(pipelineCacheUUID.begin(), pipelineCacheUUID.end(), device.pipelineCacheUUID) &&
               std::equal(shaderWords.begin(), shaderWords.end(), words.begin(), words.end());
    }
};

std::mutex& TablesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<ComputedTable>& Tables() {
    static std::vector<ComputedTable> tables;
    return tables;
}

/// The texels computed for this device and shader earlier in the process, or empty.
std::vector<std::uint8_t> FindComputedTable(const VkPhysicalDeviceProperties& device,
                                            std::span<const std::uint32_t> words) {
    const std::lock_guard lock(TablesMutex());
    for (const ComputedTable& table : Tables()) {
        if (table.Matches(device, words)) {
            return table.texels;
        }
    }
    return {};
}

void RememberComputedTable(const VkPhysicalDeviceProperties& device, std::span<const std::uint32_t> words,
                           const void* texels) {
    const std::lock_guard lock(TablesMutex());
    for (const ComputedTable& table : Tables()) {
        if (table.Matches(device, words)) {
            return;
        }
    }
    ComputedTable table;
    table.vendorID = device.vendorID;
    table.deviceID = device.deviceID;
    table.driverVersion = device.driverVersion;
    std::copy_n(device.pipelineCacheUUID, VK_UUID_SIZE, table.pipelineCacheUUID.begin());
    table.shaderWords.assign(words.begin(), words.end());
    const auto* bytes = static_cast<const std::uint8_t*>(texels);
    table.texels.assign(bytes, bytes + kTableBytes);
    Tables().push_back(std::move(table));
}

/// A host-visible, coherent buffer of the table's size, mapped: the staging
/// of the copy either way. Empty (null handles) when it cannot be made.
vulkan::HostStagingBuffer MakeTableStaging(VkDevice device, VkPhysicalDevice gpu) {
    return vulkan::HostStagingBuffer(device, gpu, kTableBytes,
                                     VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
}

VkBufferImageCopy WholeTableCopy() {
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kBRDFLutSize, kBRDFLutSize, 1};
    return copy;
}

/// Copies a table computed earlier into the (undefined) image and leaves it
/// shader-readable, waited for. False when nothing was copied.
bool CopyTableIn(vulkan::VulkanDevice& device, VkImage image, const std::vector<std::uint8_t>& texels) {
    const vulkan::HostStagingBuffer staging = MakeTableStaging(device.GetDevice(), device.GetPhysicalDevice());
    vulkan::OneTimeSubmit oneShot(device);
    if (!staging.Usable() || !oneShot.IsRecording()) {
        return false;
    }
    std::memcpy(staging.mapped, texels.data(), kTableBytes);
    const VkCommandBuffer cmd = oneShot.Get();
    RecordImageTransition(cmd, image, kTableRange, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                          VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkBufferImageCopy copy = WholeTableCopy();
    vkCmdCopyBufferToImage(cmd, staging.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    RecordImageTransition(cmd, image, kTableRange, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    oneShot.SubmitAndWait();
    return true;
}

}  // namespace

void ForgetComputedBRDFTables() {
    const std::lock_guard lock(TablesMutex());
    Tables().clear();
}

/// The dispatch Start submitted and Finish waits for: its commands, the
/// fence they signal, the read-back buffer and what the table is kept under.
struct BrdfLut::PendingDispatch {
    PendingDispatch(vulkan::VulkanDevice& device)
        : commands(device), readback(MakeTableStaging(device.GetDevice(), device.GetPhysicalDevice())) {}
    vulkan::OneTimeSubmit commands;
    vulkan::HostStagingBuffer readback;
    std::unique_ptr<vulkan::VulkanFence> fence;
    VkPhysicalDeviceProperties properties{};
    std::vector<std::uint32_t> words;
};

BrdfLut::BrdfLut() = default;
BrdfLut::~BrdfLut() {
    WaitForDispatch();
}

bool BrdfLut::Create(vulkan::VulkanDevice& device, std::span<const std::uint32_t> words,
                     const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet) {
    (void)Start(device, words, allocateSet);
    return Finish();
}

bool BrdfLut::Start(vulkan::VulkanDevice& device, std::span<const std::uint32_t> words,
                    const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet) {
    const VkDevice vkDevice = device.GetDevice();
    m_computed = false;
    m_started = true;
    m_made = false;

    // 1. Image, memory, view and sampler.
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R16G16_SFLOAT;
    desc.extent = {kBRDFLutSize, kBRDFLutSize, 1};
    // Transfer source lets tools, tests and the process's table cache read
    // the table back; transfer destination takes a table computed before.
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    desc.debugName = "BRDFIntegrationLUT";
    m_image = CreateOwnedImage(device, desc);
    m_sampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);

    // 2. A table this process computed already for this device and shader is
    // copied in; no shader, pipeline or set is made for it.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.GetPhysicalDevice(), &properties);
    if (!words.empty() && m_image.view != VK_NULL_HANDLE) {
        const std::vector<std::uint8_t> known = FindComputedTable(properties, words);
        m_computed = !known.empty() && CopyTableIn(device, m_image.image, known);
    }
    if (m_computed) {
        m_made = true;
        return true;
    }

    // 3. Shader, set layout and pipeline.
    m_shader = vulkan::MakeShaderModule(device, ShaderStage::Compute, words);
    if (!m_shader) {
        core::Log(core::LogLevel::Error, kLogCategory, "BRDF integration shader unavailable");
        return false;
    }
    m_setLayout = CreateEffectSetLayout(vkDevice, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}, VK_SHADER_STAGE_COMPUTE_BIT);
    m_pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (m_setLayout == VK_NULL_HANDLE || !m_pipeline->Initialize(&device, m_shader.get(), {m_setLayout})) {
        m_pipeline.reset();
        return false;
    }
    m_made = true;

    // 4. The set over the image.
    m_set = allocateSet(m_setLayout);
    WriteEffectImage(vkDevice, m_set, 0, m_image.view, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);

    // 5. One dispatch between the two transitions; on its way to the read
    // layout the table is copied out, to be kept for the process. Submitted
    // with a fence, not waited for: the renderer's start goes on while it
    // runs, and Finish waits.
    if (m_set == VK_NULL_HANDLE || m_image.view == VK_NULL_HANDLE) {
        return true;
    }
    auto pending = std::make_unique<PendingDispatch>(device);
    pending->fence = device.CreateFence(false);
    if (!pending->commands.IsRecording() || !pending->fence) {
        return true;
    }
    pending->properties = properties;
    pending->words.assign(words.begin(), words.end());
    const vulkan::HostStagingBuffer& readback = pending->readback;
    const VkCommandBuffer cmd = pending->commands.Get();
    RecordImageTransition(cmd, m_image.image, kTableRange, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0,
                          VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline->GetLayout(), 0, 1, &m_set, 0, nullptr);
    vkCmdDispatch(cmd, kBRDFLutSize / kGroupSize, kBRDFLutSize / kGroupSize, 1);
    if (readback.Usable()) {
        RecordImageTransition(cmd, m_image.image, kTableRange, VK_IMAGE_LAYOUT_GENERAL,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                              VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkBufferImageCopy copy = WholeTableCopy();
        vkCmdCopyImageToBuffer(cmd, m_image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &copy);
        VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toHost.buffer = readback.buffer;
        toHost.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                             &toHost, 0, nullptr);
        // The copy only read the image: the layout change waits for it.
        RecordImageTransition(cmd, m_image.image, kTableRange, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, VK_ACCESS_SHADER_READ_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    } else {
        RecordImageTransition(cmd, m_image.image, kTableRange, VK_IMAGE_LAYOUT_GENERAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    if (pending->commands.Submit(pending->fence->GetHandle())) {
        m_pending = std::move(pending);
    }
    return true;
}

void BrdfLut::WaitForDispatch() {
    if (m_pending) {
        m_pending->fence->Wait(UINT64_MAX);
        m_pending.reset();  // frees the commands, which have run
    }
}

bool BrdfLut::Finish() {
    if (!m_started) {
        return false;
    }
    m_started = false;
    // 6. The dispatch has run: its table is kept for the process, and only a
    // computed (or copied) table may replace the sky set's white
    // placeholder; the renderer writes it there.
    if (m_pending) {
        m_pending->fence->Wait(UINT64_MAX);
        if (m_pending->readback.Usable()) {
            RememberComputedTable(m_pending->properties, m_pending->words, m_pending->readback.mapped);
        }
        m_pending.reset();
        m_computed = true;
    }
    if (!m_made) {
        return false;
    }

    // 7.
    core::Log(core::LogLevel::Info, kLogCategory, "BRDF integration LUT ready ({}x{} RG16F)", kBRDFLutSize,
              kBRDFLutSize);
    return true;
}

void BrdfLut::Destroy(VkDevice device) {
    // A dispatch never finished still writes the image and uses the pipeline.
    WaitForDispatch();
    m_started = false;
    m_made = false;
    m_pipeline.reset();
    DestroySetLayout(device, m_setLayout);
    m_shader.reset();
    m_set = VK_NULL_HANDLE;  // goes back with the pool
    DestroySampler(device, m_sampler);
    DestroyOwnedImage(device, m_image);
    m_computed = false;
}

}  // namespace kavo::rhi
