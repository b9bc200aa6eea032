// The texture cooker: its naming and tier rules, the ASTC KTX2 sibling read
// back by the renderer's reader and decoded again, and the siblings an
// earlier cook left behind.

#include "engine/tools/texture_cooker.h"

#include <gtest/gtest.h>

#include <astcenc.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/rhi/formats/ktx2_reader.h"
#include "engine/tools/astc/astc_encoder.h"
#include "engine/tools/cook_settings.h"
#include "engine/tools/ktx2_writer.h"
#include "engine/tools/mip_chain.h"
#include "engine/tools/texture_compression_format.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/cook_fixture.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;
using tools::TextureCompressionFormat;

// Checks the cooking of source images into a plain copy plus compressed siblings: the choice of
// block size by name and tier, the content of the KTX2 file, and the removal of outdated siblings.
// The first two tests are lookups without files. The cook tests write images below src, call
// CookTexture and inspect what appears below out. GetCookSettings hands out shared settings, so a
// test that depends on a particular mask or tier sets it before cooking.
TEST(TextureCooker, NormalMapNames) {
    // Only the part after the last slash or backslash counts, in any letter case, so
    // "dir.normal/rock.png" is no normal map. The "_n" ending needs a name before it. "normal"
    // inside a longer word is enough, as in "abnormal_stone.png", but not behind a dot, as in
    // "wall.normal.png".
    const std::pair<const char*, bool> cases[] = {
        {"Textures/Rock_N.png", true},       {"terrain_nrm.tga", true},  {"n.png", false},
        {"wall.normal.png", false},          {"abnormal_stone.png", true}, {"C:\\Art\\Brick_Norm.bmp", true},
        {"Textures/_n.png", false},          {"normal.png", true},       {"norma.png", false},
        {"dir.normal/rock.png", false},
    };
    for (const auto& [path, normal] : cases) {
        EXPECT_EQ(tools::IsNormalMapName(path), normal) << path;
    }
}

TEST(TextureCooker, FormatNamesBlocksAndTiers) {
    // The casts from plain numbers pin the enum's values as well as its names, so renumbering the
    // formats fails here. Codes past the last format give "?".
    const std::pair<int, const char*> names[] = {
        {0, "Uncompressed (RGBA8)"}, {1, "BC1"}, {2, "BC3"}, {3, "BC7"}, {4, "ETC2 RGB"},
        {5, "ETC2 RGBA"},            {6, "ASTC 4x4"}, {7, "ASTC 6x6"}, {8, "ASTC 8x8"}, {9, "?"}, {255, "?"},
    };
    for (const auto& [code, name] : names) {
        EXPECT_STREQ(tools::TextureCompressionFormatName(static_cast<TextureCompressionFormat>(code)), name);
    }
    // Code 3 is BC7, which has no ASTC block; the lookup falls back to 6x6 for it.
    const std::tuple<int, std::uint32_t, std::uint32_t> blocks[] = {{6, 4, 4}, {7, 6, 6}, {8, 8, 8}, {3, 6, 6}};
    for (const auto& [code, x, y] : blocks) {
        const tools::AstcBlockSize block = tools::AstcBlockDimensionFor(static_cast<TextureCompressionFormat>(code));
        EXPECT_EQ(block.x, x) << code;
        EXPECT_EQ(block.y, y) << code;
    }
    struct Tier {
        std::uint8_t tier;
        std::uint32_t maxSide;
        TextureCompressionFormat colour, normal;
    };
    // An ASTC block takes 16 bytes whatever its footprint, so 8x8 costs 2 bits per pixel, 6x6
    // about 3.6 and 4x4 costs 8. Normal maps get the finer block at tiers 0 and 1; at tier 2 both
    // kinds already use 4x4.
    const Tier tiers[] = {
        {0, 1024, TextureCompressionFormat::ASTC8x8, TextureCompressionFormat::ASTC6x6},
        {1, 2048, TextureCompressionFormat::ASTC6x6, TextureCompressionFormat::ASTC4x4},
        {2, 4096, TextureCompressionFormat::ASTC4x4, TextureCompressionFormat::ASTC4x4},
        {7, 2048, TextureCompressionFormat::ASTC6x6, TextureCompressionFormat::ASTC4x4},  // any other: medium
    };
    for (const Tier& t : tiers) {
        const tools::CookTierRow row = tools::CookTierRowFor(t.tier);
        EXPECT_EQ(row.maxSide, t.maxSide);
        EXPECT_EQ(row.colourBlock, t.colour);
        EXPECT_EQ(row.normalBlock, t.normal);
    }
}

