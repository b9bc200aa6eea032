// Saved numbers across processes: two engines saving into one Saved folder
// at once lose nothing they reported as saved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "engine/app/scripting/script_values.h"
#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

constexpr int kSaves = 400;

// The script of engine `who`: it says it has started, waits (up to 30 s) for
// the other engine to say so too, saves <who><i> = i for i = 1..kSaves, five
// a step, and logs every save that raised an error before it quits.
std::string SaverScript(const std::string& who, const std::string& other) {
    return R"(
        local who, other = ')" + who + R"(', ')" + other + R"('
        local i, failed, started, done = 0, {}, nil, false
        pcall(kavo.saveNumber, who .. '_started', 1)
        return { OnUpdate = function()
            started = started or kavo.getTime()
            if done or (not kavo.loadNumber(other .. '_started') and kavo.getTime() - started < 30) then return end
            -- i moves on only once the outcome is recorded: a call the time
            -- budget cuts short is tried again on the next step.
            for k = 1, 5 do
                if i >= )" + std::to_string(kSaves) + R"( then break end
                local n = i + 1
                local ok, err = pcall(kavo.saveNumber, who .. n, n)
                if not ok then
                    failed[#failed + 1] = n
                end
                i = n
                if not ok then kavo.log(who .. ' save ' .. n .. ' failed: ' .. tostring(err)) end
            end
            if i >= )" + std::to_string(kSaves) + R"( then
                done = true
                kavo.log(who .. ' failed [' .. table.concat(failed, ' ') .. ']')
                kavo.quit()
            end
        end })";
}

// Two projects of one name share one values file; each starts a scene whose
// script saves under its own prefix.
void WriteSaverProject(const std::filesystem::path& dir, const std::string& who, const std::string& other) {
    WriteTestFile(dir / "p" / (who + ".kavoproj"),
                  R"({"name": "Shared", "settings": {"startupScene": "p/)" + who + R"(.kavoscene"}})");
    WriteTestFile(dir / "p" / (who + ".kavoscene"), R"({"version": 2, "entities": [
        {"Name": "Saver", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
         "Script": {"path": "p/)" + who + R"(.lua"}}]})");
    WriteTestFile(dir / "p" / (who + ".lua"), SaverScript(who, other));
}

// The numbers between "<who> failed [" and "]" in the run's output.
std::optional<std::set<int>> FailedSaves(const std::string& out, const std::string& who) {
    const std::string head = "[Lua] " + who + " failed [";
    const std::size_t at = out.find(head);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream list(out.substr(at + head.size(), out.find(']', at + head.size()) - at - head.size()));
    std::set<int> failed;
    for (int n = 0; list >> n;) {
        failed.insert(n);
    }
    return failed;
}

TEST(ScriptValuesRun, TwoEnginesSavingIntoOneFileLoseNoSaveTheyReported) {
    EngineInstall install;
    WriteSaverProject(install.Dir(), "a", "b");
    WriteSaverProject(install.Dir(), "b", "a");
    // Every save is flushed to the disk before it returns: 800 of them take
    // a few seconds on a quiet disk and can take a minute when builds are
    // writing beside the test, so the runs get more than the usual minute.
    const ProcessOptions options{.timeoutMs = 180000};
    ProcessResult a;
    ProcessResult b;
    std::thread first([&] { a = install.Run({"--headless", "--project=p/a.kavoproj"}, options); });
    b = install.Run({"--headless", "--project=p/b.kavoproj"}, options);
    first.join();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;

    const std::string file = (install.Dir() / "Saved" / "Shared" / "script_values.json").string();
    for (const auto& [who, run] : {std::pair<std::string, const ProcessResult*>{"a", &a}, {"b", &b}}) {
        const std::optional<std::set<int>> failed = FailedSaves(run->out, who);
        ASSERT_TRUE(failed.has_value()) << run->out.substr(0, 4000);
        // A save refused (the lock busy past its wait) says so; every other
        // one is in the file.
        EXPECT_LT(failed->size(), static_cast<std::size_t>(kSaves) / 2) << who;
        int missing = 0;
        for (int i = 1; i <= kSaves; ++i) {
            if (!failed->contains(i)) {
                missing += app::LoadScriptNumber(file, who + std::to_string(i)) == static_cast<double>(i) ? 0 : 1;
            }
        }
        EXPECT_EQ(missing, 0) << who << ": saves that returned normally but are not in the file";
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kavo::test
