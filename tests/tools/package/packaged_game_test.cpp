// A packaged game run as its players run it: from another folder through
// run.sh. Its cooked models keep their textures, and a pak that is damaged,
// unsigned, or lacks what start-up reads ends the run with one line and 1.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/files/pak_header.h"
#include "engine/core/files/pak_reader.h"
#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/model_fixtures.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Pixels of the texture's magenta, and of the material's own red that an
// untextured draw shows instead.
struct ColourCount {
    int magenta = 0;
    int red = 0;
};

ColourCount CountColours(const RgbaImage& image) {
    ColourCount count;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const int r = image.pixels[i];
        const int g = image.pixels[i + 1];
        const int b = image.pixels[i + 2];
        count.magenta += r > 80 && b > 80 && 3 * g < r && 3 * g < b ? 1 : 0;
        count.red += r > 80 && 3 * g < r && 3 * b < r ? 1 : 0;
    }
    return count;
}

class PackagedGameTest : public ::testing::Test {
protected:
    // A project "Tex" whose start-up scene shows one quad: red as a material,
    // magenta through the texture its glTF names beside it.
    void SetUp() override {
        WriteTestFile(project / "Tex.kavoproj",
                      R"({"name": "Tex", "settings": {"startupScene": "Tex/Scenes/start.kavoscene"}})");
        WriteQuadModel(project / "Models", "panel", {0.9f, 0.05f, 0.05f, 1.0f}, "panel.png");
        RgbaImage texture;
        texture.width = 16;
        texture.height = 16;
        for (int i = 0; i < 16 * 16; ++i) {
            texture.pixels.insert(texture.pixels.end(), {230, 30, 220, 255});
        }
        ASSERT_TRUE(WritePng(project / "Models/panel.png", texture));
        WriteTestFile(project / "Scenes/start.kavoscene", R"({"version": 2, "entities": [
            {"Name": "Panel", "Transform": {"position": [0, 2, 2], "rotation": [1, 0, 0, 0], "scale": [4, 4, 4]},
             "MeshAsset": "Tex/Models/panel.gltf"},
            {"Name": "Sun", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
             "DirectionalLight": {"direction": [0.3, 0.6, -0.7], "color": [1, 1, 1], "intensity": 2.0,
                                  "castShadows": false}}]})");
    }

    [[nodiscard]] ProcessResult Package() const {
        return RunProcess(install.Exe(), {"--package=Tex", "--out=" + out.string()},
                          {.workingDir = work.Path(), .timeoutMs = 300000});
    }

    // The packaged folder started through its launcher from another folder;
    // its log lines are read from its standard output (the log file of one
    // folder collects every run).
    [[nodiscard]] ProcessResult RunPackaged(const std::vector<std::string>& args,
                                            std::vector<std::string> env = {}) const {
        env.push_back("XDG_DATA_HOME=" + data.Str());
        return RunProcess(out / "run.sh", args,
                          {.workingDir = elsewhere.Path(), .timeoutMs = 180000, .extraEnv = env});
    }

    TempDir work;
    TempDir data;
    TempDir elsewhere;
    EngineInstall install;
    fs::path project = work.Path() / "Tex";
    fs::path out = work.Path() / "out";
};

// The same scene drawn from the loose project and from the packaged folder:
// the cooked model names the texture the pak holds, so both pictures show
// the texture and match each other.
TEST_F(PackagedGameTest, ACookedModelKeepsItsTextureInThePackagedGame) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const ProcessResult packaged = Package();
    ASSERT_EQ(packaged.exitCode, 0) << packaged.out << packaged.err;

    const std::vector<std::string> capture = {"--frames=8", "--frame-dt=0.016"};
    const fs::path shot = elsewhere.Path() / "packaged.png";
    std::vector<std::string> args = capture;
    args.push_back("--screenshot=" + shot.string());
    const ProcessResult r = RunPackaged(args, {kValidationLayerEnv});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& log = r.out;
    EXPECT_TRUE(Has(log, "[App] Pak 'Tex.pak' verified (SHA-256, ")) << log;
    EXPECT_EQ(CountOf(log, "[Rendering] Loaded cooked model: Tex/Models/panel.gltf.kmesh (1 meshes, 0 clips)"), 1u)
        << log;
    EXPECT_TRUE(Has(log, "[Rendering] MeshAsset: imported 'Tex/Models/panel.gltf' -> mesh 9 (4 verts, 1 submeshes, "
                         "textured)"))
        << log;
    EXPECT_TRUE(Has(log, "[Rendering] Loaded cooked texture: Tex/Models/panel.png.astc.ktx2 (16x16, ASTC, 5 mips)") ||
                Has(log, "[Rendering] Loaded texture: Tex/Models/panel.png (16x16)"))
        << log;
    ExpectValidationClean(log);

    const fs::path looseShot = elsewhere.Path() / "loose.png";
    args = capture;
    args.insert(args.end(), {"--project=Tex/Tex.kavoproj", "--screenshot=" + looseShot.string()});
    const ProcessResult loose = RunProcess(install.Exe(), args, {.workingDir = work.Path(), .timeoutMs = 180000});
    ASSERT_EQ(loose.exitCode, 0) << loose.err;

    const RgbaImage packagedImage = LoadPng(shot);
    const RgbaImage looseImage = LoadPng(looseShot);
    ASSERT_GT(packagedImage.width, 0) << "no capture";
    const ColourCount packagedColours = CountColours(packagedImage);
    EXPECT_GT(packagedColours.magenta, packagedImage.width * packagedImage.height / 100) << "the texture is not drawn";
    EXPECT_EQ(packagedColours.red, 0) << "the quad is drawn untextured";
    const ImageDifference difference = CompareImages(packagedImage, looseImage, 8);
    EXPECT_TRUE(difference.Matches()) << difference.Describe();
}