// A smooth colour image with some detail, the kind ASTC is made for.
RgbaImage TestImage(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            // Sine and cosine run from -1 to 1, so 127.5 + 127.5 * s stays within 0 to 255 and the
            // cast cannot overflow. Red makes two full waves across the width. Green is a ramp
            // that stops short of 255: with 64 rows the last one gets 255 * 63 / 64, cut to 251.
            image.pixels.push_back(static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(u * 6.28318 * 2.0)));
            image.pixels.push_back(static_cast<std::uint8_t>(255.0 * v));
            image.pixels.push_back(static_cast<std::uint8_t>(127.5 + 127.5 * std::cos((u + v) * 6.28318)));
            image.pixels.push_back(255);
        }
    }
    return image;
}

// Peak signal-to-noise ratio in decibels over count bytes, alpha included; higher means closer. A
// mean squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30, a typical error of about 8
// steps per channel. The count must not be zero, as it is the divisor.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(count);
    // Equal buffers have no error to divide by, so a fixed 99 stands for a perfect match.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Level 0 of an ASTC KTX2 file decoded back to RGBA8 with astcenc.
std::vector<std::uint8_t> DecodeLevel0(const rhi::ParsedTexture& texture, unsigned blockX, unsigned blockY) {
    astcenc_config config{};
    astcenc_context* context = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR, blockX, blockY, 1, ASTCENC_PRE_MEDIUM, ASTCENC_FLG_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        // An empty buffer is the failure signal here and at the end; the caller's size check turns
        // it into a test failure.
        return {};
    }
    // Widening the first factor makes the whole product use size_t instead of 32 bits.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(texture.width) * texture.height * 4);
    // astcenc takes an array of pointers, one for each depth slice. A 2D image has a single slice,
    // so the address of this one pointer serves as the array, and it has to stay alive through the
    // decompression.
    void* slice = rgba.data();
    astcenc_image image{texture.width, texture.height, 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const rhi::TextureMipData& level = texture.levels[0];
    // The context was allocated for one thread, so 0 is the only valid thread index. The outcome
    // is stored first so that the context is freed on success and on failure alike.
    const bool ok = astcenc_decompress_image(context, level.data, level.size, &image, &identity, 0) == ASTCENC_SUCCESS;
    astcenc_context_free(context);
    return ok ? rgba : std::vector<std::uint8_t>{};
}

// Adds nothing to CookTest; the derived name gives the cook tests a suite of their own.
class TextureCookTest : public CookTest {};

