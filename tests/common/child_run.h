#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"

namespace kavo::test {

/// True inside a child started by RunCurrentTestInCopy.
[[nodiscard]] bool IsChildRun();

/// Runs the calling test again in a child process: a hard-linked copy of this
/// test executable in `folder` (so whatever the code under test puts beside
/// its executable, like the engine's Saved folder, lands there), started in
/// that folder with only this test selected and KAVO_TEST_CHILD=1. For tests
/// that bring a whole engine up in process. The child's user data folder is
/// `folder`/userdata.
[[nodiscard]] ProcessResult RunCurrentTestInCopy(const std::filesystem::path& folder,
                                                 std::vector<std::string> extraEnv = {});

/// RunCurrentTestInCopy for a child that opens a project with a game module:
/// writes `folder`/`projectFile` naming the project and its module, expects
/// the child to exit 0, and returns the child engine's Engine.log.
[[nodiscard]] std::string RunModuleProjectInCopy(const std::filesystem::path& folder,
                                                 const std::filesystem::path& projectFile, const std::string& name,
                                                 const std::string& gameModule,
                                                 std::vector<std::string> extraEnv = {});

}  // namespace kavo::test
