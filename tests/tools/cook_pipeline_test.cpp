/*
 * Checks how an asset's type is read from its path, and how a directory cook walks, copies, skips
 * and refuses. The cook tests build a small source tree in a temporary folder, run CookDirectory
 * in this process, and compare the returned counts, the output files and the captured log lines.
 * Files without a registered importer are copied as they are, which most of the trees rely on. The
 * importer that one test registers for '.fail' is not taken back, so the other tests keep clear of
 * that extension.
 */
#include "engine/tools/cook_pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tools/importer_registry.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::tools {
namespace {

namespace fs = std::filesystem;

// The type comes from the last extension of the file name, whatever its case: .KAVOSCENE is a
// scene, x.kavomat.bak is unknown, and the dot in the folder levels.old does not count. The whole
// extension must match, so .kavomatfn is not taken for .kavomat.
TEST(AssetTypeTest, ExtensionTable) {
    struct Case {
        const char* path;
        AssetType type;
    };
    const Case cases[] = {
        {"Scripts/a.lua", AssetType::LuaScript},
        {"Maps/x.KAVOSCENE", AssetType::Scene},
        {"m.kavomesh", AssetType::StaticMesh},
        {"m.kavolmap", AssetType::Lightmap},
        {"tex.png", AssetType::Unknown},
        {"noext", AssetType::Unknown},
        {"levels.old/readme", AssetType::Unknown},
        {"a.kavomat", AssetType::Material},
        {"a.kavomatfn", AssetType::MaterialFunction},
        {"x.kavomat.bak", AssetType::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssetTypeFromPath(c.path), c.type) << c.path;
    }
    EXPECT_EQ(AssetTypeDisplayName(AssetType::SoundGraph), "Sound Graph");
}

class CookPipelineTest : public ::testing::Test {
protected:
    // Declared first because src and out are built from its path.
    test::TempDir tmp;
    test::LogCapture log;
    fs::path src = tmp.Path() / "src";
    fs::path out = tmp.Path() / "out";
};

TEST_F(CookPipelineTest, MirrorsTreeThroughCopyImporter) {
    test::WriteTestFile(src / "notes.txt", "hello");
    // The length is given because the bytes hold a zero, at which a plain C string would end. The
    // copy must keep all six.
    test::WriteTestFile(src / "Textures" / "ROCK.PNG", std::string("\x89PNG\0\1", 6));
    test::WriteTestFile(src / "levels.old" / "readme", "r");
    test::WriteTestFile(src / "Scripts" / "main.lua", "print(1)");

    const CookResult r = CookPipeline().CookDirectory(src.string(), out.string());
    EXPECT_EQ(r.cooked, 4);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(test::ReadTestFile(out / "Textures" / "ROCK.PNG"), std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(test::ReadTestFile(out / "levels.old" / "readme"), "r");
    // The log prints the asset type as a number, so renumbering AssetType changes this text.
    EXPECT_TRUE(log.Has("Importing '" + (src / "Scripts" / "main.lua").string() + "' -> '" +
                        (out / "Scripts" / "main.lua").string() + "' (type=6)"));
    EXPECT_TRUE(log.Has("CookDirectory: cooking '" + src.string() + "' -> '" + out.string() + "' (platform=Windows)"));
    EXPECT_TRUE(log.Contains("CookDirectory: complete. 4 cooked, 0 failed, "));
}

TEST_F(CookPipelineTest, GlobalImporterIsCaseSensitiveAndFailuresAreCounted) {
    // An importer that returns false counts as a failed file. The other two files are still
    // cooked, which gives 2 cooked and 1 failed.
    RegisterGlobalImporter(".fail", [](std::string_view, std::string_view) { return false; });
    test::WriteTestFile(src / "a.fail", "x");
    test::WriteTestFile(src / "b.FAIL", "y");  // not matched: copied
    test::WriteTestFile(src / "c.txt", "z");

    const CookResult r = CookPipeline().CookDirectory(src.string(), out.string());
    EXPECT_EQ(r.cooked, 2);
    EXPECT_EQ(r.failed, 1);
    const std::string failed = (src / "a.fail").string();
    // A failure is logged twice, once for the import and once for the directory walk.
    EXPECT_TRUE(log.Has("Import failed: '" + failed + "'"));
    EXPECT_TRUE(log.Has("CookDirectory: failed to cook '" + failed + "'"));
    EXPECT_EQ(test::ReadTestFile(out / "b.FAIL"), "y");
}

TEST_F(CookPipelineTest, SourceThatIsNotADirectoryIsReported) {
    test::WriteTestFile(tmp.Path() / "file", "x");
    for (const fs::path& bad : {tmp.Path() / "missing", tmp.Path() / "file"}) {
        const CookResult r = CookPipeline().CookDirectory(bad.string(), out.string());
        EXPECT_FALSE(r.sourceIsDirectory);
        EXPECT_EQ(r.cooked + r.failed, 0);
        EXPECT_TRUE(log.Has("CookDirectory: source is not a directory: '" + bad.string() + "'"));
    }
    // The source is checked first, so a bad one does not leave an empty output folder behind.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CookPipelineTest, OutputInsideSourceIsNotWalkedInto) {
    test::WriteTestFile(src / "a.txt", "a");
    test::WriteTestFile(src / "Cooked" / "stale.txt", "old output");
    // An output below the source is allowed, but the walk leaves it out. Otherwise stale.txt would
    // be cooked into Cooked/Cooked, and each further run would nest the tree deeper.
    const CookResult r = CookPipeline().CookDirectory(src.string(), (src / "Cooked").string());
    EXPECT_EQ(r.cooked, 1);
    EXPECT_TRUE(fs::exists(src / "Cooked" / "a.txt"));
    EXPECT_FALSE(fs::exists(src / "Cooked" / "Cooked"));
}

TEST_F(CookPipelineTest, LinksLeadingOutsideTheSourceAreNotFollowed) {
    test::WriteTestFile(tmp.Path() / "secret.txt", "outside");
    test::WriteTestFile(tmp.Path() / "elsewhere" / "inner.txt", "outside dir");
    test::WriteTestFile(src / "real.txt", "inside");
    fs::create_symlink(tmp.Path() / "secret.txt", src / "link.txt");
    fs::create_directory_symlink(tmp.Path() / "elsewhere", src / "dirlink");
    fs::create_symlink(src / "real.txt", src / "inner_link.txt");

    const CookResult r = CookPipeline().CookDirectory(src.string(), out.string());
    // A link that leads outside is skipped with a log line and not counted as a failure.
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(fs::exists(out / "link.txt"));
    EXPECT_FALSE(fs::exists(out / "dirlink"));
    // A temporary file beside the link's target would mean that the cook had written outside its
    // output.
    EXPECT_FALSE(fs::exists(tmp.Path() / "secret.txt.tmp"));
    EXPECT_TRUE(log.Contains("link leads outside the source tree"));
    EXPECT_EQ(test::ReadTestFile(out / "real.txt"), "inside");
    // A link inside the tree is cooked under its own name, not its target's.
    EXPECT_EQ(r.cooked, 2);
    EXPECT_EQ(test::ReadTestFile(out / "inner_link.txt"), "inside");
}

// An output that is the source, or holds it, would rewrite the sources: the
// run is refused before anything is written.
TEST_F(CookPipelineTest, OutputThatIsOrHoldsTheSourceIsRefused) {
    test::WriteTestFile(src / "a.txt", "source");
    const fs::path holder = tmp.Path();
    // The last path names the source through '..', so comparing the plain strings would miss it.
    for (const fs::path& output : {src, holder, src / ".." / "src"}) {
        SCOPED_TRACE(output);
        // The time is kept because rewriting the file with the same bytes would not show in its
        // content.
        const fs::file_time_type before = fs::last_write_time(src / "a.txt");
        const CookResult r = CookPipeline().CookDirectory(src.string(), output.string());
        EXPECT_TRUE(r.outputRefused);
        EXPECT_FALSE(r.Succeeded());
        EXPECT_EQ(r.cooked + r.failed, 0);
        EXPECT_TRUE(log.Has("CookDirectory: refused: output '" + output.string() + "' is the source '" + src.string() +
                            "' or holds it"));
        EXPECT_EQ(fs::last_write_time(src / "a.txt"), before);
        EXPECT_EQ(test::ReadTestFile(src / "a.txt"), "source");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(src), {}), 1);  // no temporary files left
}

TEST_F(CookPipelineTest, SetTargetPlatformLogs) {
    CookPipeline pipeline;
    pipeline.SetTargetPlatform(CookTargetPlatform::macOS);
    EXPECT_TRUE(log.Has("CookPipeline: target platform set to macOS"));
    // An empty source folder is enough here, but it has to exist, or the run would stop before it
    // logs the platform.
    fs::create_directories(src);
    const CookResult r = pipeline.CookDirectory(src.string(), out.string());
    EXPECT_EQ(r.cooked, 0);
    EXPECT_TRUE(log.Contains("(platform=macOS)"));
}

}  // namespace
}  // namespace kavo::tools