// One byte changed anywhere in the packaged pak, or the signed flag cleared,
// and the game refuses to start with one line and exit code 1; a pak that is
// intact but lacks the start-up scene does the same.
TEST_F(PackagedGameTest, ADamagedPakOrAMissingStartupSceneEndsTheRun) {
    const ProcessResult packaged = Package();
    ASSERT_EQ(packaged.exitCode, 0) << packaged.out << packaged.err;
    const fs::path pakPath = out / "Tex.pak";
    const std::string pak = ReadTestFile(pakPath);
    core::PakReader reader;
    ASSERT_TRUE(reader.Open(pakPath.string()));
    const core::PakEntry* scene = reader.Find("Tex/Scenes/start.kavoscene");
    ASSERT_NE(scene, nullptr);
    const std::uint32_t indexOffset = static_cast<std::uint8_t>(pak[12]) | static_cast<std::uint8_t>(pak[13]) << 8 |
                                      static_cast<std::uint8_t>(pak[14]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(pak[15])) << 24;
    const std::size_t indexName = pak.find("Tex/Scenes/start.kavoscene", indexOffset);
    ASSERT_NE(indexName, std::string::npos);

    const ProcessResult intact = RunPackaged({"--headless", "--frames=2"});
    ASSERT_EQ(intact.exitCode, 0) << intact.err;
    EXPECT_TRUE(Has(intact.out, "[App] Scene 'Tex/Scenes/start.kavoscene' loaded")) << intact.out;

    const std::string mismatch = "[error] [App] Pak 'Tex.pak' fails its SHA-256 check: the file is damaged or was "
                                 "altered";
    struct Case {
        const char* what;
        std::size_t offset;
        char mask;
        std::string line;
    };
    const Case cases[] = {
        {"entry data", static_cast<std::size_t>(scene->offset) + 1, 0x01, mismatch},
        {"index name", indexName + 4, 0x20, mismatch},
        {"trailer", pak.size() - 1, 0x40, mismatch},
        {"signed flag", 20, static_cast<char>(core::kPakFlagSigned),
         "[error] [App] Pak 'Tex.pak' has no checksum: it has no SHA-256 trailer to check"},
        {"magic", 0, 0x01,
         "[error] [App] Pak 'Tex.pak' cannot be read as a pak (missing, not a regular file, or not KPAK)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = pak;
        changed[c.offset] = static_cast<char>(changed[c.offset] ^ c.mask);
        WriteTestFile(pakPath, changed);
        const ProcessResult r = RunPackaged({"--headless", "--frames=2"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.termSignal, 0);
        const std::string& log = r.out;
        EXPECT_EQ(CountOf(log, "[error]"), 1u) << log;
        EXPECT_TRUE(Has(log, c.line)) << log;
        EXPECT_FALSE(Has(log, "[App] Mounted pak")) << log;
        EXPECT_FALSE(Has(log, "Scene '")) << log;
    }

    // Intact, signed, but the scene the project starts with is not in it.
    WriteTestFile(project / "Tex.kavoproj",
                  R"({"name": "Tex", "settings": {"startupScene": "Tex/Scenes/missing.kavoscene"}})");
    ASSERT_EQ(Package().exitCode, 0);
    const ProcessResult r = RunPackaged({"--headless", "--frames=2"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string& log = r.out;
    EXPECT_TRUE(Has(log, "[App] Mounted pak 'Tex.pak'")) << log;
    EXPECT_TRUE(Has(log, "[error] [App] Packaged game: the start-up scene of 'Tex/Tex.kavoproj' could not be read; "
                         "exiting"))
        << log;
}

// --out may not be the project or hold it (through a link either), and the
// project is left as it was; two runs into folders beside it pack the same
// bytes.
TEST_F(PackagedGameTest, TheOutputMayNotHoldTheProjectAndPaksAreReproducible) {
    fs::create_directory_symlink(project, work.Path() / "alias");
    std::set<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(project)) {
        before.insert(entry.path().lexically_relative(project).generic_string());
    }
    struct Case {
        std::string out;
        std::string shown;
    };
    const Case cases[] = {{"Tex", "Tex"}, {"Tex/", "Tex/"}, {".", "."}, {"alias", "alias"},
                          {(work.Path() / "Tex").string(), (work.Path() / "Tex").string()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const ProcessResult r = RunProcess(install.Exe(), {"--package=Tex", "--out=" + c.out},
                                           {.workingDir = work.Path(), .timeoutMs = 300000});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "--package: refused: output '" + c.shown + "' is the project folder 'Tex' or holds it\n");
    }
    std::set<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(project)) {
        after.insert(entry.path().lexically_relative(project).generic_string());
    }
    EXPECT_EQ(after, before);

    // A folder inside the project is still allowed; it is not packed.
    const ProcessResult inside = RunProcess(install.Exe(), {"--package=Tex", "--out=Tex/dist2"},
                                            {.workingDir = work.Path(), .timeoutMs = 300000});
    ASSERT_EQ(inside.exitCode, 0) << inside.err;
    fs::remove_all(project / "dist2");

    std::vector<std::string> paks;
    for (const char* folder : {"a", "b", "a"}) {
        const ProcessResult r = RunProcess(install.Exe(), {"--package=Tex", std::string("--out=") + folder},
                                           {.workingDir = work.Path(), .timeoutMs = 300000});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        paks.push_back(ReadTestFile(work.Path() / folder / "Tex.pak"));
    }
    ASSERT_FALSE(paks[0].empty());
    EXPECT_TRUE(paks[0] == paks[1]) << "two output folders";
    EXPECT_TRUE(paks[0] == paks[2]) << "the same folder again";
    core::PakReader reader;
    ASSERT_TRUE(reader.Open((work.Path() / "a/Tex.pak").string()));
    EXPECT_TRUE(reader.Contains("Tex/Models/panel.png.astc.ktx2"));
}

// Orlith Hold, packaged as a player gets it: its pak carries the game's data
// and cooked models but none of its code, build files or authoring scripts,
// and the packaged folder starts the game from the verified pak.
TEST(PackagedOrlithHoldTest, ThePakShipsNoSourceAndTheGameStartsFromIt) {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    TempDir work;
    TempDir elsewhere;
    EngineInstall install;
    fs::create_directories(work.Path() / "projects");
    fs::copy(fs::path(root) / "projects/OrlithHold", work.Path() / "projects/OrlithHold", fs::copy_options::recursive);
    const ProcessResult packaged = RunProcess(install.Exe(), {"--package=projects/OrlithHold", "--out=out"},
                                              {.workingDir = work.Path(), .timeoutMs = 300000});
    ASSERT_EQ(packaged.exitCode, 0) << packaged.out << packaged.err;

    core::PakReader reader;
    ASSERT_TRUE(reader.Open((work.Path() / "out/OrlithHold.pak").string()));
    const std::vector<std::string> names = reader.ListEntries();
    for (const std::string& name : names) {
        const std::string file = fs::path(name).filename().string();
        EXPECT_FALSE(name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".py") ||
                     file == "CMakeLists.txt" || name.starts_with("projects/OrlithHold/Source/"))
            << name;
    }
    // What the game needs is there.
    for (const char* needed : {"projects/OrlithHold/OrlithHold.kavoproj", "projects/OrlithHold/Data/arena.json",
                               "projects/OrlithHold/Models/unit_body.gltf.kmesh"}) {
        EXPECT_TRUE(reader.Contains(needed)) << needed;
    }

    const ProcessResult r = RunProcess(work.Path() / "out/run.sh", {"--headless", "--frames=20"},
                                       {.workingDir = elsewhere.Path(), .timeoutMs = 180000});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "[App] Pak 'OrlithHold.pak' verified (SHA-256, ")) << r.out;
    EXPECT_TRUE(Has(r.out, "[App] Project 'Orlith Hold' opened; game module 'OrlithHold' loaded")) << r.out;
}

}  // namespace
}  // namespace kavo::test
