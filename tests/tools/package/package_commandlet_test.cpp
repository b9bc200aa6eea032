// The --package run: what the packaged folder holds, what it prints, and the
// failures that end it with exit code 1.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/files/pak_reader.h"
#include "engine/core/files/pak_signature.h"
#include "engine/core/files/vfs.h"
#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/model_fixtures.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Runs the engine with --package as a separate process on a small throwaway project and checks its
// exit code, its standard error, the output folder and the pak in it. The fixture gives each test
// a fresh working folder, engine install and project; a test then adds files, starts the run and
// reads the results back from disk. Project and output paths are resolved against the working
// directory of the process, so that directory also decides the entry names in the pak and the
// paths in the messages. Messages are mostly compared as whole text, so a change in wording has to
// be made here too.
std::string SourceFile(const char* name) {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    return ReadTestFile(fs::path(root == nullptr ? "." : root) / name);
}

// Every file below a folder with its bytes.
std::set<std::pair<std::string, std::string>> Snapshot(const fs::path& root) {
    // A set makes the comparison independent of the order in which the directory is walked.
    // Because bytes are stored with the path, an added, removed or edited file makes two snapshots
    // unequal; empty folders and permissions are not recorded.
    std::set<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // The path is taken relative to the root and written with forward slashes, so a
            // snapshot does not depend on where the temporary folder lies.
            files.insert({entry.path().lexically_relative(root).generic_string(), ReadTestFile(entry.path())});
        }
    }
    return files;
}

// The project folder is called "My Game" while its project file says "Game". The space exercises
// quoting, and the two names show which one is used where: the folder name prefixes the pak
// entries, the project name is given to the program and the pak.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Of the files written here only the project file and Content/a.txt go into the pak. The
        // other five are the "5 excluded" in the summary line that the layout test expects, so a
        // file added here changes the counts and entry lists there.
        WriteTestFile(project / "Game.kavoproj", R"({"name": "Game", "settings": {}})");
        WriteTestFile(project / "Content/a.txt", "alpha");
        WriteTestFile(project / "LICENSE.txt", "licence of the game");
        WriteTestFile(project / "README.txt", "read me");
        WriteTestFile(project / "src/main.cpp", "int main() {}");
        WriteTestFile(project / "docs/guide.md", "# guide");
        WriteTestFile(project / "build/cache.txt", "x");
    }
    // An 8x8 texture and a one-triangle model, both cooked on packaging.
    [[nodiscard]] bool WriteTextureAndModel() const {
        RgbaImage image;
        image.width = 8;
        image.height = 8;
        // Four bytes per pixel, all 90, alpha included.
        image.pixels.assign(8 * 8 * 4, 90);
        WriteTriangleModel(project / "Models", "tri", 1.0f);
        // The result is returned instead of asserted because the ASSERT macros only work in
        // functions returning void; the calling test has to assert it.
        return WritePng(project / "Textures/t.png", image);
    }
    // An empty cwd means the work folder. The project is named relatively, so with another cwd "My
    // Game" would have to exist below that folder.
    ProcessResult Package(const std::vector<std::string>& extra, const fs::path& cwd = {}) const {
        std::vector<std::string> args = {"--package=My Game"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The limit is five minutes, since a run may cook textures and models.
        return RunProcess(install.Exe(), args, {.workingDir = cwd.empty() ? work.Path() : cwd, .timeoutMs = 300000});
    }

    // The declaration order matters: members are initialised from top to bottom, and the project
    // path is computed from the work folder.
    TempDir work;
    EngineInstall install;
    fs::path project = work.Path() / "My Game";
};

