/*
 * Follows textures from a description or a file to the bytes held by the GPU. GpuTextureTest
 * passes TextureDesc values to CreateGPUTexture and reads levels back, while LoadTextureTest
 * writes small hand-built DDS, KTX2 and TGA files into a temporary directory, mounts it as the
 * file root and watches which one LoadTexture picks. Both inspect the renderer's texture table,
 * where ids are handed out in sequence and a failure uses none. Outcomes are also matched against
 * log text, so rewording a message in the renderer breaks these tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using rhi::Format;
using rhi::Renderer;
using rhi::TextureDesc;
using rhi::TextureMipData;

class GpuTextureTest : public RendererGpuTest {
protected:
    // An unknown id makes at() throw, which fails the test instead of reading a wrong entry. The
    // reference is good for as long as the table keeps the texture.
    const rhi::vulkan::VulkanTexture& Texture(std::uint32_t id) {
        return *renderer->textureTable->Entries().at(id).texture;
    }
};

TEST_F(GpuTextureTest, PreparedLevelsReadBackByteForByte) {
    // Three levels of a 4x4 RGBA8 image, each filled with its own pattern;
    // level 2 declares a height of 0, which is copied as 1.
    std::vector<std::uint8_t> level0(64), level1(16), level2(4);
    // Level 0 climbs from 1 to 190 (63 * 3 + 1), level 1 falls from 200 to 185 and level 2 holds
    // 0xA0 to 0xA3, so a swapped level or a shifted copy cannot compare equal.
    for (std::size_t i = 0; i < level0.size(); ++i) level0[i] = static_cast<std::uint8_t>(i * 3 + 1);
    for (std::size_t i = 0; i < level1.size(); ++i) level1[i] = static_cast<std::uint8_t>(200 - i);
    for (std::size_t i = 0; i < level2.size(); ++i) level2[i] = static_cast<std::uint8_t>(0xA0 + i);
    // These entries point into the vectors above, which must stay alive and unchanged until the
    // texture has been created.
    const TextureMipData mips[3] = {{level0.data(), level0.size(), 4, 4},
                                    {level1.data(), level1.size(), 2, 2},
                                    {level2.data(), level2.size(), 1, 0}};
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = Format::RGBA8Unorm;
    desc.generateMips = true;  // ignored: prepared levels win
    desc.mips = mips;
    desc.mipCount = 3;
    // Read before the creation, to show that the texture gets exactly the announced id and that
    // one id is used up.
    const std::uint32_t expectedId = renderer->textureTable->NextId();
    const std::uint32_t id = renderer->CreateGPUTexture(desc);
    ASSERT_EQ(id, expectedId);
    EXPECT_EQ(renderer->textureTable->NextId(), expectedId + 1);
    const rhi::vulkan::VulkanTexture& t = Texture(id);
    EXPECT_EQ(t.GetMipLevels(), 3u);
    EXPECT_EQ(t.GetWidth(), 4u);
    EXPECT_EQ(t.GetFormat(), Format::RGBA8Unorm);
    EXPECT_EQ(ReadLevel(t.GetImage(), 0, 4, 4), level0);
    EXPECT_EQ(ReadLevel(t.GetImage(), 1, 2, 2), level1);
    EXPECT_EQ(ReadLevel(t.GetImage(), 2, 1, 1), level2);
}

TEST_F(GpuTextureTest, GeneratedChainAveragesTheLevelAbove) {
    // 4x4 of four uniform 2x2 quadrants: level 1 holds the quadrant colours
    // exactly, level 2 their average.
    const std::uint8_t quadrant[4][4] = {
        {0, 40, 80, 255}, {100, 140, 180, 255}, {200, 240, 20, 255}, {100, 60, 120, 255}};
    std::vector<std::uint8_t> pixels(64);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            // Halving the coordinates picks the quadrant. Pixel x = 3, y = 1 lands in quadrant 0 *
            // 2 + 1 = 1 and is written at byte (1 * 4 + 3) * 4 = 28.
            std::memcpy(&pixels[(y * 4 + x) * 4], quadrant[(y / 2) * 2 + x / 2], 4);
        }
    }
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    // With a UNORM format the stored bytes are averaged as they are; an sRGB format would be
    // filtered in linear light and give other numbers.
    desc.format = Format::RGBA8Unorm;
    desc.generateMips = true;
    desc.pixels = pixels.data();
    const std::uint32_t id = renderer->CreateGPUTexture(desc);
    ASSERT_NE(id, Renderer::kInvalidTextureId);
    const rhi::vulkan::VulkanTexture& t = Texture(id);
    ASSERT_EQ(t.GetMipLevels(), 3u);
    EXPECT_EQ(ReadLevel(t.GetImage(), 0, 4, 4), pixels);
    const std::vector<std::uint8_t> level1 = ReadLevel(t.GetImage(), 1, 2, 2);
    // The size is asserted first because the loops index the bytes without a check.
    ASSERT_EQ(level1.size(), 16u);
    for (int q = 0; q < 4; ++q) {
        for (int c = 0; c < 4; ++c) {
            // A difference of 1 is allowed for rounding in the GPU's filtering.
            EXPECT_NEAR(level1[q * 4 + c], quadrant[q][c], 1) << "quadrant " << q << " channel " << c;
        }
    }
    const std::vector<std::uint8_t> level2 = ReadLevel(t.GetImage(), 2, 1, 1);
    ASSERT_EQ(level2.size(), 4u);
    // Per channel over the four quadrants: red (0 + 100 + 200 + 100) / 4 = 100, green 480 / 4 =
    // 120, blue 400 / 4 = 100, and alpha is 255 throughout.
    const int average[4] = {100, 120, 100, 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(level2[c], average[c], 1) << "channel " << c;
    }
}

TEST_F(GpuTextureTest, LevelCountsOfGeneratedChains) {
    struct Case {
        std::uint32_t width, height;
        bool generate;
        std::uint32_t levels;
    };
    // The first case goes 16x4, 8x2, 4x1, 2x1, 1x1, which makes five levels. A side that starts at
    // 1 gets no chain at all, although the other side could still be halved.
    const Case cases[] = {
        {16, 4, true, 5},  // the short side stops at 1 while the long one keeps halving
        {1, 8, true, 1},   // both sides must be at least 2
        {8, 1, true, 1},  {8, 8, false, 1}, {2, 2, true, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * 4, 0x5A);
        TextureDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.format = Format::RGBA8Srgb;
        desc.generateMips = c.generate;
        desc.pixels = pixels.data();
        const std::uint32_t id = renderer->CreateGPUTexture(desc);
        ASSERT_NE(id, Renderer::kInvalidTextureId) << c.width << "x" << c.height;
        const rhi::vulkan::VulkanTexture& t = Texture(id);
        EXPECT_EQ(t.GetMipLevels(), c.levels) << c.width << "x" << c.height;
        // A uniform image stays uniform down to its last level.
        const std::vector<std::uint8_t> last = ReadLevel(t.GetImage(), c.levels - 1, 1, 1);
        EXPECT_EQ(last, std::vector<std::uint8_t>(4, 0x5A)) << c.width << "x" << c.height;
    }
}

TEST_F(GpuTextureTest, TexturesGetASetAndABindlessSlotRecordedForTheUi) {
    ASSERT_NE(renderer->textureTable->Bindless(), nullptr) << "lavapipe offers descriptor indexing";
    const std::uint8_t white[4] = {255, 255, 255, 255};
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.pixels = white;
    // Taken before the creation, since the next free slot is the one the new texture should
    // receive.
    const std::uint32_t slotBefore = renderer->textureTable->Bindless()->GetNextSlot();
    const std::uint32_t id = renderer->CreateGPUTexture(desc);
    ASSERT_NE(id, Renderer::kInvalidTextureId);
    // The reference is used only up to the next CreateGPUTexture call, which adds to the table it
    // points into.
    const rhi::TextureEntry& entry = renderer->textureTable->Entries()[id];
    ASSERT_NE(entry.descriptorSet, nullptr);
    EXPECT_EQ(entry.bindlessSlot, static_cast<std::int32_t>(slotBefore));
    EXPECT_EQ(renderer->GetTextureBindlessSlot(id), entry.bindlessSlot);
    // The UI finds the slot by the descriptor set's handle, turned into a 64-bit integer as the
    // key.
    EXPECT_EQ(renderer->ui->TextureSlots().at(reinterpret_cast<std::uint64_t>(entry.descriptorSet)),
              entry.bindlessSlot);

    // Without a bindless registry: a set, slot -1, nothing for the UI.
    std::unique_ptr<rhi::BindlessTextureRegistry> registry = renderer->textureTable->TakeBindless();
    const std::uint32_t plain = renderer->CreateGPUTexture(desc);
    // The registry goes back before anything is asserted, so a failing check cannot leave the
    // renderer without it.
    renderer->textureTable->SetBindless(std::move(registry));
    ASSERT_NE(plain, Renderer::kInvalidTextureId);
    EXPECT_NE(renderer->textureTable->Entries()[plain].descriptorSet, nullptr);
    // The slot is signed in the entry, unlike in the registry, which leaves room for -1 as the
    // mark for none.
    EXPECT_EQ(renderer->textureTable->Entries()[plain].bindlessSlot, -1);
    EXPECT_EQ(renderer->ui->TextureSlots().count(
                  reinterpret_cast<std::uint64_t>(renderer->textureTable->Entries()[plain].descriptorSet)),
              0u);

    // No contents at all: the image is made and stays for a later writer.
    TextureDesc empty;
    // Neither pixels nor levels are given, and that is allowed. It differs from a list of levels
    // that are all empty, which FailuresAreReportedAndUseNoId expects to be refused.
    empty.width = 8;
    empty.height = 8;
    const std::uint32_t blank = renderer->CreateGPUTexture(empty);
    ASSERT_NE(blank, Renderer::kInvalidTextureId);
    EXPECT_EQ(Texture(blank).GetMipLevels(), 1u);
}

TEST_F(GpuTextureTest, FailuresAreReportedAndUseNoId) {
    LogCapture log;
    // Both values are compared again at the end, so a failure that used up an id or left an entry
    // behind would be noticed.
    const std::uint32_t before = renderer->textureTable->NextId();
    const std::size_t tableBefore = renderer->textureTable->Entries().size();

    // The dimensions are fine but the sizes add up to 0 bytes, so there is nothing to upload.
    const TextureMipData emptyLevels[2] = {{nullptr, 0, 4, 4}, {nullptr, 0, 2, 2}};
    TextureDesc zeroSum;
    zeroSum.width = 4;
    zeroSum.height = 4;
    zeroSum.format = Format::RGBA8Unorm;
    zeroSum.mips = emptyLevels;
    zeroSum.mipCount = 2;
    EXPECT_EQ(renderer->CreateGPUTexture(zeroSum), Renderer::kInvalidTextureId);
    EXPECT_TRUE(log.Has("Failed to create GPU texture (4x4)"));

    TextureDesc zeroWidth;
    zeroWidth.width = 0;
    zeroWidth.height = 16;
    EXPECT_EQ(renderer->CreateGPUTexture(zeroWidth), Renderer::kInvalidTextureId);
    EXPECT_TRUE(log.Has("Failed to create GPU texture (0x16)"));

    // An image whose memory cannot be found is a failure, not a texture.
    renderer->device->SetMemoryTypeChooser(
        [](std::uint32_t, VkMemoryPropertyFlags) { return rhi::vulkan::MemoryTypeChoice{}; });
    const std::uint8_t texel[4] = {1, 2, 3, 4};
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.pixels = texel;
    const std::uint32_t noMemory = renderer->CreateGPUTexture(desc);
    // The override is removed before the result is checked, because the last creation in this test
    // needs real memory again.
    renderer->device->SetMemoryTypeChooser(nullptr);
    EXPECT_EQ(noMemory, Renderer::kInvalidTextureId);
    EXPECT_TRUE(log.Has("Failed to create GPU texture (1x1)"));

    // A format the device cannot sample (lavapipe has no ETC2) or no format.
    for (const Format format : {Format::ETC2RGBA8Unorm, Format::Undefined}) {
        // A device that can sample ETC2 would rightly accept this texture, so that round is
        // skipped there.
        if (format == Format::ETC2RGBA8Unorm && renderer->device->GetCaps().textureCompressionETC2) {
            continue;
        }
        // One 4x4 ETC2 RGBA8 block takes 16 bytes, so the data itself is well sized and the format
        // is what gets refused.
        std::vector<std::uint8_t> block(16, 0);
        const TextureMipData level{block.data(), block.size(), 4, 4};
        TextureDesc unsupported;
        unsupported.width = 4;
        unsupported.height = 4;
        unsupported.format = format;
        unsupported.mips = &level;
        unsupported.mipCount = 1;
        EXPECT_EQ(renderer->CreateGPUTexture(unsupported), Renderer::kInvalidTextureId);
        EXPECT_TRUE(log.Has("Texture format " + std::to_string(static_cast<int>(format)) +
                            " cannot be sampled on this device"));
    }

    EXPECT_EQ(renderer->textureTable->NextId(), before);
    EXPECT_EQ(renderer->textureTable->Entries().size(), tableBefore);
    // The next success takes the id the failures would have had.
    EXPECT_EQ(renderer->CreateGPUTexture(desc), before);
}

// --- LoadTexture --------------------------------------------------------

void Put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
    }
}

// A 4x4 BC7 DDS with the DX10 header and one level; dxgi 0 makes it unusable.
std::string MakeDds(std::uint32_t dxgiFormat) {
    // The first 148 bytes are 4 for the magic, 124 for the header and 20 for the DX10 extension.
    // The 16 after them are one BC7 block, which covers the whole 4x4 image. Fields not set below
    // stay zero.
    std::string bytes(148 + 16, '\0');
    Put32(bytes, 0, 0x20534444);
    Put32(bytes, 4, 124);
    Put32(bytes, 8, 0x000A1007);
    Put32(bytes, 12, 4);
    Put32(bytes, 16, 4);
    Put32(bytes, 24, 1);
    Put32(bytes, 28, 1);
    Put32(bytes, 76, 32);
    Put32(bytes, 80, 0x4);
    Put32(bytes, 84, 0x30315844);
    Put32(bytes, 128, dxgiFormat);
    Put32(bytes, 132, 3);
    Put32(bytes, 140, 1);
    return bytes;
}

// A 4x4 KTX2 file with one 16-byte level of the given Vulkan format.
std::string MakeKtx2(std::uint32_t vkFormat) {
    static constexpr unsigned char kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                      0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // The identifier, header and index fill 80 bytes and the single level entry 24 more, so the
    // level data starts at 104, the offset written into that entry below.
    std::string bytes(104 + 16, '\0');
    std::memcpy(bytes.data(), kIdentifier, sizeof(kIdentifier));
    Put32(bytes, 12, vkFormat);
    Put32(bytes, 16, 1);
    Put32(bytes, 20, 4);
    Put32(bytes, 24, 4);
    Put32(bytes, 36, 1);
    Put32(bytes, 40, 1);
    // The three level fields are 64 bits wide; writing the low half is enough because the string
    // starts out zeroed.
    Put32(bytes, 80, 104);  // level 0: offset, length, uncompressed length
    Put32(bytes, 88, 16);
    Put32(bytes, 96, 16);
    return bytes;
}

// An uncompressed 2x2 32-bit TGA.
std::string MakeTga() {
    // The header takes 18 bytes and the pixels 2 * 2 * 4 = 16. With 0x7F in all channels, the
    // blue-first order of TGA makes no difference to the expected bytes.
    std::string bytes(18 + 16, '\x7F');
    std::memset(bytes.data(), 0, 18);
    bytes[2] = 2;  // true-colour
    // Width and height are 16-bit little-endian fields, and their high bytes at 13 and 15 stay
    // zero.
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 32;
    bytes[17] = 0x28;  // top-left origin, 8 alpha bits
    return bytes;
}

class LoadTextureTest : public RendererGpuTest {
protected:
    // The root is mounted after the base fixture is up and removed before it is torn down, in
    // reverse order.
    void SetUp() override {
        RendererGpuTest::SetUp();
        m_root.emplace(dir.Str());
    }
    void TearDown() override {
        m_root.reset();
        RendererGpuTest::TearDown();
    }
    const rhi::vulkan::DeviceCaps& Caps() const { return renderer->device->GetCaps(); }
    // Builds the log line expected for a cooked file. The 4x4 size tells it apart from the 2x2
    // source image, so the line also proves which file was read.
    std::string Loaded(const std::string& suffix, const char* family, std::uint32_t id) {
        return "Loaded cooked texture: tex.tga" + suffix + " (4x4, " + family + ", 1 mips) -> ID " + std::to_string(id);
    }

    TempDir dir;

private:
    // Optional, so that the mount can begin in SetUp and end in TearDown. It is declared after the
    // directory and would therefore be destroyed before it in any case.
    std::optional<ScopedVfsRoot> m_root;
};

TEST_F(LoadTextureTest, SourceImageWhenNoCookedSiblingExists) {
    WriteTestFile(dir.Path() / "tex.tga", MakeTga());
    LogCapture log;
    const std::uint32_t first = renderer->LoadTexture("tex.tga", true);
    // Id 0 is what LoadTexture returns when nothing could be loaded, so it cannot count as success
    // here.
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(log.Has("Loaded texture: tex.tga (2x2) -> ID " + std::to_string(first)));
    // The second argument of LoadTexture picks the variant: true gives the sRGB format here, false
    // the UNORM one in the second load.
    EXPECT_EQ(renderer->textureTable->Entries()[first].texture->GetFormat(), Format::RGBA8Srgb);
    // A 2x2 source with two levels shows that a loaded image gets a generated chain.
    EXPECT_EQ(renderer->textureTable->Entries()[first].texture->GetMipLevels(), 2u);
    // The bytes come back as they were in the file; the sRGB format changes how they are sampled,
    // not how they are stored.
    EXPECT_EQ(ReadLevel(renderer->textureTable->Entries()[first].texture->GetImage(), 0, 2, 2),
              std::vector<std::uint8_t>(16, 0x7F));
    // No cache: a second load is a second texture.
    const std::uint32_t second = renderer->LoadTexture("tex.tga", false);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(renderer->textureTable->Entries()[second].texture->GetFormat(), Format::RGBA8Unorm);
    EXPECT_FALSE(log.Contains("unusable"));
}

TEST_F(LoadTextureTest, NothingLoadableGivesTheWhiteTexture) {
    LogCapture log;
    EXPECT_EQ(renderer->LoadTexture("missing.png", true), 0u);
    EXPECT_TRUE(log.Contains("Failed to load image: missing.png"));
}

TEST_F(LoadTextureTest, CookedSiblingsInPreferenceOrder) {
    const rhi::vulkan::DeviceCaps& caps = Caps();
    WriteTestFile(dir.Path() / "tex.tga", MakeTga());
    WriteTestFile(dir.Path() / "tex.tga.dds", MakeDds(98));
    WriteTestFile(dir.Path() / "tex.tga.astc.ktx2", MakeKtx2(157));  // ASTC 4x4 UNORM
    WriteTestFile(dir.Path() / "tex.tga.etc2.ktx2", MakeKtx2(151));  // ETC2 RGBA8 UNORM

    // Each round removes the sibling that won the round before.
    struct Round {
        bool supported;
        const char* suffix;
        const char* family;
        Format format;
    };
    // Both KTX2 files declare UNORM formats, yet the sRGB variants are expected: the caller's
    // argument decides, not the file.
    const Round rounds[] = {{caps.textureCompressionBC, ".dds", "BC7", Format::BC7Srgb},
                            {caps.textureCompressionASTC, ".astc.ktx2", "ASTC", Format::ASTC4x4Srgb},
                            {caps.textureCompressionETC2, ".etc2.ktx2", "ETC2", Format::ETC2RGBA8Srgb}};
    for (const Round& round : rounds) {
        // The file of an unsupported family stays on disk, and the later loads must pass over it.
        if (!round.supported) {
            continue;
        }
        // A new capture for each round keeps an earlier round's message from satisfying this one.
        LogCapture log;
        const std::uint32_t id = renderer->LoadTexture("tex.tga", true);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(log.Has(Loaded(round.suffix, round.family, id))) << round.suffix;
        EXPECT_EQ(renderer->textureTable->Entries()[id].texture->GetFormat(), round.format);
        std::filesystem::remove(dir.Path() / (std::string("tex.tga") + round.suffix));
    }
    LogCapture log;
    // By now the supported siblings are gone, so the load has to end at the source image.
    const std::uint32_t id = renderer->LoadTexture("tex.tga", true);
    EXPECT_TRUE(log.Has("Loaded texture: tex.tga (2x2) -> ID " + std::to_string(id)));
    EXPECT_FALSE(log.Contains("unusable"));  // missing siblings say nothing
}

TEST_F(LoadTextureTest, UnusableSiblingsWarnAndFallBack) {
    const rhi::vulkan::DeviceCaps& caps = Caps();
    WriteTestFile(dir.Path() / "tex.tga", MakeTga());
    // The first two files are built like usable ones but carry the wrong format for their name,
    // while the third is too short to hold even a header. All must lead to the same warning.
    WriteTestFile(dir.Path() / "tex.tga.dds", MakeDds(28));           // an RGBA8 DDS, not BC7
    WriteTestFile(dir.Path() / "tex.tga.astc.ktx2", MakeKtx2(37));    // RGBA8, not ASTC
    WriteTestFile(dir.Path() / "tex.tga.etc2.ktx2", "KTX2 but cut");  // not KTX2 at all
    LogCapture log;
    const std::uint32_t id = renderer->LoadTexture("tex.tga", false);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(log.Has("Loaded texture: tex.tga (2x2) -> ID " + std::to_string(id)));
    // A warning is expected exactly when the device supports the family. Without support the
    // sibling is passed over silently, however broken it is.
    EXPECT_EQ(log.Has("Cooked texture 'tex.tga.dds' unusable; falling back"), caps.textureCompressionBC);
    EXPECT_EQ(log.Has("Cooked texture 'tex.tga.astc.ktx2' unusable; falling back"), caps.textureCompressionASTC);
    EXPECT_EQ(log.Has("Cooked texture 'tex.tga.etc2.ktx2' unusable; falling back"), caps.textureCompressionETC2);
}

TEST(LoadTexture, WithoutADeviceOnlyTheSourceIsTriedAndNothingIsMade) {
    // No device is ever set up for this renderer. The returned 0 is the fallback value and not a
    // new id, which the unchanged NextId confirms, and the log line shows that the source was
    // still tried.
    Renderer r;
    LogCapture log;
    EXPECT_EQ(r.LoadTexture("nowhere/tex.png", true), 0u);
    EXPECT_TRUE(log.Contains("Failed to load image: nowhere/tex.png"));
    EXPECT_EQ(r.textureTable->NextId(), 0u);
}

}  // namespace
}  // namespace kavo::test
