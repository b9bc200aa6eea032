/*
 * Builds console commands around a pointer to a RendererSettings member, so one closure body
 * serves every setting of that type. The renderer arrives only when the command runs, and each
 * reply reads the field back after any write.
 */
#include "engine/rhi/private/settings/setting_commands.h"

#include <utility>

#include "engine/rhi/private/settings/command_parsing.h"

namespace kavo::rhi {

Renderer::Command Toggle(std::string name, std::string help, BoolField field) {
    Renderer::Command command{name, std::move(help), nullptr};
    command.body = [name, field](Renderer& r, const core::ConsoleArgs& args) {
        if (!args.empty()) {
            r.settings.*field = ParseToggleArgument(args[0]);
        }
        return Reply(name, r.settings.*field);
    };
    return command;
}

Renderer::Command FloatSetting(std::string name, std::string help, float RendererSettings::*field, float low,
                               float high, std::string synopsis, NaNWord nan, int decimals) {
    Renderer::Command command{name, std::move(help), nullptr};
    command.body = [name, field, low, high, synopsis, nan, decimals](Renderer& r, const core::ConsoleArgs& args) {
        if (!args.empty()) {
            float parsed = 0.0f;
            // Both parsers fill the local only, so a refused word leaves the setting as it was.
            const bool read = nan == NaNWord::StoresLowerBound ? ParseFloatWordOrNaN(args[0], parsed)
                                                                : ParseFloatWord(args[0], parsed);
            if (!read) {
                return UsageReply(name, synopsis);
            }
            // The reply shows the clamped value: with low 0, typing -2 stores and prints 0.
            r.settings.*field = ClampSetting(parsed, low, high);
        }
        return Reply(name, r.settings.*field, decimals);
    };
    return command;
}

}  // namespace kavo::rhi
