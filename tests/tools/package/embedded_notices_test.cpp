// The notice documents every package carries, and the libraries they name.

#include "engine/tools/package/embedded_notices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Without the variable the working directory is taken as the repository root, so a run by hand has
// to start there.
fs::path SourceRoot() {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    return root == nullptr ? fs::path(".") : fs::path(root);
}

TEST(EmbeddedNotices, WritesTheDocumentsOfTheRepository) {
    TempDir dir;
    ASSERT_TRUE(tools::WriteEmbeddedNotices(dir.Path().string()));
    for (const char* name : {"THIRD_PARTY_NOTICES.md", "KAVOENGINE_LICENSE.md"}) {
        const std::string text = ReadTestFile(dir.Path() / name);
        // Checked apart from the comparison, because two empty texts would also be equal.
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_EQ(text, ReadTestFile(SourceRoot() / name)) << name;
    }
    EXPECT_NE(ReadTestFile(dir.Path() / "KAVOENGINE_LICENSE.md").find("KavoEngine"), std::string::npos);
}

TEST(EmbeddedNotices, StopsAtTheFirstDocumentItCannotWrite) {
    TempDir dir;
    const tools::EmbeddedDocument emptyFirst[] = {{"A.md", ""}, {"B.md", "b"}};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(tools::WriteNoticeDocuments(dir.Path().string(), emptyFirst, 2));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "--package: embedded text for 'A.md' is empty (build problem)\n");
    // The second document is valid, so its absence shows that writing stopped at the first failure
    // and did not skip past it.
    EXPECT_FALSE(fs::exists(dir.Path() / "B.md"));

    fs::create_directories(dir.Path() / "A.md");  // a folder where the file goes
    const tools::EmbeddedDocument blocked[] = {{"A.md", "a"}, {"B.md", "b"}};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(tools::WriteNoticeDocuments(dir.Path().string(), blocked, 2));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "--package: failed to write '" + (dir.Path() / "A.md").string() + "': it is not a regular file\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "B.md"));
}

// Every shared library the program loads is named in the notices.
TEST(EmbeddedNotices, NameEveryLibraryTheProgramLinks) {
    const ProcessResult r = RunProcess("/usr/bin/readelf", {"-d", EngineExecutable().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string notices = ReadTestFile(SourceRoot() / "THIRD_PARTY_NOTICES.md");
    std::istringstream lines(r.out);
    int needed = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find("Shared library: [");
        if (open == std::string::npos) {
            continue;
        }
        // 17 is the length of the searched text, bracket included. "Shared library: [libz.so.1]"
        // gives "libz.so.1", and the next line cuts that to "libz.so", so a new version number
        // needs no change in the notices.
        const std::string soname = line.substr(open + 17, line.find(']', open) - open - 17);
        const std::string library = soname.substr(0, soname.find(".so") + 3);
        // The backticks make the whole name match, so a longer name ending in the same letters
        // does not count.
        EXPECT_NE(notices.find("`" + library + "`"), std::string::npos) << soname;
        ++needed;
    }
    // Had no line matched, the loop would have checked nothing and the test would pass without
    // this.
    EXPECT_GT(needed, 0);
}

}  // namespace
}  // namespace kavo::test
