#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Every regular file of `a` exists in `b` with the same bytes, and vice versa.
void ExpectSameTree(const fs::path& a, const fs::path& b) {
    std::size_t countA = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        if (e.is_regular_file()) {
            ++countA;
            const fs::path rel = fs::relative(e.path(), a);
            EXPECT_EQ(ReadTestFile(b / rel), ReadTestFile(e.path())) << rel;
        }
    }
    std::size_t countB = 0;
    for (const auto& e : fs::recursive_directory_iterator(b)) {
        countB += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(countA, countB);
}

class CookCommandletTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTestFile(src / "notes.txt", "hello");
        WriteTestFile(src / "Textures" / "rock.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        WriteTestFile(src / "Scripts" / "main.lua", "print('hi')");
        WriteTestFile(src / "Maps" / "arena.kavoscene", "{}");
    }
    ProcessResult Cook(std::vector<std::string> extra) const {
        extra.insert(extra.begin(), "--cook=" + src.string());
        return RunProcess(EngineExecutable(), extra, {.workingDir = work.Path()});
    }
    std::string Log() const { return ReadTestFile(work.Path() / "Saved" / "Logs" / "Engine.log"); }

    TempDir work;
    fs::path src = work.Path() / "src";
    fs::path out = work.Path() / "out";
};

TEST_F(CookCommandletTest, MirrorsSourceAndLogsSummary) {
    const ProcessResult r = Cook({"--cook-out=" + out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectSameTree(src, out);
    const std::string log = Log();
    EXPECT_NE(log.find("] [info] [App] Cook commandlet: 4 cooked, 0 failed -> '" + out.string() + "'\n"),
              std::string::npos)
        << log;
}

TEST_F(CookCommandletTest, DefaultOutputIsCookedInWorkingDirectory) {
    const ProcessResult r = Cook({});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectSameTree(src, work.Path() / "Cooked");
}

TEST_F(CookCommandletTest, OneFailingFileFailsTheRunAfterTryingTheRest) {
    fs::create_directories(out / "notes.txt");  // a directory where the file must go
    const ProcessResult r = Cook({"--cook-out=" + out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadTestFile(out / "Scripts" / "main.lua"), "print('hi')");
    EXPECT_NE(Log().find("Cook commandlet: 3 cooked, 1 failed"), std::string::npos);
}

TEST_F(CookCommandletTest, InvalidOptionsCookNothing) {
    struct Case {
        const char* option;
        const char* error;
    };
    const Case cases[] = {
        {"--cook-textures=png", "--cook-textures='png': expected a comma list of bc7/astc/etc2, or all/none/default"},
        {"--cook-mobile-tier=Low", "--cook-mobile-tier='Low': expected low, medium or high"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Cook({c.option, "--cook-out=" + out.string()});
        EXPECT_EQ(r.exitCode, 1) << c.option;
        EXPECT_NE(Log().find("] [error] [App] " + std::string(c.error) + "\n"), std::string::npos) << c.option;
        EXPECT_FALSE(fs::exists(out)) << c.option;
    }
}

TEST_F(CookCommandletTest, SourceThatIsNotADirectoryExitsOne) {
    const ProcessResult r =
        RunProcess(EngineExecutable(), {"--cook=" + (work.Path() / "missing").string()}, {.workingDir = work.Path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(Log().find("CookDirectory: source is not a directory"), std::string::npos);
}

TEST(EntryPointTest, BareCookIsAFlagAndStartsTheEngine) {
    EngineInstall install;
    const ProcessResult r = install.Run({"--cook", "--headless", "--frames=2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(install.Dir() / "Cooked"));
    EXPECT_NE(install.ReadLog().find("Engine shutdown complete"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test
