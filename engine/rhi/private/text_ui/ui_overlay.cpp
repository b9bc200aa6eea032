// The UI overlay's font atlas on the GPU, its pipeline, and their release.

#include "engine/rhi/private/text_ui/ui_overlay.h"

#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/font.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/text_ui/ui_overlay_builder.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/image_create_info.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {

using vulkan::CheckVk;
using vulkan::kLogCategory;

namespace {

// A host-visible, host-coherent transfer-source buffer holding bytes.
struct AtlasStaging {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

// Returns both handles null when the buffer or its memory cannot be made, so the caller need only
// test buffer. On success ownership passes to the caller, which has to keep both alive until the
// GPU copy has finished and then free them itself.
AtlasStaging CreateAtlasStaging(vulkan::VulkanDevice& device, const std::uint8_t* bytes, VkDeviceSize size) {
    const VkDevice vk = device.GetDevice();
    AtlasStaging staging;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (CheckVk(vkCreateBuffer(vk, &info, nullptr, &staging.buffer)) != VK_SUCCESS) {
        return {};
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(vk, staging.buffer, &requirements);
    // Host-coherent memory makes the memcpy below visible to the device without a
    // vkFlushMappedMemoryRanges call; plain host-visible memory would need one.
    const auto type = device.ChooseMemoryType(
        requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The size comes from the requirements, not from the byte count, because the driver may round
    // a buffer's allocation up.
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type.index;
    // The index is tested first, so no allocation is tried with kNoMemoryType. Either failure
    // destroys the buffer here, since the empty result returned would lose its handle.
    if (type.index == vulkan::kNoMemoryType ||
        CheckVk(vkAllocateMemory(vk, &allocate, nullptr, &staging.memory)) != VK_SUCCESS) {
        vkDestroyBuffer(vk, staging.buffer, nullptr);
        return {};
    }
    CheckVk(vkBindBufferMemory(vk, staging.buffer, staging.memory, 0));
    void* mapped = nullptr;
    if (CheckVk(vkMapMemory(vk, staging.memory, 0, size, 0, &mapped)) == VK_SUCCESS) {
        std::memcpy(mapped, bytes, static_cast<std::size_t>(size));
        vkUnmapMemory(vk, staging.memory);
    }
    return staging;
}

}  // namespace

// The constructor and destructor are defined here because the header only forward-declares Font
// and the Vulkan wrappers, and unique_ptr needs their full types to delete them. The destructor
// frees no raw atlas handle: Destroy has to be called with the device before the overlay goes
// away.
UIOverlay::UIOverlay() = default;
UIOverlay::~UIOverlay() = default;

void UIOverlay::DropFont() {
    m_font.reset();
}

bool UIOverlay::Create(const FramePassSetup& setup, std::unique_ptr<Font> font, BindlessTextureRegistry* bindless,
                       Format targetFormat) {
    // The font moves in first because UploadAtlas reads m_font. The upload then runs before
    // BuildPipeline, which needs the atlas slot to choose its shaders and the set layout for the
    // legacy pipeline.
    m_font = std::move(font);
    if (!UploadAtlas(setup.device, bindless) || !BuildPipeline(setup, bindless, targetFormat)) {
        // Only the font is dropped on failure. Atlas objects already made stay in their members
        // until the next UploadAtlas or Destroy releases them through DestroyAtlas.
        m_font.reset();
        return false;
    }
    // The old buffer goes before the new one is made, so two never exist at once. The upload above
    // ended with a wait on the graphics queue, so work submitted there earlier has finished
    // reading it.
    m_vertexBuffer.reset();
    // One region per frame in flight, so recording a frame's UI never
    // overwrites vertices the previous frame may still be reading.
    m_vertexBuffer = setup.device.CreateBuffer(BufferUsage::Vertex, kUIVertexBytesPerFrame * kFramesInFlight, nullptr);
    core::Log(core::LogLevel::Info, kLogCategory, "Font and UI pipeline initialized");
    return true;
}

// Works on a half-built atlas and on repeated calls: each handle is tested before it is destroyed,
// and all are nulled at the end. UploadAtlas relies on this to clean up after a failed step.
void UIOverlay::DestroyAtlas(vulkan::VulkanDevice* device) {
    // Without a device nothing can be released, so the handles are kept as they are.
    if (device == nullptr) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    if (m_atlasImage != VK_NULL_HANDLE || m_setLayout != VK_NULL_HANDLE) {
        // The previous frames may still sample the old atlas.
        device->WaitIdle();
    }
    // Destroying the pool also frees m_set, which is why the set gets no call of its own and is
    // merely nulled below.
    if (m_setPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(vkDevice, m_setPool, nullptr);
    }
    if (m_atlasSampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, m_atlasSampler, nullptr);
    }
    // The view goes before the image it refers to, and the memory is freed after the image bound
    // to it.
    if (m_atlasView != VK_NULL_HANDLE) {
        vkDestroyImageView(vkDevice, m_atlasView, nullptr);
    }
    if (m_atlasImage != VK_NULL_HANDLE) {
        vkDestroyImage(vkDevice, m_atlasImage, nullptr);
    }
    if (m_atlasMemory != VK_NULL_HANDLE) {
        vkFreeMemory(vkDevice, m_atlasMemory, nullptr);
    }
    if (m_setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, m_setLayout, nullptr);
    }
    m_setPool = VK_NULL_HANDLE;
    m_set = VK_NULL_HANDLE;
    m_atlasSampler = VK_NULL_HANDLE;
    m_atlasView = VK_NULL_HANDLE;
    m_atlasImage = VK_NULL_HANDLE;
    m_atlasMemory = VK_NULL_HANDLE;
    m_setLayout = VK_NULL_HANDLE;
    // The registry cannot take a slot back; the old slot is simply no longer used.
    m_atlasSlot = BindlessTextureRegistry::kInvalidSlot;
}

// The vertex buffer and pipeline may still be in use by submitted frames, hence the wait before
// they are reset. The legacy pipeline is also released before DestroyAtlas destroys the set layout
// it was created with.
void UIOverlay::Destroy(vulkan::VulkanDevice* device) {
    if (device != nullptr && (m_pipeline || m_vertexBuffer)) {
        device->WaitIdle();
    }
    m_vertexBuffer.reset();
    m_pipeline.reset();
    m_vertexShader.reset();
    m_fragmentShader.reset();
    m_font.reset();
    DestroyAtlas(device);
    m_bindless = false;
    m_submissions.clear();
}

bool UIOverlay::UploadAtlas(vulkan::VulkanDevice& device, BindlessTextureRegistry* bindless) {
    // Returns before touching the earlier atlas, so a font that is not loaded leaves the existing
    // atlas objects in place.
    if (!m_font || !m_font->loaded) {
        return false;
    }
    DestroyAtlas(&device);
    const VkDevice vkDevice = device.GetDevice();
    // The atlas is square with one byte per texel, so a side of 512 means 512 * 512 = 262144
    // bytes. The font's bitmap must hold at least that many, as the staging copy reads exactly
    // size * size.
    const auto size = static_cast<std::uint32_t>(m_font->atlasSize);

    const VkImageCreateInfo imageInfo = Image2DCreateInfo(VK_FORMAT_R8_UNORM, {size, size},
                                                          VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    if (CheckVk(vkCreateImage(vkDevice, &imageInfo, nullptr, &m_atlasImage)) != VK_SUCCESS) {
        // Vulkan leaves the output handle undefined when creation fails. Nulling it keeps a later
        // DestroyAtlas from destroying a handle that was never created; the memory handle below is
        // treated the same way.
        m_atlasImage = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vkDevice, m_atlasImage, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex =
        device.ChooseMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT).index;
    if (CheckVk(vkAllocateMemory(vkDevice, &allocate, nullptr, &m_atlasMemory)) != VK_SUCCESS) {
        m_atlasMemory = VK_NULL_HANDLE;
        DestroyAtlas(&device);
        return false;
    }
    CheckVk(vkBindImageMemory(vkDevice, m_atlasImage, m_atlasMemory, 0));

    // The product is taken in 64 bits, because two 32-bit sides would wrap from 65536 up: 65536 *
    // 65536 is 0 in 32 bits.
    const AtlasStaging staging = CreateAtlasStaging(device, m_font->atlas.data(), VkDeviceSize{size} * size);
    if (staging.buffer == VK_NULL_HANDLE) {
        DestroyAtlas(&device);
        return false;
    }

    // A throwaway pool for this single submission. Destroying it further down also frees the
    // command buffer allocated from it.
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = device.GetGraphicsFamily();
    VkCommandPool pool = VK_NULL_HANDLE;
    CheckVk(vkCreateCommandPool(vkDevice, &poolInfo, nullptr, &pool));
    VkCommandBufferAllocateInfo commandInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    commandInfo.commandPool = pool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    CheckVk(vkAllocateCommandBuffers(vkDevice, &commandInfo, &commands));
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    CheckVk(vkBeginCommandBuffer(commands, &begin));

    // The graph's barriers move the image to transfer-destination for the
    // copy and on to shader-read-only for sampling.
    vulkan::RenderGraph graph;
    // Importing as UNDEFINED lets the first barrier discard the image's contents, which is fine
    // because the copy writes every texel. The image is new, so there is no earlier access to wait
    // for.
    const std::uint32_t atlasResource = graph.ImportImage("fontAtlas.upload", m_atlasImage, VK_IMAGE_ASPECT_COLOR_BIT,
                                                          VK_IMAGE_LAYOUT_UNDEFINED, vulkan::RGAccess::None);
    // Local copies let the lambda capture plain handles by value instead of this.
    const VkImage image = m_atlasImage;
    const VkBuffer source = staging.buffer;
    graph.AddPass("fontAtlas.copy", {{atlasResource, vulkan::RGAccess::TransferDst}},
                  [image, source, size](VkCommandBuffer cmd) {
                      // The zeroed row length and image height mean tightly packed rows, which
                      // matches a bitmap of size bytes per row with no padding.
                      VkBufferImageCopy region{};
                      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                      region.imageExtent = {size, size, 1};
                      vkCmdCopyBufferToImage(cmd, source, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
                  });
    // This pass records no commands. It exists to declare the sampled access, so that the graph
    // emits the barrier to the shader-read-only layout that the descriptor write below names.
    graph.AddPass("fontAtlas.toSampled", {{atlasResource, vulkan::RGAccess::FragmentSampled}}, [](VkCommandBuffer) {});
    graph.Execute(commands);
    CheckVk(vkEndCommandBuffer(commands));
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    CheckVk(vkQueueSubmit(device.GetGraphicsQueue(), 1, &submit, VK_NULL_HANDLE));
    // The submission has no fence, so this wait is what shows that the copy is done. The pool, the
    // staging buffer and its memory may be destroyed only after it.
    CheckVk(vkQueueWaitIdle(device.GetGraphicsQueue()));
    vkDestroyCommandPool(vkDevice, pool, nullptr);
    vkDestroyBuffer(vkDevice, staging.buffer, nullptr);
    vkFreeMemory(vkDevice, staging.memory, nullptr);

    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = m_atlasImage;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = VK_FORMAT_R8_UNORM;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    CheckVk(vkCreateImageView(vkDevice, &viewInfo, nullptr, &m_atlasView));

    m_atlasSampler =
        CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT, 0.0f);

    // The layout, pool and set are made in bindless mode too: BuildPipeline picks the mode after
    // the upload and uses this layout when it falls back to the legacy shaders.
    VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                         nullptr};
    m_setLayout = CreateDescriptorSetLayout(vkDevice, {&binding, 1});
    VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo descriptorPoolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    descriptorPoolInfo.maxSets = 1;
    descriptorPoolInfo.poolSizeCount = 1;
    descriptorPoolInfo.pPoolSizes = &poolSize;
    CheckVk(vkCreateDescriptorPool(vkDevice, &descriptorPoolInfo, nullptr, &m_setPool));
    VkDescriptorSetAllocateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    setInfo.descriptorPool = m_setPool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &m_setLayout;
    if (CheckVk(vkAllocateDescriptorSets(vkDevice, &setInfo, &m_set)) == VK_SUCCESS) {
        WriteImageBinding(vkDevice, m_set, 0, m_atlasView, m_atlasSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    } else {
        m_set = VK_NULL_HANDLE;
    }

    m_atlasSlot = BindlessTextureRegistry::kInvalidSlot;
    // Without a registry, or when it hands out no slot, m_atlasSlot stays invalid and
    // BuildPipeline takes the legacy path. Neither case fails the upload.
    if (bindless != nullptr) {
        m_atlasSlot = bindless->Register(m_atlasView, m_atlasSampler);
        if (m_atlasSlot != BindlessTextureRegistry::kInvalidSlot) {
            core::Log(core::LogLevel::Info, kLogCategory, "Font atlas registered in bindless slot {}", m_atlasSlot);
        }
    }
    core::Log(core::LogLevel::Info, kLogCategory, "Font atlas uploaded: {}x{} R8", size, size);
    return true;
}

// Reads m_atlasSlot and m_setLayout, so UploadAtlas has to have run first. Unlike Destroy, it does
// not wait for the device before it replaces the shaders and the pipeline.
bool UIOverlay::BuildPipeline(const FramePassSetup& setup, BindlessTextureRegistry* bindless, Format targetFormat) {
    // Bindless only when the atlas got a slot: text vertices carry that slot,
    // and an invalid one would index outside the texture array.
    m_bindless = bindless != nullptr && bindless->GetDescriptorSet() != VK_NULL_HANDLE &&
                 m_atlasSlot != BindlessTextureRegistry::kInvalidSlot;
    // Both stages are picked by the same flag, as is the set layout further down; the three have
    // to agree or the pipeline would not match its shaders.
    const auto vertexWords = setup.shaderCode(m_bindless ? "ui_bindless.vert" : "ui_legacy.vert");
    const auto fragmentWords = setup.shaderCode(m_bindless ? "ui_bindless.frag" : "ui_legacy.frag");
    m_vertexShader.reset();
    m_fragmentShader.reset();
    if (!vertexWords.empty()) {
        m_vertexShader =
            setup.device.CreateShaderModule(ShaderStage::Vertex, vertexWords.data(), vertexWords.size_bytes());
    }
    if (!fragmentWords.empty()) {
        m_fragmentShader =
            setup.device.CreateShaderModule(ShaderStage::Fragment, fragmentWords.data(), fragmentWords.size_bytes());
    }
    // Missing shader code and a failed module both arrive here, since empty code leaves the module
    // pointer null.
    if (!m_vertexShader || !m_fragmentShader) {
        core::Log(core::LogLevel::Error, kLogCategory, "Failed to create UI shaders");
        return false;
    }

    GraphicsPipelineDesc desc;
    desc.vertexShader = m_vertexShader.get();
    desc.fragmentShader = m_fragmentShader.get();
    desc.vertexBindings = {{0, sizeof(UIVertex), false}};
    // The offsets follow UIVertex field by field: position at 0, uv at 8, colour at 16 and the
    // texture slot at 32. A field moved, resized or inserted there needs the same change here and
    // in the shader inputs.
    desc.vertexAttributes = {{0, 0, Format::RG32Float, 0},
                             {1, 0, Format::RG32Float, 8},
                             {2, 0, Format::RGBA32Float, 16},
                             {3, 0, Format::R32Uint, 32}};
    desc.topology = 3;   // triangle list
    // Triangle commands pass their points on in the order given, so both windings have to draw.
    desc.cullMode = 0;   // none
    desc.frontFace = 0;  // counter-clockwise
    // Overlapping shapes are resolved by draw order alone: later commands cover earlier ones.
    desc.depthTest = false;
    desc.depthWrite = false;
    desc.blendEnable = true;
    // Straight, not premultiplied, alpha: white at alpha 0.25 over a grey of 0.4 gives 0.25 * 1 +
    // 0.75 * 0.4 = 0.55. The alpha channel uses factor ONE for the source, so an opaque target
    // stays opaque: 0.25 + 0.75 * 1 = 1.
    desc.srcColorBlend = VK_BLEND_FACTOR_SRC_ALPHA;
    desc.dstColorBlend = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    desc.colorBlendOp = VK_BLEND_OP_ADD;
    desc.srcAlphaBlend = VK_BLEND_FACTOR_ONE;
    desc.dstAlphaBlend = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    desc.alphaBlendOp = VK_BLEND_OP_ADD;
    desc.colorFormats = {targetFormat, Format::Undefined, Format::Undefined};
    desc.depthFormat = Format::Undefined;
    desc.setLayouts = {m_bindless ? bindless->GetDescriptorSetLayout() : m_setLayout};
    m_pipeline.reset();
    m_pipeline = setup.device.CreateGraphicsPipeline(desc);
    if (!m_pipeline) {
        core::Log(core::LogLevel::Error, kLogCategory, "Failed to create UI pipeline");
        return false;
    }
    core::Log(core::LogLevel::Info, kLogCategory, "UI overlay pipeline created ({})",
              m_bindless ? "bindless" : "legacy");
    return true;
}

}  // namespace kavo::rhi
