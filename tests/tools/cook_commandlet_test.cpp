// The --cook run with the production cookers: copies, ASTC siblings the
// Debian astcenc tool decodes, cooked models, the registration lines, and the
// failures that end a run with exit code 1.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/rhi/formats/ktx2_reader.h"
#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/model_fixtures.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Red and green are ramps that stop short of 255: at width 256 the last column gives 255 * 255 /
// 256 = 254. Blue stays within 28 to 228, so no cast to a byte wraps.
RgbaImage Gradient(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.insert(image.pixels.end(),
                                {static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                                 static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.1)), 255});
        }
    }
    return image;
}

// Peak signal-to-noise ratio in decibels over all four channels. A mean squared error of about 65,
// or 8 steps per channel, gives 10 * log10(65025 / 65) = 30, the limit used below. Both images
// must have the same number of pixel bytes, since b is indexed by the size of a.
double Psnr(const RgbaImage& a, const RgbaImage& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - static_cast<double>(b.pixels[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.pixels.size());
    // Identical images would divide by zero, so they get a fixed high score.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// An .astc file: the 16-byte header of the astcenc tool, then the blocks.
std::string AstcFile(const rhi::ParsedTexture& texture, std::uint8_t blockX, std::uint8_t blockY) {
    std::string file("\x13\xAB\xA1\x5C", 4);  // 0x5CA1AB13, little-endian
    file += static_cast<char>(blockX);
    file += static_cast<char>(blockY);
    file += '\x01';
    // Each size takes three bytes, low byte first: 256 becomes 00 01 00. The depth is 1 for a flat
    // image. With the 4 magic bytes and 3 block sizes this makes the 16 bytes.
    for (const std::uint32_t size : {texture.width, texture.height, 1u}) {
        file += static_cast<char>(size & 0xFF);
        file += static_cast<char>((size >> 8) & 0xFF);
        file += static_cast<char>((size >> 16) & 0xFF);
    }
    file.append(reinterpret_cast<const char*>(texture.levels[0].data), texture.levels[0].size);
    return file;
}

// Gives each test a source tree in a temporary folder with one input for every outcome: images
// that get a sibling, images that are only copied, a model and a plain file. A test calls Cook,
// which runs the real engine as a child process, and then looks at the exit code, the log and the
// output folder.
class ProductionCookTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = Gradient(256, 64);
        ASSERT_TRUE(WritePng(src / "Textures/rock.png", image));
        ASSERT_TRUE(WritePng(src / "Textures/rock_n.png", image));
        // Differs from rock.png only in case, so this tree needs a case-sensitive file system. The
        // importer is registered for '.png' exactly, so this file is copied and gets no sibling.
        ASSERT_TRUE(WritePng(src / "Textures/ROCK.PNG", image));
        WriteTestFile(src / "Textures/bad.png", "not an image at all");
        WriteTriangleModel(src / "Models", "tri", 1.0f);
        WriteTestFile(src / "notes.txt", "read me");
    }
    ProcessResult Cook(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"--cook=" + src.string(), "--cook-out=" + out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The engine puts its log under the working directory, which is why Log() finds it below
        // work. The limit is five minutes.
        return RunProcess(EngineExecutable(), args, {.workingDir = work.Path(), .timeoutMs = 300000});
    }
    std::string Log() const { return ReadTestFile(work.Path() / "Saved/Logs/Engine.log"); }
    rhi::ParsedTexture Parse(const std::string& bytes) const {
        return rhi::ParseKTX2(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false);
    }

    // Must stay declared before src and out, whose initialisers call work.Path().
    TempDir work;
    fs::path src = work.Path() / "src";
    fs::path out = work.Path() / "out";
    RgbaImage image;
};

