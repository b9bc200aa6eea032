// Where a probe face dump may write: relative paths below the working
// directory only, links included.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/rhi/private/probes/probe_dump_path.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

class ProbeDumpPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = fs::current_path();
        fs::create_directories(m_outside.Path() / "elsewhere");
        fs::create_directories(m_work.Path() / "shots");
        fs::create_symlink(m_outside.Path() / "elsewhere", m_work.Path() / "out");
        fs::create_symlink(m_outside.Path() / "elsewhere" / "x.png", m_work.Path() / "linked.png");
        fs::current_path(m_work.Path());
    }
    void TearDown() override { fs::current_path(m_previous); }

private:
    fs::path m_previous;
    TempDir m_outside;
    TempDir m_work;
};

TEST_F(ProbeDumpPathTest, OnlyRelativePathsBelowTheWorkingDirectoryAreAllowed) {
    const struct {
        std::string path;
        bool allowed;
    } cases[] = {
        {"probe_0_face_2.png", true},
        {"shots/face.png", true},
        {"new/folder/face.png", true},  // folders that do not exist yet stay below
        {"./face.png", true},
        {"", false},
        {"/tmp/face.png", false},
        {"../face.png", false},
        {"shots/../face.png", false},  // no ".." at all, even one that stays inside
        {"shots/../../face.png", false},
        {"..", false},
        {".", false},
        {"shots/", false},
        {"out/face.png", false},  // a linked folder that leads outside
        {"linked.png", false},    // a link to a file outside
        {std::string("a\0b.png", 7), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rhi::IsProbeDumpPathAllowed(c.path), c.allowed) << "'" << c.path << "'";
    }
}

}  // namespace
}  // namespace kavo::test
