// The renderer's complete r.* command set as the TAA-target registrar makes
// it: every name once, in its fixed order, with its help text, on a live
// renderer and after every resize (which registers the set again).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/settings/renderer_command_table.h"
#include "engine/rhi/private/settings/renderer_settings_commands.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/settings/expected_command_set.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

class RendererCommandSetTest : public WindowedRendererTest {
protected:
    // Checks the registry against the expected set: each name present with
    // its help, and the set's (re)registration order equal to the table's.
    void ExpectCompleteSet(const std::string& when) {
        SCOPED_TRACE(when);
        const auto& commands = core::ConsoleSystem::Get().GetCommands();
        std::vector<std::pair<std::uint64_t, std::string>> registered;
        for (const auto& [name, help] : ExpectedCommandSet()) {
            const auto found = commands.find(std::string(name));
            if (found == commands.end()) {
                ADD_FAILURE() << name << " is not registered";
                continue;
            }
            EXPECT_EQ(found->second.help, help) << name;
            registered.emplace_back(found->second.registration, found->first);
        }
        std::sort(registered.begin(), registered.end());
        std::vector<std::string> order;
        for (const auto& entry : registered) {
            order.push_back(entry.second);
        }
        std::vector<std::string> expected;
        for (const auto& [name, help] : ExpectedCommandSet()) {
            if (commands.count(std::string(name)) != 0) {
                expected.emplace_back(name);
            }
        }
        EXPECT_EQ(order, expected);

        // `help` lists each of them exactly once.
        const std::string listing = core::ConsoleSystem::Get().Execute("help");
        for (const auto& [name, help] : ExpectedCommandSet()) {
            const std::string line = "  " + std::string(name) + " \xE2\x80\x94 ";
            const std::size_t first = listing.find(line);
            EXPECT_NE(first, std::string::npos) << name;
            EXPECT_EQ(listing.find(line, first + 1), std::string::npos) << name << " listed twice";
        }
    }
};

TEST(RendererCommandSet, TableIsTheCompleteSetInOrder) {
    std::vector<std::string_view> names;
    for (const auto& entry : ExpectedCommandSet()) {
        names.push_back(entry.first);
    }
    const auto table = rhi::RendererCommandTable();
    EXPECT_EQ(std::vector<std::string_view>(table.begin(), table.end()), names);

    // The registrar's list holds every name, once, and no stand-in: each
    // family that registers them is built.
    std::vector<std::string> made;
    for (const Renderer::Command& command : rhi::MakeSettingsCommands()) {
        made.push_back(command.name);
    }
    EXPECT_EQ(made, std::vector<std::string>(names.begin(), names.end()));
}

TEST_F(RendererCommandSetTest, EveryNameOnceWithItsHelpAcrossResizes) {
    core::ConsoleSystem::Get().RegisterBuiltinCommands();  // `help`
    ASSERT_TRUE(InitializeRenderer());
    ExpectCompleteSet("after start-up");
    renderer->Resize(80, 48);
    ExpectCompleteSet("after a resize");
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.renderScale 0.5"), "r.renderScale = 0.500000");
    ExpectCompleteSet("after r.renderScale 0.5");
    EXPECT_EQ(console.Execute("r.renderScale 1"), "r.renderScale = 1.000000");
    ExpectCompleteSet("after r.renderScale 1");
}

}  // namespace
}  // namespace kavo::test
