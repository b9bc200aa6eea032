/*
 * Starts the running test binary a second time with a filter that selects just the calling test,
 * so that test's body executes in both processes. The environment mark tells the two apart: the
 * parent launches and checks, the child does the real work. A test that launches without first
 * asking for the mark would have its child launch another child, and so on.
 */
#include "tests/common/child_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace fs = std::filesystem;

bool IsChildRun() {
    const char* child = std::getenv("KAVO_TEST_CHILD");
    return child != nullptr && std::string_view(child) == "1";
}

ProcessResult RunCurrentTestInCopy(const fs::path& folder, std::vector<std::string> extraEnv) {
    // This is null outside a running test, so the function must be called from within one.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path copy = folder / self.filename();
    // Hard links cannot cross file systems, hence the fallback to a real copy.
    fs::create_hard_link(self, copy, ec);
    if (ec) {
        fs::copy_file(self, copy, ec);
    }
    extraEnv.push_back("KAVO_TEST_CHILD=1");
    extraEnv.push_back("XDG_DATA_HOME=" + (folder / "userdata").string());
    ProcessOptions options;
    options.workingDir = folder;
    // A guard against a hung child, not a time limit: a windowed child run
    // took 111 s of the old 120 s with eight tests side by side.
    options.timeoutMs = 300000;
    options.extraEnv = std::move(extraEnv);
    return RunProcess(copy, {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()}, options);
}

std::string RunModuleProjectInCopy(const std::filesystem::path& folder, const std::filesystem::path& projectFile,
                                   const std::string& name, const std::string& gameModule,
                                   std::vector<std::string> extraEnv) {
    WriteTestFile(folder / projectFile,
                  R"({"name": ")" + name + R"(", "settings": {"gameModule": ")" + gameModule + R"("}})");
    const ProcessResult r = RunCurrentTestInCopy(folder, std::move(extraEnv));
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; the log is
    // returned after a failed run too.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return ReadTestFile(folder / "Saved" / "Logs" / "Engine.log");
}

}  // namespace kavo::test
