#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// The three commands in registration order with the help texts `help` lists.
TEST(DistanceFieldCommandsTest, NamesAndHelpTexts) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"r.aurora.global",
         "Run the per-frame Aurora global SDF compute (default 1). When off, the SDF retains its last computed "
         "values."},
        {"r.surfacecache.refresh",
         "Force a re-bake of the Aurora surface cache atlas. Use after changing sun direction / time of day; the "
         "bake is deterministic for fixed inputs."},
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

}  // namespace
}  // namespace kavo::rhi
