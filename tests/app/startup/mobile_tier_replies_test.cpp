// Every line of each mobile tier's command list run through a live renderer,
// with the reply it gets. Lines of command families not built yet answer
// "Unknown command: ..."; the look lines reach their commands.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/render/quality_preset.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using Replies = std::vector<std::pair<std::string, std::string>>;

class MobileTierRepliesTest : public WindowedRendererTest {};

TEST_F(MobileTierRepliesTest, EveryLineOfEveryTierGetsItsReply) {
    ASSERT_TRUE(InitializeRenderer());
    const Replies aurora = {
        {"r.aurora.global 0", "r.aurora.global = 0"},
        {"r.aurora.probes 0", "r.aurora.probes = 0"},
        {"r.aurora.surfacecache.enabled 0", "r.aurora.surfacecache.enabled = 0"},
        {"r.aurora.indirect 0", "r.aurora.indirect = 0"},
        {"r.vsm 0", "r.vsm = 0"},
        {"r.ddgi 0", "r.ddgi = 0"},
        {"r.cull 0", "r.cull = 0"},
    };
    const Replies postFxOff = {
        {"r.lensflare 0", "r.lensflare = 0.000000"},
        {"r.vignette 0", "r.vignette = 0.000000"},
        {"r.dither 0", "r.dither = 0.000000"},
    };
    const auto join = [](std::initializer_list<Replies> parts) {
        Replies all;
        for (const Replies& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const struct {
        core::QualityPreset tier;
        Replies replies;
    } tiers[] = {
        {core::QualityPreset::Low,
         join({{{"r.renderScale 0.50", "r.renderScale = 0.500000"}, {"r.upscale 0", "r.upscale = 0"}},
               aurora,
               {{"r.taa 0", "r.taa = 0"},
                {"r.bloom 0", "r.bloom = 0"},
                {"r.ssr 0", "r.ssr = 0"},
                {"r.fog.godrays 0", "r.fog.godrays = 0.000000"},
                {"r.aerial 0", "r.aerial = 0"}},
               postFxOff})},
        {core::QualityPreset::Medium,
         join({{{"r.renderScale 0.67", "r.renderScale = 0.670000"}, {"r.upscale 0", "r.upscale = 0"}},
               aurora,
               {{"r.taa 0", "r.taa = 0"}, {"r.ssr 0", "r.ssr = 0"}, {"r.fog.godrays 0", "r.fog.godrays = 0.000000"}},
               postFxOff})},
        {core::QualityPreset::High, join({aurora, {{"r.ssr 0", "r.ssr = 0"}}})},
    };
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    for (const auto& t : tiers) {
        Replies replies;
        for (const std::string& line : app::MakeMobileTierCommands(core::MakeQualitySettings(t.tier))) {
            replies.emplace_back(line, console.Execute(line));
        }
        EXPECT_EQ(replies, t.replies) << core::QualityPresetName(t.tier);
    }
    // The look lines changed the settings they name.
    const rhi::RendererSettings& s = renderer->settings;
    EXPECT_EQ(s.lensFlare, 0.0f);
    EXPECT_EQ(s.vignette, 0.0f);
    EXPECT_EQ(s.dither, 0.0f);
    EXPECT_EQ(s.fogGodrays, 0.0f);
    EXPECT_FALSE(s.aerial);
    // The last scale line (medium's) resized the render targets.
    EXPECT_EQ(s.renderScale, 0.67f);
    EXPECT_EQ(renderer->renderWidth, static_cast<std::uint32_t>(static_cast<float>(renderer->displayWidth) * 0.67f));
}

}  // namespace
}  // namespace kavo::test
