// The texture table. A texture a frame may still sample is not freed when it
// is released: it is retired, and freed once every frame that was recorded
// before its release has finished on the GPU. Its id stays taken, so a stale
// id never names a newer texture.
#include "engine/rhi/private/textures/texture_table.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"

namespace kavo::rhi {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

TextureTable::TextureTable() = default;
TextureTable::~TextureTable() = default;

void TextureTable::SetBindless(std::unique_ptr<BindlessTextureRegistry> registry) {
    m_bindlessRegistry = std::move(registry);
}

std::unique_ptr<BindlessTextureRegistry> TextureTable::TakeBindless() {
    return std::move(m_bindlessRegistry);
}

VkDescriptorSet TextureTable::BindlessSet() const {
    return m_bindlessRegistry ? m_bindlessRegistry->GetDescriptorSet() : VK_NULL_HANDLE;
}

VkDescriptorSetLayout TextureTable::BindlessSetLayout() const {
    return m_bindlessRegistry ? m_bindlessRegistry->GetDescriptorSetLayout() : VK_NULL_HANDLE;
}

VkDescriptorSet TextureTable::SetOf(std::uint32_t textureId) const {
    return textureId < m_textures.size() ? m_textures[textureId].descriptorSet : VK_NULL_HANDLE;
}

std::uint32_t TextureTable::Add(TextureEntry entry) {
    const std::uint32_t id = m_nextTextureId++;
    if (m_textures.size() < static_cast<std::size_t>(id) + 1) {
        m_textures.resize(static_cast<std::size_t>(id) + 1);
    }
    m_textures[id] = std::move(entry);
    return id;
}

void TextureTable::Clear() {
    m_textures.clear();
    m_nextTextureId = 0;
}

bool TextureTable::CreateWhite(const CreateTexture& create) {
    const std::uint8_t white[4] = {255, 255, 255, 255};
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.format = Format::RGBA8Srgb;
    desc.pixels = white;
    const std::uint32_t id = create(desc);
    if (id == kInvalidId) {
        Log(LogLevel::Error, kLogCategory, "Failed to create white fallback texture");
        return false;
    }
    m_whiteTextureId = id;
    Log(LogLevel::Info, kLogCategory, "White fallback texture created (ID {})", id);
    return true;
}

void TextureTable::Release(std::uint32_t textureId) {
    // The white fallback stands in for every missing texture; it stays.
    if (textureId == m_whiteTextureId || textureId >= m_textures.size() || !m_textures[textureId].texture) {
        return;
    }
    const bool alreadyRetired = std::any_of(m_retiredTextures.begin(), m_retiredTextures.end(),
                                            [textureId](const RetiredTexture& r) { return r.id == textureId; });
    if (!alreadyRetired) {
        m_retiredTextures.push_back(RetiredTexture{textureId, m_completedFrameWaits});
    }
}

void TextureTable::FreeRetired(std::uint32_t framesInFlight, vulkan::VulkanDevice* device,
                               const std::function<void(VkDescriptorSet_T*)>& forgetSet) {
    ++m_completedFrameWaits;
    // The frame recorded when a texture retired ends at the fence wait
    // framesInFlight waits later; the frame before it, sooner.
    const auto due = [this, framesInFlight](const RetiredTexture& r) {
        return m_completedFrameWaits >= r.retiredAt + framesInFlight;
    };
    for (const RetiredTexture& retired : m_retiredTextures) {
        if (!due(retired) || retired.id >= m_textures.size()) {
            continue;  // (an id past the table went with a shut-down renderer)
        }
        TextureEntry& entry = m_textures[retired.id];
        if (entry.bindlessSlot >= 0 && m_bindlessRegistry) {
            m_bindlessRegistry->Release(static_cast<std::uint32_t>(entry.bindlessSlot));
        }
        if (entry.descriptorSet != nullptr) {
            forgetSet(entry.descriptorSet);
            if (entry.descriptorPool != nullptr && device) {
                vkFreeDescriptorSets(device->GetDevice(), entry.descriptorPool, 1, &entry.descriptorSet);
            }
        }
        entry = TextureEntry{};
    }
    m_retiredTextures.erase(std::remove_if(m_retiredTextures.begin(), m_retiredTextures.end(), due),
                            m_retiredTextures.end());
}

}  // namespace kavo::rhi