TEST_F(ProductionCookTest, CooksTexturesAndModelsBesideByteExactCopies) {
    const ProcessResult r = Cook();
    // The undecodable bad.png does not fail the run: it is copied and only noted in the log.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* file : {"Textures/rock.png", "Textures/rock_n.png", "Textures/ROCK.PNG", "Textures/bad.png",
                             "Models/tri.bin", "notes.txt"}) {
        EXPECT_EQ(ReadTestFile(out / file), ReadTestFile(src / file)) << file;
    }
    const std::string log = Log();
    // Only BC7 is listed as skipped, because the default formats do not ask for ETC2; the text in
    // brackets names both libraries regardless.
    ExpectInOrder(log, {"[info] [Asset] Registered global importer for extension '.png'",
                        "[warning] [Asset] Texture cook formats unavailable on this host and skipped: BC7 DDS (BC7 "
                        "needs DirectXTex, ETC2 needs Basis Universal)\n",
                        "[info] [Asset] Production cookers registered (textures: ASTC KTX2, models: KMSH)\n"});
    // The text searched for stops after the mip count, so the rest of the line is free to change.
    EXPECT_NE(log.find("[info] [Asset] CookTexture: '" + (src / "Textures/rock.png").string() +
                       "' -> ASTC 6x6 KTX2 (256x64, 9 mips, "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("CookTexture: '" + (src / "Textures/bad.png").string() + "' not decodable — copied uncooked"),
              std::string::npos);

    struct Sibling {
        const char* file;
        std::uint32_t vkFormat;
        std::uint8_t block;
    };
    // Both files hold the same pixels, so only the name can make the difference: rock_n is treated
    // as a normal map and gets 4x4 blocks, while rock gets 6x6.
    for (const Sibling& s : {Sibling{"Textures/rock.png.astc.ktx2", 165, 6}, Sibling{"Textures/rock_n.png.astc.ktx2", 157, 4}}) {
        SCOPED_TRACE(s.file);
        const std::string bytes = ReadTestFile(out / s.file);
        // Makes sure that the identifier and the format field read below lie inside the file.
        ASSERT_GT(bytes.size(), 80u);
        EXPECT_EQ(bytes.substr(0, 12), std::string("\xABKTX 20\xBB\r\n\x1A\n", 12));
        std::uint32_t vkFormat = 0;
        // The format field follows the 12-byte identifier. It is copied out because the string's
        // bytes need not be aligned for a 32-bit read.
        std::memcpy(&vkFormat, bytes.data() + 12, 4);
        EXPECT_EQ(vkFormat, s.vkFormat);
        const rhi::ParsedTexture texture = Parse(bytes);
        ASSERT_TRUE(texture.ok);
        // 256 halves to 1 in eight steps, which makes nine levels; the height reaches 1 at level 6
        // and stays there.
        EXPECT_EQ(texture.levels.size(), 9u);

        // Level 0 decoded by the astcenc tool stays close to the source.
        WriteTestFile(work.Path() / "level0.astc", AstcFile(texture, s.block, s.block));
        const ProcessResult decode = RunProcess(
            "/usr/bin/astcenc",
            {"-dl", (work.Path() / "level0.astc").string(), (work.Path() / "level0.png").string()});
        ASSERT_EQ(decode.exitCode, 0) << decode.out << decode.err;
        const RgbaImage decoded = LoadPng(work.Path() / "level0.png");
        // Psnr relies on equal sizes, so a wrong size has to stop the test here.
        ASSERT_EQ(decoded.pixels.size(), image.pixels.size());
        EXPECT_GE(Psnr(decoded, image), 30.0);
    }
    // No sibling for the upper-case extension, for the file that is no image, or for the formats
    // that this host cannot make.
    for (const char* none : {"Textures/ROCK.PNG.astc.ktx2", "Textures/bad.png.astc.ktx2", "Textures/rock.png.dds",
                             "Textures/rock.png.etc2.ktx2"}) {
        EXPECT_FALSE(fs::exists(out / none)) << none;
    }
    EXPECT_EQ(ReadTestFile(out / "Models/tri.gltf.kmesh").substr(0, 4), "KMSH");
    // Unlike a texture, a model is replaced: the .kmesh is written and the .gltf itself is not
    // copied.
    EXPECT_FALSE(fs::exists(out / "Models/tri.gltf"));
}

TEST_F(ProductionCookTest, FormatOptionsChangeWhatIsMadeAndSaid) {
    {
        const ProcessResult r = Cook({"--cook-textures=none"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Log().find("Production cookers registered (textures: verbatim copy only, models: KMSH)"),
                  std::string::npos);
        // With no format asked for, there is none to report as unavailable.
        EXPECT_EQ(Log().find("Texture cook formats unavailable"), std::string::npos);
        EXPECT_FALSE(fs::exists(out / "Textures/rock.png.astc.ktx2"));
        EXPECT_TRUE(fs::exists(out / "Textures/rock.png"));
    }
    // Drops the log of the first run, so that the text found next can only come from the second.
    fs::remove_all(work.Path() / "Saved");
    const ProcessResult r = Cook({"--cook-textures=all", "--cook-mobile-tier=low"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 'all' adds ETC2 to the request, so two formats are now listed as skipped.
    EXPECT_NE(Log().find("Texture cook formats unavailable on this host and skipped: BC7 DDS,ETC2 KTX2 (BC7 needs "
                         "DirectXTex, ETC2 needs Basis Universal)"),
              std::string::npos);
    // Tier low: 8x8 blocks for colour, 6x6 for normal maps.
    std::uint32_t vkFormat = 0;
    std::memcpy(&vkFormat, ReadTestFile(out / "Textures/rock.png.astc.ktx2").data() + 12, 4);
    EXPECT_EQ(vkFormat, 171u);
    // 165 is the value that colour textures had at the default tier: normal maps move from 4x4 to
    // 6x6 blocks here.
    std::memcpy(&vkFormat, ReadTestFile(out / "Textures/rock_n.png.astc.ktx2").data() + 12, 4);
    EXPECT_EQ(vkFormat, 165u);
}

TEST_F(ProductionCookTest, AModelThatCannotBeImportedFailsTheRun) {
    // Broken text, and a file that imports without anything to draw.
    const struct {
        const char* model;
        const char* text;
    } cases[] = {{"Models/broken.gltf", "{ \"asset\": "}, {"Models/lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        WriteTestFile(src / c.model, c.text);
        // Starts from an empty output, so the tri.gltf.kmesh checked below was made by this run
        // and not by the case before.
        fs::remove_all(out);
        const ProcessResult r = Cook();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(Log().find("[error] [Asset] CookMesh: failed to import '" + (src / c.model).string() + "'"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(out / (std::string(c.model) + ".kmesh")));
        // One bad model does not stop the run: the good one is still cooked, and only the exit
        // code tells of the failure.
        EXPECT_TRUE(fs::exists(out / "Models/tri.gltf.kmesh"));
        // Removed so that the next case fails because of its own model alone.
        fs::remove(src / c.model);
    }
}

// A plain start without --cook registers the cookers too, and does so before the console commands.
TEST(EngineCookers, EveryEngineStartRegistersThemOnceBeforeTheConsole) {
    EngineInstall install;
    const ProcessResult r = install.Run({"--headless", "--frames=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    ExpectInOrder(log, {"Texture cook formats unavailable on this host and skipped: BC7 DDS (BC7 needs DirectXTex, "
                        "ETC2 needs Basis Universal)",
                        "Production cookers registered (textures: ASTC KTX2, models: KMSH)",
                        "Console commands registered ("});
    const std::string line = "Production cookers registered";
    // The first and the last match are the same only if the line occurs once. They would also be
    // equal if it were absent, which the ordered check above rules out.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

}  // namespace
}  // namespace kavo::test
