#pragma once

// What the tests of the renderer's console commands share: a live windowed
// renderer opened without ray tracing (the commands only store settings
// there; a suite's tests share one, see windowed_renderer.h), and running a line through a command family's own bodies without
// the console.

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/console/console_system.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {

/// A started renderer on a device opened without ray tracing.
class CommandsWithoutRayTracingTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        shareRendererInSuite = true;
        WindowedRendererTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        renderer->settings.deviceRayTracing = false;
        ASSERT_TRUE(InitializeRenderer());
        // A test may have resized the renderer it handed on.
        if (renderer->displayWidth != static_cast<std::uint32_t>(windowWidth) ||
            renderer->displayHeight != static_cast<std::uint32_t>(windowHeight)) {
            renderer->Resize(static_cast<std::uint32_t>(windowWidth), static_cast<std::uint32_t>(windowHeight));
        }
    }
};

/// The line split at white space, as the console splits it, run by the body
/// of the command its first word names; `unknown` answers (given the name)
/// when no command of the family has it.
inline std::string RunCommandBody(rhi::Renderer& renderer, const std::vector<rhi::Renderer::Command>& commands,
                                  const std::string& line,
                                  const std::function<std::string(const std::string&)>& unknown) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    core::ConsoleArgs args;
    for (std::string word; words >> word;) {
        args.push_back(word);
    }
    for (const rhi::Renderer::Command& command : commands) {
        if (command.name == name) {
            return command.body(renderer, args);
        }
    }
    return unknown(name);
}

}  // namespace kavo::test
