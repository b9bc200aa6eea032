// GPU textures and texture loading: CreateGPUTexture and LoadTexture, and
// their release through the texture table.

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/rhi/formats/block_format.h"
#include "engine/rhi/formats/dds_reader.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/formats/ktx2_reader.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// One line per process, however many textures a device without BC loads.
std::atomic<bool> g_loggedMissingBc{false};

// The level count of a new texture: the prepared levels, else a full chain
// when asked for and both sides can halve, else one.
std::uint32_t LevelCount(const TextureDesc& desc) {
    // Prepared levels win over generateMips, so a cooked texture keeps exactly the levels it came
    // with.
    if (desc.mips != nullptr && desc.mipCount > 0) {
        return desc.mipCount;
    }
    // Both sides must be at least 2: a 512x1 image gets a single level even when mips are asked
    // for.
    if (desc.generateMips && desc.width >= 2 && desc.height >= 2) {
        return FullMipChainLength(desc.width, desc.height);
    }
    return 1;
}

}  // namespace

// Builds the image, fills it, then gives it a descriptor set and a bindless slot where those are
// available, and puts it in the table. Failing to make or fill the image returns
// kInvalidTextureId; failing to get a set does not, and the texture is then stored with a null
// set.
std::uint32_t Renderer::CreateGPUTexture(const TextureDesc& desc) {
    const auto fail = [&desc]() {
        Log(LogLevel::Error, kLogCategory, "Failed to create GPU texture ({}x{})", desc.width, desc.height);
        return kInvalidTextureId;
    };
    // A zero extent (which a cooked file may declare) is no valid image; it is
    // refused before any Vulkan object exists.
    if (!device || desc.width == 0 || desc.height == 0) {
        return fail();
    }
    auto texture = std::make_unique<vulkan::VulkanTexture>(device.get());
    // The level count is fixed before CreateResources because a Vulkan image cannot gain levels
    // once it is made.
    texture->SetDescription(desc.width, desc.height, desc.format, LevelCount(desc));
    if (!texture->CreateResources()) {
        return fail();  // the texture releases what was made
    }

    // Prepared levels take precedence over `pixels` here too, in step with LevelCount, so the
    // image has as many levels as are uploaded.
    if (desc.mips != nullptr && desc.mipCount > 0) {
        if (!texture->UploadMips(desc.mips, desc.mipCount)) {
            return fail();
        }
    } else if (desc.pixels != nullptr) {
        if (!texture->Upload(device.get(), desc.pixels)) {
            return fail();
        }
    }
    // Otherwise the image keeps its UNDEFINED layout until its caller fills it.

    VkDescriptorSet set = VK_NULL_HANDLE;
    // Declared outside the block because its descriptorPool is read again below, after
    // AllocateDescriptorSets may have changed it.
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    if (vk->descriptorPool != VK_NULL_HANDLE && vk->textureSetLayout != VK_NULL_HANDLE) {
        allocate.descriptorPool = vk->descriptorPool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &vk->textureSetLayout;
        if (CheckVk(static_cast<VkResult>(AllocateDescriptorSets(&allocate, &set))) != VK_SUCCESS) {
            set = VK_NULL_HANDLE;
        }
    }
    // The set promises the shader-read layout even for an image that was not filled, so whoever
    // fills it later must bring it to that layout before it is sampled.
    if (set != VK_NULL_HANDLE) {
        VkDescriptorImageInfo image{texture->GetSampler(), texture->GetView(),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = 0;
        write.dstArrayElement = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(device->GetDevice(), 1, &write, 0, nullptr);
    }

    // Registration has to come before the texture is moved into the entry, as it reads the view
    // and sampler through the local pointer. A slot of -1 means no bindless access.
    std::int32_t slot = -1;
    if (BindlessTextureRegistry* bindless = textureTable->Bindless()) {
        slot = static_cast<std::int32_t>(bindless->Register(texture->GetView(), texture->GetSampler()));
    }

    TextureEntry entry;
    entry.texture = std::move(texture);
    entry.descriptorSet = set;
    // Records the pool that really served the set, which may be an overflow pool, because the set
    // can only be freed to that one.
    entry.descriptorPool = set != VK_NULL_HANDLE ? allocate.descriptorPool : VK_NULL_HANDLE;
    entry.bindlessSlot = slot;
    const std::uint32_t id = textureTable->Add(std::move(entry));
    // The UI finds the slot by the set's handle value, so it needs both; FreeRetiredTextures
    // removes the pairing.
    if (slot != -1 && set != VK_NULL_HANDLE) {
        ui->SetTextureSlot(reinterpret_cast<std::uint64_t>(set), slot);
    }
    return id;
}

void Renderer::ReleaseGPUTexture(std::uint32_t textureId) {
    textureTable->Release(textureId);
}

// The callback makes the UI drop its key for a set that goes away. Vulkan may reuse the handle
// value for a later set, which would otherwise inherit the old texture's slot.
void Renderer::FreeRetiredTextures() {
    textureTable->FreeRetired(kFramesInFlight, device.get(), [this](VkDescriptorSet set) {
        ui->ForgetTextureSet(reinterpret_cast<std::uint64_t>(set));
    });
}

// Tries the cooked siblings the device can sample, in the order BC, ASTC, ETC2, and then decodes
// the source image. Failure is reported as 0, not as kInvalidTextureId. Without a device the three
// flags stay false, and the load ends in 0 because CreateGPUTexture refuses.
std::uint32_t Renderer::LoadTexture(const std::string& path, bool srgb) {
    bool bc = false;
    bool astc = false;
    bool etc2 = false;
    if (device) {
        const vulkan::DeviceCaps& caps = device->GetCaps();
        bc = caps.textureCompressionBC;
        astc = caps.textureCompressionASTC;
        etc2 = caps.textureCompressionETC2;
        // exchange returns the old value and sets the flag in one step, so of several threads
        // arriving together only one logs.
        if (!bc && !g_loggedMissingBc.exchange(true)) {
            Log(LogLevel::Info, kLogCategory,
                "Device lacks BC texture support; cooked .dds textures are skipped (ASTC={} ETC2={} -> .ktx2 "
                "siblings, else source images)",
                astc, etc2);
        }
    }

    // Returns the texture made from a cooked sibling, 0 when there is none
    // usable (the caller goes on to the next one).
    const auto tryCooked = [&](const char* suffix, const char* family, bool dds) -> std::uint32_t {
        // The suffix goes after the full name, extension included: "rock.png" is looked up as
        // "rock.png.dds".
        const std::string cookedPath = path + suffix;
        const std::optional<std::vector<std::uint8_t>> bytes = core::VFS::Get().ReadFile(cookedPath);
        if (!bytes.has_value() || bytes->empty()) {
            return 0;  // no sibling: nothing to say
        }
        const ParsedTexture parsed =
            dds ? ParseDDS(bytes->data(), bytes->size(), srgb) : ParseKTX2(bytes->data(), bytes->size(), srgb);
        if (parsed.ok) {
            TextureDesc desc;
            desc.width = parsed.width;
            desc.height = parsed.height;
            desc.format = parsed.format;
            // Points into `parsed`, which therefore has to outlive the CreateGPUTexture call.
            desc.mips = parsed.levels.data();
            desc.mipCount = static_cast<std::uint32_t>(parsed.levels.size());
            const std::uint32_t id = CreateGPUTexture(desc);
            if (id != kInvalidTextureId) {
                Log(LogLevel::Info, kLogCategory, "Loaded cooked texture: {}{} ({}x{}, {}, {} mips) -> ID {}", path,
                    suffix, parsed.width, parsed.height, family, desc.mipCount, id);
                if (id != 0) {
                    return id;
                }
            }
        }
        // Reached when a sibling exists but could not be parsed or turned into a texture; a
        // sibling that is absent or empty has already returned silently.
        Log(LogLevel::Warning, kLogCategory, "Cooked texture '{}{}' unusable; falling back", path, suffix);
        return 0;
    };

    if (bc) {
        if (const std::uint32_t id = tryCooked(".dds", "BC7", true); id != 0) {
            return id;
        }
    }
    if (astc) {
        if (const std::uint32_t id = tryCooked(".astc.ktx2", "ASTC", false); id != 0) {
            return id;
        }
    }
    if (etc2) {
        if (const std::uint32_t id = tryCooked(".etc2.ktx2", "ETC2", false); id != 0) {
            return id;
        }
    }

    int width = 0;
    int height = 0;
    int channels = 0;
    // The decoded buffer belongs to this function from here on and is released with std::free
    // below.
    std::uint8_t* pixels = DecodeImageRGBA(path, &width, &height, &channels);
    if (pixels == nullptr) {
        return 0;
    }
    TextureDesc desc;
    desc.width = static_cast<std::uint32_t>(width);
    desc.height = static_cast<std::uint32_t>(height);
    desc.format = srgb ? Format::RGBA8Srgb : Format::RGBA8Unorm;
    // With no prepared levels, this flag lets LevelCount choose a full chain for images of at
    // least 2x2.
    desc.generateMips = true;
    desc.pixels = pixels;
    const std::uint32_t id = CreateGPUTexture(desc);
    // Freed before the id is checked, so success and failure both release it; the upload must have
    // consumed the pixels by the time CreateGPUTexture returns.
    std::free(pixels);
    if (id == kInvalidTextureId) {
        return 0;
    }
    Log(LogLevel::Info, kLogCategory, "Loaded texture: {} ({}x{}) -> ID {}", path, width, height, id);
    return id;
}

}  // namespace kavo::rhi
