#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/texture_desc.h"

// The Vulkan handle types of a texture's own set and its pool, named without
// the Vulkan headers (opaque pointers on every 64-bit target).
struct VkDescriptorSet_T;
struct VkDescriptorPool_T;
struct VkDescriptorSetLayout_T;

namespace kavo::rhi {

class BindlessTextureRegistry;

/// One texture of the renderer's texture table, indexed by texture id.
struct TextureEntry {
    std::unique_ptr<vulkan::VulkanTexture> texture;  // null for an empty entry
    VkDescriptorSet_T* descriptorSet = nullptr;      // the texture's own set, for draws without bindless
    VkDescriptorPool_T* descriptorPool = nullptr;    // the pool the set came from, to free it on release
    std::int32_t bindlessSlot = -1;                  // -1 when the texture has none
};

/// The ids of the procedural textures start-up makes for the effects that
/// sample them; -1 while one is missing.
struct BuiltinTextureIds {
    std::int32_t ptCheckerTextureId = -1;
    std::int32_t ptNormalMapTextureId = -1;
    std::int32_t ptOrmTextureId = -1;
    std::int32_t parallaxHeightTextureId = -1;
    std::int32_t hairGradientTextureId = -1;
    std::int32_t grassGradientTextureId = -1;
};

/// Every texture the renderer made, by id, with the bindless registry that
/// hands out their slots. Ids are never reused while the table lives: a
/// released texture is retired and freed only once no frame in flight can
/// sample it, so a stale id never names a newer texture. Main thread only.
class TextureTable {
public:
    /// What the renderer's texture creation returns when nothing was created.
    static constexpr std::uint32_t kInvalidId = 0xFFFFFFFFu;
    /// Makes a texture from the description and returns its id (kInvalidId
    /// on failure): the renderer's CreateGPUTexture, which also gives it its
    /// sets.
    using CreateTexture = std::function<std::uint32_t(const TextureDesc&)>;

    TextureTable();
    ~TextureTable();
    TextureTable(const TextureTable&) = delete;
    TextureTable& operator=(const TextureTable&) = delete;

    /// Absent when the device cannot do bindless texturing.
    [[nodiscard]] BindlessTextureRegistry* Bindless() const { return m_bindlessRegistry.get(); }
    /// Replaces the registry (null: none); the old one goes with its slots.
    void SetBindless(std::unique_ptr<BindlessTextureRegistry> registry);
    /// Hands the registry out, leaving none.
    [[nodiscard]] std::unique_ptr<BindlessTextureRegistry> TakeBindless();
    /// The registry's set and its layout; null without a registry.
    [[nodiscard]] VkDescriptorSet_T* BindlessSet() const;
    [[nodiscard]] VkDescriptorSetLayout_T* BindlessSetLayout() const;

    /// The entries by id; an id past the end names no texture.
    [[nodiscard]] std::vector<TextureEntry>& Entries() { return m_textures; }
    [[nodiscard]] const std::vector<TextureEntry>& Entries() const { return m_textures; }
    /// The texture's own set; null for an id past the table or a texture without one.
    [[nodiscard]] VkDescriptorSet_T* SetOf(std::uint32_t textureId) const;
    /// Stores a new texture under the next id and returns that id.
    std::uint32_t Add(TextureEntry entry);
    /// The id the next texture gets.
    [[nodiscard]] std::uint32_t NextId() const { return m_nextTextureId; }
    /// Forgets every entry; the next texture is numbered 0 again (the sets go
    /// with their descriptor pools, not one by one).
    void Clear();

    /// Texture 0: 1x1 white, the fallback of every missing texture.
    [[nodiscard]] bool CreateWhite(const CreateTexture& create);
    [[nodiscard]] std::uint32_t WhiteId() const { return m_whiteTextureId; }
    /// The six procedural textures the effects sample; failures only warn.
    void CreateBuiltins(const CreateTexture& create);
    [[nodiscard]] const BuiltinTextureIds& Builtins() const { return m_builtins; }

    /// Retires a texture: its id is never handed out again, and its image,
    /// set and bindless slot are freed once no frame in flight can use them.
    /// The white fallback, unknown ids and retired ids are left alone.
    void Release(std::uint32_t textureId);
    /// Counts one completed frame wait, then frees the retired textures that
    /// none of the `framesInFlight` frames can still use. `forgetSet` is told
    /// each texture set before it is freed (device may be null: the sets are
    /// then left to their pool).
    void FreeRetired(std::uint32_t framesInFlight, vulkan::VulkanDevice* device,
                     const std::function<void(VkDescriptorSet_T*)>& forgetSet);
    /// Whether a released texture still waits to be freed.
    [[nodiscard]] bool HasRetired() const { return !m_retiredTextures.empty(); }

private:
    /// A retired texture and the count of completed frame waits when it retired.
    struct RetiredTexture {
        std::uint32_t id = 0;
        std::uint64_t retiredAt = 0;
    };

    std::unique_ptr<BindlessTextureRegistry> m_bindlessRegistry;
    std::vector<TextureEntry> m_textures;
    std::uint32_t m_nextTextureId = 0;
    std::uint32_t m_whiteTextureId = 0;
    BuiltinTextureIds m_builtins;
    std::vector<RetiredTexture> m_retiredTextures;
    std::uint64_t m_completedFrameWaits = 0;  // frame-slot fence waits that found the slot finished
};

}  // namespace kavo::rhi
