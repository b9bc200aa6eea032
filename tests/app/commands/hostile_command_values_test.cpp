// Every console command of a headless engine against the values a careless
// or hostile user types: each must answer (no crash, no hang, no unbounded
// memory), and the engine must go on running frames afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/console/console_system.h"
#include "tests/app/headless_engine.h"

namespace kavo::app {
namespace {

using test_support::HeadlessEngine;
using test_support::RunInChildCopy;

/// Ends the process when the work it guards has not finished within the
/// limit, naming the line that was running: a hang fails the test instead
/// of stalling the suite.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_finished.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "watchdog: still running after %llds: %s\n",
                               static_cast<long long>(limit.count()), m_current.c_str());
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    /// Records what runs now (its first 120 characters).
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = line.substr(0, 120);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::string m_current = "(start-up)";
    std::thread m_thread;
};

// Empty, zero, minus one, not-a-number, both infinities, huge magnitudes of
// both signs, the integer edges 2^63, 2^64, 2^32 and 2^31, the smallest
// float denormal, a hexadecimal float beyond the float range and a word of
// 10,000 letters.
std::vector<std::string> HostileValues() {
    return {"",           "0",    "-1",    "nan",        "inf",
            "-inf",       "1e30", "-1e30", "9223372036854775808", "18446744073709551616",
            "4294967296", "2147483648", "1e-45", "0x1p128", std::string(10000, 'A')};
}

// Left out: "quit" ends the run the frames below must make.
const std::set<std::string> kExcluded = {"quit"};

TEST(HostileCommandValuesTest, EveryCommandAnswersAndTheFramesRunOn) {
    if (RunInChildCopy()) {
        return;
    }
    constexpr std::uint64_t kFrames = 30;
    HeadlessEngine engine({"--frames=" + std::to_string(kFrames)});
    ASSERT_TRUE(engine.Ok());

    std::vector<std::string> names;
    for (const auto& [name, command] : core::ConsoleSystem::Get().GetCommands()) {
        if (kExcluded.count(name) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());  // a failure names the same line on every run
    ASSERT_FALSE(names.empty());

    {
        Watchdog watchdog(std::chrono::seconds(60));
        for (const std::string& name : names) {
            for (const std::string& value : HostileValues()) {
                const std::string once = name + " " + value;
                std::string five = name;
                for (int i = 0; i < 5; ++i) {
                    five += " " + value;
                }
                for (const std::string& line : {once, five}) {
                    watchdog.Note(line);
                    (void)HeadlessEngine::Run(line);
                }
            }
        }
        watchdog.Note("the frames after the commands");
        engine.Get().Run();
    }
    EXPECT_EQ(engine.Get().GetFrameCount(), kFrames);
}

}  // namespace
}  // namespace kavo::app
