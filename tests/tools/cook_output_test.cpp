// The --cook run against a hostile output and a hostile source tree: links
// planted in the output are refused and their targets untouched, entries
// that are not cooked get one line each and are counted, an image claiming
// more pixels than the budget is refused before decoding, and a big sparse
// file is copied in bounded memory, still sparse.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

class CookOutputTest : public ::testing::Test {
protected:
    ProcessResult Cook() const {
        return RunProcess(EngineExecutable(), {"--cook=" + src.string(), "--cook-out=" + out.string()},
                          {.workingDir = work.Path(), .timeoutMs = 300000});
    }
    std::string Log() const { return ReadTestFile(work.Path() / "Saved/Logs/Engine.log"); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    TempDir work;
    fs::path src = work.Path() / "src";
    fs::path out = work.Path() / "out";
    fs::path elsewhere = work.Path() / "elsewhere";
};

// A link in the place of a file, of a folder, and of a parent two levels up:
// nothing is written through any of them, each is named, the run fails.
TEST_F(CookOutputTest, LinksPlantedInTheOutputAreRefusedAndTheirTargetsKept) {
    WriteTestFile(src / "a.txt", "alpha");
    WriteTestFile(src / "sub/x.txt", "x");
    WriteTestFile(src / "deep/er/y.txt", "y");
    WriteTestFile(src / "fine.txt", "fine");
    WriteTestFile(elsewhere / "target.txt", "keep me");
    fs::create_directories(out / "deep");
    fs::create_directories(elsewhere / "er");
    fs::create_symlink(elsewhere / "target.txt", out / "a.txt");  // the file's own place
    fs::create_symlink(elsewhere, out / "sub");                   // the folder it goes in
    fs::create_symlink(elsewhere, out / "deep/er");               // a folder below a real one

    const ProcessResult r = Cook();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadTestFile(elsewhere / "target.txt"), "keep me");
    EXPECT_FALSE(fs::exists(elsewhere / "x.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "er/y.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "y.txt"));
    EXPECT_TRUE(fs::is_symlink(out / "a.txt"));
    EXPECT_EQ(ReadTestFile(out / "fine.txt"), "fine");  // the rest is cooked
    const std::string o = out.string();
    EXPECT_TRUE(Logged("failed to write '" + o + "/a.txt': it is a link (links in the output are never followed)"))
        << Log();
    EXPECT_TRUE(Logged("failed to write '" + o + "/sub/x.txt': '" + o + "/sub' is a link")) << Log();
    EXPECT_TRUE(Logged("failed to write '" + o + "/deep/er/y.txt': '" + o + "/deep/er' is a link")) << Log();
    EXPECT_TRUE(Logged("CookDirectory: complete. 1 cooked, 3 failed")) << Log();
}

// A pipe, a folder link leading out, a link loop, a dangling link and a file
// link leading out: one line each, counted as skipped, never as cooked.
TEST_F(CookOutputTest, EntriesThatAreNotCookedAreNamedAndCounted) {
    WriteTestFile(src / "a.txt", "alpha");
    WriteTestFile(elsewhere / "secret.txt", "secret");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
    fs::create_symlink(elsewhere, src / "outside");
    fs::create_symlink(src / "loop2", src / "loop1");
    fs::create_symlink(src / "loop1", src / "loop2");
    fs::create_symlink(src / "missing", src / "dangling");
    fs::create_symlink(elsewhere / "secret.txt", src / "secret.txt");

    const ProcessResult r = Cook();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string s = src.string();
    struct Line {
        const char* name;
        const char* reason;
    };
    for (const Line& line : {Line{"pipe", "not a regular file (a pipe, a socket or a device)"},
                             Line{"outside", "a folder link (folder links are not followed)"},
                             Line{"loop1", "a link that leads nowhere (a loop or a missing target)"},
                             Line{"loop2", "a link that leads nowhere (a loop or a missing target)"},
                             Line{"dangling", "a link that leads nowhere (a loop or a missing target)"},
                             Line{"secret.txt", "link leads outside the source tree"}}) {
        EXPECT_TRUE(Logged("CookDirectory: skipping '" + s + "/" + line.name + "': " + line.reason)) << line.name;
    }
    EXPECT_TRUE(Logged("CookDirectory: complete. 1 cooked, 0 failed")) << Log();
    EXPECT_TRUE(Logged("CookDirectory: 6 skipped, 0 refused (one line each above)")) << Log();
    EXPECT_TRUE(Logged("Cook commandlet: 6 skipped, 0 refused")) << Log();
    EXPECT_FALSE(fs::exists(out / "secret.txt"));
    EXPECT_FALSE(fs::exists(out / "pipe"));
}

// A PNG whose header claims 50000x50000 (and one just past the budget) is
// refused from its header: not decoded, not copied, counted as refused.
TEST_F(CookOutputTest, AnImageOverThePixelBudgetIsRefusedBeforeDecoding) {
    const auto png = [](std::uint32_t width, std::uint32_t height) {
        std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (const std::uint32_t v : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes += static_cast<char>((v >> shift) & 0xFF);
            }
        }
        return bytes + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');  // depth, RGBA, CRC not checked
    };
    WriteTestFile(src / "huge.png", png(50000, 50000));
    WriteTestFile(src / "wide.png", png(8192, 8193));
    WriteTestFile(src / "a.txt", "alpha");

    const ProcessResult r = Cook();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Logged("CookDirectory: refused '" + (src / "huge.png").string() +
                       "': 50000x50000 pixels, more than the cook's budget of 67108864 (8192x8192)"))
        << Log();
    EXPECT_TRUE(Logged("CookDirectory: refused '" + (src / "wide.png").string() + "': 8192x8193 pixels")) << Log();
    EXPECT_TRUE(Logged("CookDirectory: complete. 1 cooked, 0 failed")) << Log();
    EXPECT_TRUE(Logged("CookDirectory: 0 skipped, 2 refused")) << Log();
    EXPECT_FALSE(fs::exists(out / "huge.png"));
    EXPECT_FALSE(fs::exists(out / "wide.png"));
}

// A 1 GiB sparse file is streamed: the cook holds far less than the file,
// and the copy keeps its holes.
TEST_F(CookOutputTest, ABigSparseFileIsCopiedInBoundedMemoryAndStaysSparse) {
    constexpr off_t kSize = off_t{1} << 30;
    fs::create_directories(src);
    {
        const int fd = ::open((src / "big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "tail", 4, kSize - 4), 4);
        ::close(fd);
    }
    const ProcessResult r = Cook();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((out / "big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{64} << 20);  // holes kept
    EXPECT_LT(r.maxRssKb, 512 * 1024) << "the copy held the file";
    std::string ends(8, '\0');
    const int fd = ::open((out / "big.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pread(fd, ends.data(), 4, 0), 4);
    ASSERT_EQ(::pread(fd, ends.data() + 4, 4, kSize - 4), 4);
    ::close(fd);
    EXPECT_EQ(ends, "headtail");
}

}  // namespace
}  // namespace kavo::test