TEST_F(PackageTest, LaysOutARunnableFolderAroundASignedPak) {
    ASSERT_TRUE(WriteTextureAndModel());
    // A shared object beside the engine's program is expected to be copied along with it, which
    // makes the "2 runtime files" in the summary: the program and this library.
    WriteTestFile(install.Dir() / "libextra.so.1", "shared object");
    // Taken after the texture and model are written and before the run, so the comparison further
    // down shows only what packaging did.
    const auto before = Snapshot(project);

    const ProcessResult r = Package({"--out=out dir"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path out = work.Path() / "out dir";

    // The pak holds the staged files under the project's own path, signed.
    const fs::path pak = out / "Game.pak";
    // Asserted first, because the checks below read entries from this pak and mean little if it is
    // not intact.
    ASSERT_EQ(core::VerifyPakSignature(pak.string()), core::PakSignatureStatus::Valid);
    core::PakReader reader;
    ASSERT_TRUE(reader.Open(pak.string()));
    const std::vector<std::string> names = reader.ListEntries();
    // The whole set is compared, so an excluded file that slipped in fails as well as a missing
    // one. The texture ships next to its cooked form, while tri.gltf is replaced by its .kmesh and
    // only its .bin is kept.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"My Game/Game.kavoproj", "My Game/Content/a.txt", "My Game/Textures/t.png",
                                     "My Game/Textures/t.png.astc.ktx2", "My Game/Models/tri.gltf.kmesh",
                                     "My Game/Models/tri.bin"}));
    // Entries are read back through the engine's file system, the way a caller in the engine would
    // ask for them, and not only listed from the index.
    ASSERT_TRUE(core::VFS::Get().MountPak(pak.string()));
    std::uint64_t sourceBytes = 0;
    for (const std::string& name : names) {
        const auto bytes = core::VFS::Get().ReadFile(name);
        ASSERT_TRUE(bytes.has_value()) << name;
        // Adds up the sizes as read back; the summary line is expected to report this total as the
        // size before packing.
        sourceBytes += bytes->size();
        // Cooked entries have no file of the same name in the project to compare with. The rest
        // must equal their source, and an entry name is also the path below the work folder.
        if (name.find(".kmesh") == std::string::npos && name.find(".ktx2") == std::string::npos) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), ReadTestFile(work.Path() / name)) << name;
        }
    }
    const auto kmesh = core::VFS::Get().ReadFile("My Game/Models/tri.gltf.kmesh");
    ASSERT_TRUE(kmesh.has_value() && kmesh->size() >= 4);
    // The leading tag shows that the model was converted and not merely stored under a new name.
    EXPECT_EQ(std::string(kmesh->begin(), kmesh->begin() + 4),
              "KMSH");

    const std::uint64_t pakSize = fs::file_size(pak);
    // The numbers come from whole-number division, as in the printed line: 2000 bytes read back
    // and a pak of 1500 would give "1 KB -> 1 KB pak (75%)". Five assets become six files because
    // the texture adds its cooked copy.
    const std::string expected = "Cooked 5 asset(s) (5 excluded as sources/build/docs).\n"
                                 "Packaged 'Game': 6 files, " + std::to_string(sourceBytes / 1024) + " KB -> " +
                                 std::to_string(pakSize / 1024) + " KB pak (" +
                                 std::to_string(pakSize * 100 / sourceBytes) + "%), checksum valid.\n"
                                 "Output 'out dir' (2 runtime files copied; THIRD_PARTY_NOTICES.md + "
                                 "KAVOENGINE_LICENSE.md staged). Launch: out dir/run.sh\n";
    // Searched for instead of compared, as the run may print other lines around the summary.
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;

    // The program is the engine's own, copied byte for byte under the project's name.
    EXPECT_EQ(ReadTestFile(out / "Game"), ReadTestFile(install.Exe()));
    EXPECT_NE(fs::status(out / "Game").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(ReadTestFile(out / "libextra.so.1"), "shared object");
    EXPECT_EQ(ReadTestFile(out / "THIRD_PARTY_NOTICES.md"), SourceFile("THIRD_PARTY_NOTICES.md"));
    EXPECT_EQ(ReadTestFile(out / "KAVOENGINE_LICENSE.md"), SourceFile("KAVOENGINE_LICENSE.md"));
    // The game's licence and read-me are left out of the pak but are still placed beside it.
    EXPECT_EQ(ReadTestFile(out / "LICENSE.txt"), "licence of the game");
    EXPECT_EQ(ReadTestFile(out / "README.txt"), "read me");
    // The script changes to its own folder first, so the relative program and pak names work
    // wherever it is started from. The project path is the entry name inside the pak.
    EXPECT_EQ(ReadTestFile(out / "run.sh"),
              "#!/bin/sh\ncd \"$(dirname \"$0\")\" || exit 1\n"
              "exec ./'Game' --game --project='My Game/Game.kavoproj' --pak='Game.pak' \"$@\"\n");
    EXPECT_EQ(fs::status(out / "run.sh").permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(out / ".cook_staging"));
    EXPECT_EQ(Snapshot(project), before);  // the project is only read

    // A shared object an earlier run copied goes once it is gone from beside
    // the program; a file the user put there stays.
    WriteTestFile(out / "user.so", "mine");
    // The second run has to use the same output folder, since the clean-up concerns what the
    // previous run left there.
    fs::remove(install.Dir() / "libextra.so.1");
    const ProcessResult again = Package({"--out=out dir"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("Removed stale libextra.so.1\n"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(out / "libextra.so.1"));
    EXPECT_EQ(ReadTestFile(out / "user.so"), "mine");
    // Only the program is left to copy, so the count drops from two to one.
    EXPECT_NE(again.out.find("(1 runtime files copied;"), std::string::npos);
}

TEST_F(PackageTest, ExecutableNamesAreKeptAsGiven) {
    // Covers no extension, .exe and .EXE: nothing may be appended, removed or changed in case.
    for (const char* name : {"Launcher", "Launcher.exe", "Launcher.EXE"}) {
        const ProcessResult r = Package({"--out=o", std::string("--exe-name=") + name});
        ASSERT_EQ(r.exitCode, 0) << name << r.err;
        EXPECT_TRUE(fs::exists(work.Path() / "o" / name)) << name;
        // The closing quote directly after the name proves that the script adds nothing to it
        // either.
        EXPECT_NE(ReadTestFile(work.Path() / "o/run.sh").find(std::string("exec ./'") + name + "' --game"),
                  std::string::npos);
    }
    // Default: the project's name, with the output under dist/.
    const ProcessResult r = Package({});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(work.Path() / "dist/Game/Game"));
    EXPECT_TRUE(fs::exists(work.Path() / "dist/Game/Game.pak"));
}

TEST_F(PackageTest, TheIconBecomesAPngWithADesktopEntry) {
    // A 2x2 32-bit bitmap icon.
    std::string ico("\0\0\1\0\1\0\2\2\0\0\1\0\x20\0", 14);
    // The lengths are passed explicitly because the data holds zero bytes; without them the string
    // would end at the first one.
    const std::string bitmap = std::string("\x28\0\0\0\2\0\0\0\4\0\0\0\1\0\x20\0", 16) + std::string(24, '\0') +
                               std::string(16, '\x7f') + std::string(8, '\0');
    // Completes the directory entry with the image's size and position. The bitmap has 16 + 24 +
    // 16 + 8 = 64 bytes (0x40) and starts after the 14 + 8 = 22 bytes (0x16) before it, so both
    // values must follow any change to the bitmap.
    ico += std::string("\x40\0\0\0\x16\0\0\0", 8);
    ico += bitmap;
    WriteTestFile(project / "Icons/game.ico", ico);
    // The setting is relative to the project folder, whereas the printed path starts at the
    // working directory and so begins with "My Game/".
    WriteTestFile(project / "Game.kavoproj", R"({"name": "Game", "settings": {"icon": "Icons/game.ico"}})");

    const ProcessResult r = Package({"--out=o"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Icon: My Game/Icons/game.ico\n"), std::string::npos) << r.out;
    // System tools judge the results independently of the engine's own readers, so the machine
    // running the test needs both at these paths.
    const ProcessResult file = RunProcess("/usr/bin/file", {"-b", (work.Path() / "o/Game.png").string()});
    EXPECT_EQ(file.out.rfind("PNG image data", 0), 0u) << file.out;
    const ProcessResult validate =
        RunProcess("/usr/bin/desktop-file-validate", {(work.Path() / "o/Game.desktop").string()});
    EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
    // The validator must also stay silent, so a remark that leaves its exit code at zero still
    // fails the test.
    EXPECT_EQ(validate.out, "");
    const std::string entry = ReadTestFile(work.Path() / "o/Game.desktop");
    // The entry has to hold an absolute path, as a desktop reads it without knowing the output
    // folder.
    EXPECT_NE(entry.find("Icon=" + fs::canonical(work.Path() / "o").string() + "/Game.png\n"), std::string::npos);

    // A broken icon fails the run with the reader's message.
    WriteTestFile(project / "Icons/game.ico", "nope");
    // Only the icon differs from the run that just passed, so the failure can come from nothing
    // else.
    const ProcessResult bad = Package({"--out=o"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "--package: icon: not an .ico file: My Game/Icons/game.ico\n");
}

TEST_F(PackageTest, FailuresAreReportedAndEndTheRun) {
    // Nothing in this project ships, not even its project file, which leads to the "no shippable
    // files" error.
    WriteTestFile(work.Path() / "Only/build.kavoproj", R"({"name": "Only"})");
    WriteTestFile(work.Path() / "Only/src/a.cpp", "x");
    WriteTestFile(work.Path() / "Only/docs/x.md", "x");
    WriteTestFile(work.Path() / "Broken/Broken.kavoproj", R"({"name": "Broken"})");
    // The JSON stops in the middle, so cooking this model fails.
    WriteTestFile(work.Path() / "Broken/Models/bad.gltf", "{ \"asset\": ");
    // A folder occupies the place where the launcher script has to be written.
    fs::create_directories(work.Path() / "blocked/run.sh");
    fs::create_directories(work.Path() / "inner");
    struct Case {
        // The complete argument list, used without the fixture's Package because most cases name
        // another project.
        std::vector<std::string> args;
        fs::path cwd;
        std::string err;
    };
    const Case cases[] = {
        {{"--package=nowhere"}, {}, "--package: 'nowhere' is not a .kavoproj (or a dir with one)\n"},
        {{"--package=My Game/Content"}, {}, "--package: 'My Game/Content' is not a .kavoproj (or a dir with one)\n"},
        {{"--package=My Game", "--exe-name=a/b"}, {}, "--package: --exe-name must be a file name: 'a/b'\n"},
        {{"--package=My Game", "--exe-name=.."}, {}, "--package: --exe-name must be a file name: '..'\n"},
        {{"--package=../My Game"},
         work.Path() / "inner",
         "--package: '../My Game' lies outside the working directory its paths are relative to\n"},
        {{"--package=" + project.string()}, work.Path() / "inner",
         "--package: '" + project.string() + "' lies outside the working directory its paths are relative to\n"},
        {{"--package=Only"}, {}, "--package: no shippable files found under 'Only'\n"},
        {{"--package=Broken"}, {}, "--package: 1 asset(s) failed to cook — aborting\n"},
        {{"--package=My Game", "--out=blocked"}, {}, "--package: failed to write 'blocked/run.sh': it is not a regular file\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r =
            RunProcess(install.Exe(), c.args, {.workingDir = c.cwd.empty() ? work.Path() : c.cwd, .timeoutMs = 300000});
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        // Compared as a whole, so any further line on standard error is a failure too.
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    // Refused before anything was written.
    EXPECT_FALSE(fs::exists(work.Path() / "dist/nowhere"));
    EXPECT_FALSE(fs::exists(work.Path() / "inner/dist"));
}

// Links planted in the output folder, one at a time: each is refused with a
// line naming it and the run fails; the link and its target stay as they
// were. A link in the staging folder's place is only removed.
TEST_F(PackageTest, LinksPlantedInTheOutputAreNeverWrittenThrough) {
    const fs::path out = work.Path() / "o";
    const fs::path elsewhere = work.Path() / "elsewhere";
    // The shared end of the messages; the cases add the path, and the pak has its own wording
    // before it.
    const std::string link = " is a link (links in the output are never followed)\n";
    struct Case {
        const char* name;
        std::string err;
    };
    const Case cases[] = {
        {"Game", "--package: failed to write 'o/Game': it" + link},
        {".kavo_runtime_files", "--package: failed to write 'o/.kavo_runtime_files': it" + link},
        {"run.sh", "--package: failed to write 'o/run.sh': it" + link},
        {"Game.pak", "--package: failed to write pak 'o/Game.pak': it" + link},
        {"THIRD_PARTY_NOTICES.md", "--package: failed to write 'o/THIRD_PARTY_NOTICES.md': it" + link},
        {"README.txt", "--package: failed to write 'o/README.txt': it" + link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without leftovers, so exactly one link exists. remove_all deletes a
        // link itself and does not descend into its target.
        fs::remove_all(out);
        fs::remove_all(elsewhere);
        WriteTestFile(elsewhere / "target", "keep me");
        fs::create_directories(out);
        // The target is an ordinary writable file, so a write that followed the link would succeed
        // and replace "keep me".
        fs::create_symlink(elsewhere / "target", out / c.name);
        const ProcessResult r = Package({"--out=o"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadTestFile(elsewhere / "target"), "keep me");
        EXPECT_TRUE(fs::is_symlink(out / c.name));
    }

    // The staging folder's place: the link goes, nothing below its target
    // is touched, and the run succeeds.
    fs::remove_all(out);
    fs::remove_all(elsewhere);
    WriteTestFile(elsewhere / "Content/a.txt", "theirs");
    fs::create_directories(out);
    fs::create_directory_symlink(elsewhere, out / ".cook_staging");
    const ProcessResult r = Package({"--out=o"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadTestFile(elsewhere / "Content/a.txt"), "theirs");
    // exists() follows links and the target folder is still there, so false means that the link
    // itself is gone.
    EXPECT_FALSE(fs::exists(out / ".cook_staging"));
}

// A project file the engine could not start from is refused before anything
// is written, and an output that is no folder is named.
TEST_F(PackageTest, AnInvalidProjectOrOutputIsRefusedWithOneLine) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // The first five texts fail as JSON, as an object or for lack of a name. The last one passes
    // those checks and is turned down only when the engine tries to read its settings.
    for (const Case& c : {Case{"{}", "no \"name\" text"}, Case{"[1,2", "not JSON"}, Case{"[1]", "not a JSON object"},
                          Case{"", "not JSON"}, Case{R"({"name": 5})", "no \"name\" text"},
                          Case{R"({"name": "G", "settings": 3})", "the engine cannot read it (see the log)"}}) {
        SCOPED_TRACE(c.text);
        WriteTestFile(project / "Game.kavoproj", c.text);
        const ProcessResult r = Package({"--out=bad"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("--package: 'My Game/Game.kavoproj' is not a valid project: ") + c.reason + "\n");
        EXPECT_FALSE(fs::exists(work.Path() / "bad"));
    }
    // A valid project again, so that the next refusal can only be about the output.
    WriteTestFile(project / "Game.kavoproj", R"({"name": "Game"})");
    WriteTestFile(work.Path() / "file.txt", "a file");
    const ProcessResult r = Package({"--out=file.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "--package: output unusable: 'file.txt' is not a folder\n");
    EXPECT_EQ(ReadTestFile(work.Path() / "file.txt"), "a file");

    // An output another packaging run holds is not shared: its staging
    // folder would be.
    fs::create_directories(work.Path() / "busy");
    // The lock is taken on the folder itself, with no lock file. It lasts until the descriptor is
    // closed, so the run has to happen before that.
    const int held = ::open((work.Path() / "busy").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const ProcessResult busy = Package({"--out=busy"});
    ::close(held);
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_EQ(busy.err, "--package: output 'busy' is in use by another packaging run\n");
    // The refused run leaves nothing behind in the folder.
    EXPECT_TRUE(fs::is_empty(work.Path() / "busy"));
}

// One project in two checkouts at different places, each packaged from its
// checkout's root and named by its absolute path: the paks are the same bytes.
TEST_F(PackageTest, TwoCheckoutsOfOneProjectPackToTheSameBytes) {
    ASSERT_TRUE(WriteTextureAndModel());
    std::vector<std::string> paks;
    // The two places differ in name and depth, so an absolute path that found its way into a pak
    // would change its bytes.
    for (const fs::path& checkout : {work.Path() / "one", work.Path() / "elsewhere/two"}) {
        fs::create_directories(checkout / "projects");
        fs::copy(project, checkout / "projects/My Game", fs::copy_options::recursive);
        // The working directory is the checkout's root, so even with an absolute project path the
        // entries start with "projects/My Game/".
        const ProcessResult r =
            RunProcess(install.Exe(), {"--package=" + (checkout / "projects/My Game").string(), "--out=dist"},
                       {.workingDir = checkout, .timeoutMs = 300000});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        core::PakReader reader;
        ASSERT_TRUE(reader.Open((checkout / "dist/Game.pak").string()));
        EXPECT_TRUE(reader.Contains("projects/My Game/Models/tri.gltf.kmesh"));
        paks.push_back(ReadTestFile(checkout / "dist/Game.pak"));
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(paks[0] == paks[1]) << "the paks differ";
}

// A project at the top of the working directory packs under bare names.
TEST_F(PackageTest, AProjectInTheWorkingDirectoryHasNoPrefix) {
    // The output is relative to the project folder here, so "../o" puts it beside the project, in
    // the work folder.
    const ProcessResult top = RunProcess(install.Exe(), {"--package=.", "--out=../o"}, {.workingDir = project, .timeoutMs = 300000});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    core::PakReader reader;
    ASSERT_TRUE(reader.Open((work.Path() / "o/Game.pak").string()));
    EXPECT_TRUE(reader.Contains("Game.kavoproj"));
    EXPECT_TRUE(reader.Contains("Content/a.txt"));
    EXPECT_NE(ReadTestFile(work.Path() / "o/run.sh").find("--project='Game.kavoproj'"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test
