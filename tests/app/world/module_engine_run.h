#pragma once

// The child half of the engine-step tests: a game module registered under its
// name and an engine brought up in this process on the module's project,
// checked once started and then run to its end.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/engine.h"
#include "engine/app/game_module_registry.h"
#include "tests/app/in_process_engine.h"

namespace kavo::app::test_support {

/// Registers Module as `moduleName`, brings up an engine on `project` (in the
/// run's folder) with `args` after the executable and the project, hands it to
/// `started` and runs it unless that failed fatally.
template <typename Module, typename Started>
void RunModuleEngine(const char* moduleName, const std::string& project, std::vector<std::string> args,
                     Started&& started) {
    GameModuleRegistry::Get().Register(moduleName, [] { return std::make_unique<Module>(); });
    args.insert(args.begin(), {std::filesystem::read_symlink("/proc/self/exe").string(), "--project=" + project});
    InProcessEngine engine(std::move(args));
    ASSERT_TRUE(engine.Ok());
    started(engine.Get());
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    engine.Get().Run();
}

}  // namespace kavo::app::test_support
