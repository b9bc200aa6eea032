#include "engine/core/platform/platform_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/core/platform/file_kinds.h"

namespace kavo::pal {
namespace {

// The stream opener refuses what the bounded read refuses (a pipe returns at
// once instead of waiting for a writer) and streams the checked file itself,
// even when the name is given to another file meanwhile.
TEST(PlatformFileTest, InputStreamsOpenOnlyRegularFiles) {
    test::TempDir dir;
    ASSERT_TRUE(MakeFileKinds(dir));
    const struct {
        std::string path;
        bool noFollow;
        ReadStatus status;
    } cases[] = {
        {dir / "fifo", false, ReadStatus::NotRegular},    {"/dev/zero", false, ReadStatus::NotRegular},
        {dir.Str(), false, ReadStatus::Directory},        {dir / "missing", false, ReadStatus::Missing},
        {dir / "ten.txt", false, ReadStatus::Ok},         {dir / "link.txt", false, ReadStatus::Ok},
        {dir / "link.txt", true, ReadStatus::NotRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::ifstream stream;
        EXPECT_EQ(OpenInputStream(c.path, stream, c.noFollow), c.status);
        EXPECT_EQ(stream.is_open(), c.status == ReadStatus::Ok);
        if (stream.is_open()) {
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "0123456789");
        }
    }
    std::ifstream stream;
    ASSERT_EQ(OpenInputStream(dir / "ten.txt", stream), ReadStatus::Ok);
    std::filesystem::rename(dir / "fifo", dir / "ten.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "0123456789");
}

}  // namespace
}  // namespace kavo::pal
