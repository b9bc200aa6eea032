// The procedural textures start-up makes for the effects that sample them
// (path-tracer material switches, parallax, hair and grass shading), and the
// neutral images that stand in the sky set for effects not running.

#include <cmath>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/textures/texture_table.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Spread over 64 texels this makes four full waves of 16 texels each, so the patterns built on it
// continue without a seam when the texture repeats.
constexpr float kEightPi = 25.132742f;

// Adding 0.5 before truncation rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. There is
// no clamp, so the input must lie in 0 to 1; a larger value would wrap in the byte cast.
std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
}

// Checkerboard of 16-texel squares, taken from bit 4 of each coordinate: (20, 5) gives 1 ^ 0 = 1,
// while (20, 20) gives 1 ^ 1 = 0.
int Parity(int x, int y) {
    return ((x >> 4) ^ (y >> 4)) & 1;
}

// A texture's texels from a per-texel colour function (alpha 255).
template <typename Texel>
std::vector<std::uint8_t> Generate(int width, int height, Texel texel) {
    // Rows are stored one after another at four bytes per texel, so texel (1, 2) of a 64-wide
    // image starts at byte (2 * 64 + 1) * 4 = 516.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const glm::u8vec3 rgb = texel(x, y);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = rgb.r;
            p[1] = rgb.g;
            p[2] = rgb.b;
            p[3] = 255;
        }
    }
    return pixels;
}

glm::u8vec3 Bytes(glm::vec3 v) {
    return {ToByte(v.r), ToByte(v.g), ToByte(v.b)};
}

// One row of the table that CreateBuiltins works through. The member pointer names the id field to
// fill, so a single loop can serve every texture.
struct BuiltinTexture {
    std::int32_t BuiltinTextureIds::*id;
    int width;
    int height;
    Format format;
    std::vector<std::uint8_t> pixels;
    const char* created;  // takes the id
    const char* failed;
};

}  // namespace

// Generates all the texels first, then creates the textures one by one. A failure is logged and
// recorded as -1, and the rest are still created.
void TextureTable::CreateBuiltins(const CreateTexture& create) {
    std::vector<BuiltinTexture> list;
    list.push_back({&BuiltinTextureIds::ptCheckerTextureId, 64, 64, Format::RGBA8Srgb,
                    Generate(64, 64,
                             [](int x, int y) {
                                 const std::uint8_t v = Parity(x, y) == 1 ? 235 : 70;
                                 return glm::u8vec3(v, v, v);
                             }),
                    "Path-tracer checker texture created (ID {})", "Path-tracer checker texture create failed"});
    list.push_back({&BuiltinTextureIds::ptNormalMapTextureId, 64, 64, Format::RGBA8Unorm,
                    Generate(64, 64,
                             [](int x, int y) {
                                 // Tilts the normal along x and y in sine waves sampled at texel
                                 // centres. Because z is 1 before normalizing, it never falls
                                 // below about 0.71, so the normal always points out of the
                                 // surface and blue stays at 218 or above.
                                 const glm::vec3 n = glm::normalize(glm::vec3(
                                     -0.7f * std::sin((static_cast<float>(x) + 0.5f) / 64.0f * kEightPi),
                                     -0.7f * std::sin((static_cast<float>(y) + 0.5f) / 64.0f * kEightPi), 1.0f));
                                 // Maps components from -1..1 to 0..1, so a zero component is
                                 // stored as 128. The format is Unorm because these are vectors,
                                 // which an sRGB decode would distort.
                                 return Bytes(n * 0.5f + 0.5f);
                             }),
                    "Path-tracer normal map created (ID {})", "Path-tracer normal map create failed"});
    list.push_back(
        {&BuiltinTextureIds::ptOrmTextureId, 64, 64, Format::RGBA8Unorm,
         Generate(64, 64,
                  [](int x, int y) { return Parity(x, y) == 1 ? glm::u8vec3(0, 38, 255) : glm::u8vec3(0, 217, 0); }),
         "Path-tracer ORM texture created (ID {})", "Path-tracer ORM texture create failed"});
    list.push_back({&BuiltinTextureIds::parallaxHeightTextureId, 64, 64, Format::RGBA8Unorm,
                    Generate(64, 64,
                             [](int x, int y) {
                                 // The product of the cosines lies in -1..1, and the half scale
                                 // and offset bring it into ToByte's range. Texel (0, 0) has both
                                 // angles at pi/16, giving 0.98 and byte 250; texel (8, 0) gives
                                 // 0.02 and byte 5.
                                 const float h = 0.5f * std::cos((static_cast<float>(x) + 0.5f) / 64.0f * kEightPi) *
                                                     std::cos((static_cast<float>(y) + 0.5f) / 64.0f * kEightPi) +
                                                 0.5f;
                                 const std::uint8_t v = ToByte(h);
                                 return glm::u8vec3(v, v, v);
                             }),
                    "Parallax height map created (ID {})", "Parallax height map create failed"});
    list.push_back({&BuiltinTextureIds::hairGradientTextureId, 1, 64, Format::RGBA8Srgb,
                    Generate(1, 64,
                             [](int, int y) {
                                 // Dividing by 63 rather than 64 makes the last row reach exactly
                                 // 1, where red is 0.6 and is stored as 153.
                                 const float m = static_cast<float>(y) / 63.0f;
                                 return Bytes({0.5f * m + 0.1f, 0.398f * m + 0.062f, 0.265f * m + 0.035f});
                             }),
                    "Hair gradient texture created (ID {})", "Hair gradient texture create failed"});
    list.push_back({&BuiltinTextureIds::grassGradientTextureId, 8, 64, Format::RGBA8Srgb,
                    Generate(8, 64,
                             [](int x, int y) {
                                 const float m = static_cast<float>(y) / 63.0f;
                                 const float t = static_cast<float>(x) / 7.0f;
                                 const auto lerp = [t](float a, float b) { return a + (b - a) * t; };
                                 // Both the base colour and its gain along y are blended across
                                 // the columns by t. In the last row, red is 0.085 + 0.345 = 0.43
                                 // (byte 110) at column 0 and 0.03 + 0.16 = 0.19 (byte 48) at
                                 // column 7. Every sum stays below 1, as ToByte needs.
                                 return Bytes({lerp(0.085f, 0.03f) + lerp(0.345f, 0.16f) * m,
                                               lerp(0.125f, 0.1f) + lerp(0.345f, 0.32f) * m,
                                               lerp(0.02f, 0.04f) + lerp(0.07f, 0.12f) * m});
                             }),
                    "Grass gradient texture created (ID {})", "Grass gradient texture create failed"});

    for (const BuiltinTexture& texture : list) {
        TextureDesc desc;
        desc.width = static_cast<std::uint32_t>(texture.width);
        desc.height = static_cast<std::uint32_t>(texture.height);
        desc.format = texture.format;
        // Points into the local list, so the texels are valid only until this function returns;
        // create must be done with them by then.
        desc.pixels = texture.pixels.data();
        const std::uint32_t id = create(desc);
        if (id == kInvalidId) {
            m_builtins.*texture.id = -1;
            // The message comes from a variable, so fmt::runtime is needed in place of the
            // compile-time format check; the created texts must therefore keep exactly one
            // placeholder for the id.
            Log(LogLevel::Warning, kLogCategory, fmt::runtime(texture.failed));
        } else {
            m_builtins.*texture.id = static_cast<std::int32_t>(id);
            Log(LogLevel::Info, kLogCategory, fmt::runtime(texture.created), id);
        }
    }
}

