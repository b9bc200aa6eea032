#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// The eleven commands in registration order with the help texts `help` lists.
TEST(DistanceFieldCommandsTest, NamesAndHelpTexts) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"r.aurora.global",
         "Run the per-frame Aurora global SDF compute (default 1). When off, the SDF retains its last computed "
         "values."},
        {"r.aurora.probes",
         "Run the per-frame Aurora screen-probe gather (default 1). Visible via r.aurora.sdf.viz 7. When off, the "
         "probe image is stale."},
        {"r.aurora.probe.temporal",
         "Temporal exponential moving average on Aurora probe gather (default 1). Reduces per-probe noise; needs "
         "r.aurora.probes on."},
        {"r.aurora.probe.alpha",
         "Aurora probe temporal new-sample weight in [0, 1] (default 0.1). Smaller = stronger accumulation / more "
         "lag."},
        {"r.aurora.indirect",
         "PBR diffuse indirect term from Aurora upsample buffer (default 0). Needs r.aurora.probes + "
         "r.aurora.upsample on to have a signal."},
        {"r.aurora.surfacecache.enabled",
         "Probe gather samples the surface cache atlas at SDF hits (default 1). When 0, falls back to "
         "sky-LUT-at-normal placeholder."},
        {"r.surfacecache.refresh",
         "Force a re-bake of the Aurora surface cache atlas. Use after changing sun direction / time of day; the "
         "bake is deterministic for fixed inputs."},
        {"r.aurora.indirect.intensity",
         "Multiplier on the Aurora indirect-diffuse term (default 1.0). Use to dial the contribution up/down "
         "without disabling."},
        {"r.aurora.upsample",
         "Run the per-frame Aurora probe upsample (default 1). Visible via r.aurora.sdf.viz 8. When off, the "
         "upsample image is stale."},
        {"r.aurora.upsample.sigma",
         "Aurora probe upsample bilateral sigma in metres (default 1.0). Smaller = harder depth edges; larger = "
         "smoother blends."},
        {"r.aurora.sdf.viz",
         "Overlay debug image. 0=off, 1=cube, 2=plane, 3=sphere, 4=cylinder, 5=global slice, 6=fullscreen SDF "
         "ray-march, 7=screen-probe irradiance, 8=upsampled probe irradiance, 9=surface cache atlas, 10=meshlet "
         "visibility buffer (default 0)."},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const Renderer::Command& command : Renderer::MakeDistanceFieldCommands()) {
        got.emplace_back(command.name, command.help);
    }
    EXPECT_EQ(got, expected);
}

// Each line runs on one renderer in order, so a bare name reads back what
// the line before it stored. What is no finite number gets the usage reply.
TEST(DistanceFieldCommandsTest, RepliesAndStoredValues) {
    struct Case {
        std::string line;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"r.aurora.probes", "r.aurora.probes = 1"},
        {"r.aurora.probes 0", "r.aurora.probes = 0"},
        {"r.aurora.probes off", "r.aurora.probes = 1"},
        {"r.aurora.probe.temporal 0", "r.aurora.probe.temporal = 0"},
        {"r.aurora.probe.temporal 00", "r.aurora.probe.temporal = 1"},
        {"r.aurora.indirect", "r.aurora.indirect = 0"},
        {"r.aurora.indirect 1", "r.aurora.indirect = 1"},
        {"r.aurora.surfacecache.enabled 0", "r.aurora.surfacecache.enabled = 0"},
        {"r.aurora.upsample 0", "r.aurora.upsample = 0"},
        {"r.aurora.probe.alpha", "r.aurora.probe.alpha = 0.100"},
        {"r.aurora.probe.alpha 2", "r.aurora.probe.alpha = 1.000"},
        {"r.aurora.probe.alpha 0.25xyz", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha", "r.aurora.probe.alpha = 1.000"},
        {"r.aurora.probe.alpha -3", "r.aurora.probe.alpha = 0.000"},
        {"r.aurora.probe.alpha 0.5", "r.aurora.probe.alpha = 0.500"},
        {"r.aurora.probe.alpha abc", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha 1e40", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha nan", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha", "r.aurora.probe.alpha = 0.500"},
        {"r.aurora.indirect.intensity", "r.aurora.indirect.intensity = 1.000"},
        {"r.aurora.indirect.intensity 2", "r.aurora.indirect.intensity = 2.000"},
        {"r.aurora.indirect.intensity -1", "r.aurora.indirect.intensity = 0.000"},
        {"r.aurora.indirect.intensity 3.25 7", "r.aurora.indirect.intensity = 3.250"},
        {"r.aurora.indirect.intensity x", "usage: r.aurora.indirect.intensity <float>"},
        {"r.aurora.indirect.intensity inf", "usage: r.aurora.indirect.intensity <float>"},
        {"r.aurora.indirect.intensity", "r.aurora.indirect.intensity = 3.250"},
        {"r.aurora.upsample.sigma", "r.aurora.upsample.sigma = 1.000 m"},
        {"r.aurora.upsample.sigma 0", "r.aurora.upsample.sigma = 0.001 m"},
        {"r.aurora.upsample.sigma 0.0004", "r.aurora.upsample.sigma = 0.001 m"},
        {"r.aurora.upsample.sigma 2.5", "r.aurora.upsample.sigma = 2.500 m"},
        {"r.aurora.upsample.sigma 2.5m", "usage: r.aurora.upsample.sigma <metres>"},
        {"r.aurora.upsample.sigma abc", "usage: r.aurora.upsample.sigma <metres>"},
        {"r.aurora.upsample.sigma", "r.aurora.upsample.sigma = 2.500 m"},
        {"r.aurora.upsample.sigma -4", "r.aurora.upsample.sigma = 0.001 m"},
    };
    Renderer renderer;
    const std::vector<Renderer::Command> commands = Renderer::MakeDistanceFieldCommands();
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string word;
        for (const char ch : c.line) {
            if (ch == ' ') {
                words.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        words.push_back(word);
        const std::string name = words.front();
        words.erase(words.begin());
        std::string reply = "unknown";
        for (const Renderer::Command& command : commands) {
            if (command.name == name) {
                reply = command.body(renderer, words);
            }
        }
        EXPECT_EQ(reply, c.reply) << c.line;
    }
    const RendererSettings& s = renderer.settings;
    EXPECT_TRUE(s.auroraProbes);
    EXPECT_TRUE(s.auroraProbeTemporal);
    EXPECT_TRUE(s.auroraIndirect);
    EXPECT_FALSE(s.auroraSurfaceCache);
    EXPECT_FALSE(s.auroraUpsample);
    EXPECT_EQ(s.auroraProbeAlpha, 0.5f);  // no refused word reached it
    EXPECT_EQ(s.auroraIndirectIntensity, 3.25f);
    EXPECT_EQ(s.auroraUpsampleSigma, 0.001f);
}

}  // namespace
}  // namespace kavo::rhi
