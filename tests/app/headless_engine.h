#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "tests/app/in_process_engine.h"
#include "tests/common/child_run.h"
#include "tests/common/temp_dir.h"

namespace kavo::app::test_support {

/// In the parent: runs the calling test again in a child copy of this test
/// executable in a fresh folder (so the engine's Saved folder is the test's
/// own), checks that it passed, and returns true. In the child: false.
inline bool RunInChildCopy() {
    if (test::IsChildRun()) {
        return false;
    }
    test::TempDir dir;
    const test::ProcessResult r = test::RunCurrentTestInCopy(dir.Path());
    // The child's summary is shown with its markers defused: a failed child
    // prints "[  PASSED  ] 0 tests.", which CTest would read as this whole
    // suite skipping.
    std::string out = r.out;
    for (std::size_t at = out.find("[  PASSED  ]"); at != std::string::npos; at = out.find("[  PASSED  ]", at)) {
        out.replace(at, 12, "[  child passed  ]");
    }
    EXPECT_EQ(r.exitCode, 0) << out << r.err;
    return true;
}

/// The command line of a headless engine: the engine's name, --headless and
/// `extra`.
inline std::vector<std::string> HeadlessArgs(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"KavoEngine", "--headless"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

/// A headless engine brought up in this process and torn down at the end.
class HeadlessEngine : public InProcessEngine {
public:
    explicit HeadlessEngine(std::vector<std::string> extra = {}) : InProcessEngine(HeadlessArgs(extra)) {}

    /// One console line through the engine's console; returns the reply.
    static std::string Run(const std::string& line) { return core::ConsoleSystem::Get().Execute(line); }
};

/// The opening most headless-engine tests share: in the parent, runs the
/// test in a child copy (RunInChildCopy) and returns; in the child, brings
/// up a headless engine, checks that it started and hands it to `body`.
template <typename Body>
void InHeadlessChild(Body&& body) {
    if (RunInChildCopy()) {
        return;
    }
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Ok());
    body(engine);
}

/// A console line and the reply it must give.
struct ReplyCase {
    std::string line;
    std::string reply;
};

/// Runs the lines in order and checks every reply.
inline void ExpectReplies(const std::vector<ReplyCase>& cases) {
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(HeadlessEngine::Run(c.line), c.reply) << c.line;
    }
}

}  // namespace kavo::app::test_support