// Fills bindings 1, 2 and 4 of the sky set where no effect has bound an image. The texture table's
// white texture has to exist beforehand, or the call leaves the set alone.
void Renderer::WriteSkySetPlaceholders() {
    const std::vector<TextureEntry>& textures = textureTable->Entries();
    const std::uint32_t whiteTextureId = textureTable->WhiteId();
    if (!device || vk->skySet == VK_NULL_HANDLE || whiteTextureId >= textures.size() ||
        !textures[whiteTextureId].texture) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    const vulkan::VulkanTexture& white = *textures[whiteTextureId].texture;

    // Has to come before the descriptor below, which reads the placeholder's sampler and view.
    reflectionProbes->CreatePlaceholder(*device);

    const VkDescriptorImageInfo probe{reflectionProbes->PlaceholderSampler(), reflectionProbes->Placeholder().view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo whiteImage{white.GetSampler(), white.GetView(),
                                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    std::vector<VkWriteDescriptorSet> writes;
    // Bit n of skySetEffectBindings stands for binding n, so binding 4 is tested with 16. The
    // write keeps only a pointer to the image info, which must therefore outlive the
    // vkUpdateDescriptorSets call.
    const auto add = [&](std::uint32_t binding, const VkDescriptorImageInfo* image) {
        // An effect that already bound its own image there keeps it.
        if ((vk->skySetEffectBindings & (1u << binding)) != 0) {
            return;
        }
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = vk->skySet;
        write.dstBinding = binding;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = image;
        writes.push_back(write);
    };
    // If the probe placeholder could not be made, binding 1 is skipped and the white images are
    // still written.
    if (probe.imageView != VK_NULL_HANDLE && probe.sampler != VK_NULL_HANDLE) {
        add(1, &probe);
    }
    // The BRDF table and the ambient-occlusion image: white leaves the light
    // they scale unchanged (the AO image scales indirect diffuse always).
    add(2, &whiteImage);
    add(4, &whiteImage);
    if (!writes.empty()) {
        vkUpdateDescriptorSets(vkDevice, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    }
}

// Releases only the probe placeholder; the white image belongs to the texture table and is not
// touched here.
void Renderer::DestroySkySetPlaceholders() {
    if (!device) {
        return;
    }
    reflectionProbes->DestroyPlaceholder(device->GetDevice());
}

}  // namespace kavo::rhi