// Both files hold the same pixels, so the name alone leads to the different blocks: 6x6 for
// "rock.png" and 4x4 for "rock_n.png". The file is checked in three ways: its raw format field,
// the renderer's reader, and a decode compared with the source pixels.
TEST_F(TextureCookTest, AstcSiblingIsAKtx2TheRendererReadsAndDecodesCloseToTheSource) {
    const RgbaImage image = TestImage(256, 64);
    ASSERT_TRUE(WritePng(src / "Textures/rock.png", image));
    ASSERT_TRUE(WritePng(src / "Textures/rock_n.png", image));
    struct Case {
        const char* name;
        std::uint32_t vkFormat;
        unsigned block;
    };
    const Case cases[] = {{"rock.png", 165, 6}, {"rock_n.png", 157, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::string source = (src / "Textures" / c.name).string();
        const std::string destination = (out / "Textures" / c.name).string();
        ASSERT_TRUE(tools::CookTexture(source, destination));
        // The copy keeps its name and its exact bytes; the compressed version goes beside it under
        // a longer name.
        EXPECT_EQ(ReadTestFile(destination), ReadTestFile(source));
        const std::string ktx = ReadTestFile(destination + ".astc.ktx2");
        // A KTX2 file starts with 80 bytes of header and index. Stopping here on a shorter file
        // keeps the read at offset 12 inside the string.
        ASSERT_GT(ktx.size(), 80u);
        EXPECT_TRUE(log.Contains(fmt::format("CookTexture: '{}' -> ASTC {}x{} KTX2 (256x64, 9 mips, ", source,
                                             c.block, c.block)));
        std::uint32_t vkFormat = 0;
        // The format field follows the 12-byte identifier. It is stored in little-endian order and
        // copied unchanged, so the comparison expects a little-endian host.
        std::memcpy(&vkFormat, ktx.data() + 12, 4);
        EXPECT_EQ(vkFormat, c.vkFormat);
        const rhi::ParsedTexture parsed =
            rhi::ParseKTX2(reinterpret_cast<const std::uint8_t*>(ktx.data()), ktx.size(), false);
        ASSERT_TRUE(parsed.ok);
        // The chain runs until both sides are 1: 256 halves eight times, which makes nine levels
        // with the first. The height of 64 reaches 1 at level 6 and stays there.
        EXPECT_EQ(parsed.levels.size(), 9u);
        EXPECT_EQ(parsed.width, 256u);
        EXPECT_EQ(parsed.height, 64u);
        const std::vector<std::uint8_t> decoded = DecodeLevel0(parsed, c.block, c.block);
        ASSERT_EQ(decoded.size(), image.pixels.size());
        EXPECT_GT(Psnr(decoded.data(), image.pixels.data(), decoded.size()), 30.0);
    }
}

TEST_F(TextureCookTest, AstcSiblingHoldsExactlyTheBlocksOfTheMobileChainEncodedOnItsOwn) {
    // The cooker encodes on every thread straight into the file; the result
    // must be the file made from each level encoded alone on one thread.
    struct Case {
        const char* name;
        int width, height;
        std::uint8_t tier;
        std::uint32_t block;
        bool perceptual;
        // How many of the largest levels the tier's side limit removes. 2100 is above the 2048 of
        // tier 1, so one level goes; 96 fits within 4096 and 40 within 1024, so those chains stay
        // whole.
        std::size_t firstLevel;
    };
    const Case cases[] = {
        {"wide.png", 2100, 64, 1, 6, true, 1},  // cut to 1050x32 at tier medium
        {"wall_n.png", 96, 40, 2, 4, false, 0},
        {"small.png", 40, 24, 0, 8, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage image = TestImage(c.width, c.height);
        ASSERT_TRUE(WritePng(src / c.name, image));
        tools::GetCookSettings().textureFormats = tools::kCookASTC;
        tools::GetCookSettings().cookTier = c.tier;
        ASSERT_TRUE(tools::CookTexture((src / c.name).string(), (out / c.name).string()));

        const std::vector<tools::MipLevel> chain = tools::BuildMipChain(
            image.pixels.data(), static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height));
        // The full chain is built from the source size and then cut at the front, so the smaller
        // levels are the same ones the cooker gets from the full image.
        const std::vector<tools::MipLevel> mobile(chain.begin() + static_cast<std::ptrdiff_t>(c.firstLevel),
                                                  chain.end());
        // The last value limits this encode to one thread. The perceptual flag is off for the
        // normal map "wall_n.png" and on for the two colour images.
        const tools::AstcEncodeResult alone = tools::EncodeAstcLevels(mobile, {c.block, c.block, c.perceptual, 1});
        ASSERT_TRUE(alone.ok) << alone.error;
        std::vector<tools::Ktx2Level> levels;
        for (std::size_t i = 0; i < mobile.size(); ++i) {
            // Encoded blocks do not carry the size of their level, so each result has to be paired
            // with the mip level at the same index.
            levels.push_back({mobile[i].width, mobile[i].height, alone.levels[i]});
        }
        const std::vector<std::uint8_t> expected = tools::SerializeAstcKtx2(c.block, c.block, levels);
        ASSERT_FALSE(expected.empty());
        // Comparing whole files also covers the header, the level order and the padding. It relies
        // on the encoder giving the same blocks for any number of threads.
        EXPECT_EQ(ReadTestFile(out / (std::string(c.name) + ".astc.ktx2")),
                  std::string(expected.begin(), expected.end()));
    }
}

TEST_F(TextureCookTest, OnlyTheCopyWithoutFormatsAndForUndecodableImages) {
    ASSERT_TRUE(WritePng(src / "a.png", TestImage(8, 8)));
    WriteTestFile(src / "bad.png", "this is text, not an image");
    tools::GetCookSettings().textureFormats = 0;
    EXPECT_TRUE(tools::CookTexture((src / "a.png").string(), (out / "a.png").string()));
    EXPECT_TRUE(fs::exists(out / "a.png"));
    EXPECT_FALSE(fs::exists(out / "a.png.astc.ktx2"));

    tools::GetCookSettings().textureFormats = 7;  // BC7 and ETC2 are not built: only ASTC is made
    LogCapture log;
    // An image that cannot be decoded is not a failure: the call returns true and the file arrives
    // unchanged, with only a log line to tell.
    EXPECT_TRUE(tools::CookTexture((src / "bad.png").string(), (out / "bad.png").string()));
    EXPECT_EQ(ReadTestFile(out / "bad.png"), "this is text, not an image");
    EXPECT_TRUE(log.Has("CookTexture: '" + (src / "bad.png").string() + "' not decodable — copied uncooked"));
    EXPECT_TRUE(tools::CookTexture((src / "a.png").string(), (out / "a.png").string()));
    EXPECT_TRUE(fs::exists(out / "a.png.astc.ktx2"));
    EXPECT_FALSE(fs::exists(out / "a.png.dds"));
    EXPECT_FALSE(fs::exists(out / "a.png.etc2.ktx2"));
}

TEST_F(TextureCookTest, AFailedCopyFailsAndNamesTheSource) {
    ASSERT_TRUE(WritePng(src / "a.png", TestImage(8, 8)));
    fs::create_directories(out / "a.png");  // a folder where the copy must go
    LogCapture log;
    EXPECT_FALSE(tools::CookTexture((src / "a.png").string(), (out / "a.png").string()));
    EXPECT_TRUE(log.Has("CookTexture: failed to copy '" + (src / "a.png").string() + "'"));
    // A missing source fails in the same way as a blocked destination. Both leave no copy to ship,
    // unlike the undecodable image above, which is still copied.
    EXPECT_FALSE(tools::CookTexture((src / "missing.png").string(), (out / "b.png").string()));
}

TEST_F(TextureCookTest, SiblingsFromAnEarlierCookGoUnlessTheSourceTreeHoldsThem) {
    ASSERT_TRUE(WritePng(src / "a.png", TestImage(8, 8)));
    WriteTestFile(src / "b.png", "no longer an image");
    ASSERT_TRUE(WritePng(src / "c.png", TestImage(8, 8)));
    WriteTestFile(src / "c.png.astc.ktx2", "hand-made sibling");  // the walk copies this one
    enum class After { Removed, Kept, Rewritten };
    struct Case {
        const char* name;
        std::uint32_t formats;
        After after;
    };
    const Case cases[] = {
        {"a.png", 0, After::Removed},    // formats switched off since
        {"b.png", 2, After::Removed},    // the image no longer decodes
        {"c.png", 0, After::Kept},       // the source tree has its own, which the walk copies
        {"a.png", 2, After::Rewritten},  // made again
    };
    // The rows share one output folder and "a.png" appears twice. Each row first writes its own
    // stale siblings, so nothing left by the row before can decide its result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sibling = out / (std::string(c.name) + ".astc.ktx2");
        WriteTestFile(sibling, "stale");
        WriteTestFile(out / (std::string(c.name) + ".dds"), "stale");  // BC7 is never made here
        tools::GetCookSettings().textureFormats = c.formats;
        EXPECT_TRUE(tools::CookTexture((src / c.name).string(), (out / c.name).string()));
        switch (c.after) {
            case After::Removed:
                EXPECT_FALSE(fs::exists(sibling));
                break;
            case After::Kept:
                // The old text must survive as it is. CookTexture leaves this file alone, and the
                // walk that would replace it with the hand-made one does not run in this test.
                EXPECT_EQ(ReadTestFile(sibling), "stale");
                break;
            case After::Rewritten:
                // A KTX2 identifier has one non-ASCII byte before the text "KTX 20", hence the
                // start at 1. The stale text would give "tale" here and fail.
                EXPECT_EQ(ReadTestFile(sibling).substr(1, 6), "KTX 20");
                break;
        }
        // No source file has a ".dds" beside it, so this sibling must go in each row, even where
        // the ASTC one is kept.
        EXPECT_FALSE(fs::exists(out / (std::string(c.name) + ".dds")));
    }
}

}  // namespace
}  // namespace kavo::test
