/*
 * Builds console toggles for path-tracer settings: a given argument is stored through a member
 * pointer and zeroes the accumulated frame count, and the reply is read back from the setting.
 */
#include "engine/rhi/private/pathtracer/path_tracer_command_rules.h"

#include <utility>

#include "engine/rhi/private/settings/command_parsing.h"

namespace kavo::rhi {

void RestartAccumulation(Renderer& r) {
    r.settings.ptAccumulatedFrames = 0;
}

Renderer::Command ResettingToggle(std::string name, std::string help, bool RendererSettings::*field) {
    // The name is copied, not moved, because the lambda captures it next.
    Renderer::Command command{name, std::move(help), nullptr};
    command.body = [name, field](Renderer& r, const core::ConsoleArgs& args) {
        if (!args.empty()) {
            r.settings.*field = ParseToggleArgument(args[0]);
            RestartAccumulation(r);
        }
        return Reply(name, r.settings.*field);
    };
    return command;
}

}  // namespace kavo::rhi
