// The game in a window under Xvfb with lavapipe and the validation layer: an
// autoplay run pictured from behind unit 0 and compared with its baseline,
// and a copy of the project without its models, drawn with placeholders,
// playing a short match to its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith {
namespace {

using test::CountContaining;
using test::CountOf;
using test::SourceRoot;

using kavo::test::EngineInstall;
using kavo::test::ProcessResult;

constexpr int kWindowedTimeoutMs = 600000;
// Frames advance a steady quarter second: the picture at frame N is the
// same on any machine.
constexpr const char* kSteadyFrames = "--frame-dt=0.25";

// Every model name the shipped arena asks for, from the model folder's files.
std::vector<std::string> ShippedModelNames() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(SourceRoot()) / "projects/OrlithHold/Models")) {
        names.insert(entry.path().stem().string());
    }
    return {names.begin(), names.end()};
}

ProcessResult RunWindowed(const EngineInstall& install, const std::filesystem::path& workingDir,
                          const std::vector<std::string>& args) {
    // The baselines show the desktop settings (not the software device's
    // tier) with the raster sun shadows and ambient light.
    std::vector<std::string> all = {"--project=projects/OrlithHold/OrlithHold.kavoproj", "--autoplay", kSteadyFrames,
                                    "--mobile-tier=off", "--exec=r.rt.ao 0;r.rt.shadows 0;r.rt.reflections 0"};
    all.insert(all.end(), args.begin(), args.end());
    return install.Run(all, {.workingDir = workingDir,
                             .timeoutMs = kWindowedTimeoutMs,
                             .extraEnv = {kavo::test::kValidationLayerEnv}});
}

void ExpectCleanRun(const ProcessResult& r, const std::string& log) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    kavo::test::ExpectValidationClean(log);
    EXPECT_EQ(log.find("Vulkan error"), std::string::npos);
    EXPECT_NE(log.find("[App] Orlith Hold: arena 'Sunken Hold', 8 units, "), std::string::npos) << log;
    EXPECT_NE(log.find(", offline, autoplay\n"), std::string::npos);
    EXPECT_NE(log.find("Loaded audio clip 'projects/OrlithHold/Audio/music_theme.wav' (handle="), std::string::npos);
    EXPECT_EQ(log.find("Orlith Hold: sound '"), std::string::npos);
}

TEST(OrlithHoldWindow, TheArenaSeenFromBehindUnitZeroMatchesItsBaseline) {
    ASSERT_TRUE(kavo::test::XvfbDisplay::Ensure());
    EngineInstall install;
    const std::filesystem::path shot = install.Dir() / "arena.png";
    // 18 s into a match of hard bots both teams hold orliths.
    const ProcessResult r = RunWindowed(install, SourceRoot(),
                                        {"--difficulty=hard", "--frames=72", "--screenshot=" + shot.string()});
    const std::string log = install.ReadLog();
    ExpectCleanRun(r, log);
    // Each model is imported once, however many pieces use it.
    for (const std::string& name : ShippedModelNames()) {
        EXPECT_EQ(CountOf(log, "MeshAsset: imported 'projects/OrlithHold/Models/" + name + ".gltf' -> mesh "), 1u)
            << name;
    }
    EXPECT_EQ(log.find("not found"), std::string::npos);

    const std::filesystem::path baseline = std::filesystem::path(SourceRoot()) / "tests/projects/OrlithHold/baselines/arena_autoplay.png";
    const kavo::test::ImageDifference diff = kavo::test::CompareWithBaseline(shot, baseline, 24);
    ASSERT_TRUE(diff.sameSize) << "no capture or no baseline";
    EXPECT_TRUE(diff.Matches()) << diff.Describe();

    // Unit 0 stands below the middle of the picture: tinted, it no longer matches.
    kavo::test::RgbaImage tinted = kavo::test::LoadPng(shot);
    for (int y = tinted.height / 2; y < tinted.height * 3 / 4; ++y) {
        for (int x = tinted.width * 9 / 20; x < tinted.width * 11 / 20; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * tinted.width + x) * 4;
            tinted.pixels[i] = 255;
        }
    }
    EXPECT_FALSE(kavo::test::CompareImages(tinted, kavo::test::LoadPng(baseline), 24).Matches());
}

TEST(OrlithHoldWindow, WithoutModelsTheArenaIsDrawnWithPlaceholdersAndTheMatchEndsTheRun) {
    ASSERT_TRUE(kavo::test::XvfbDisplay::Ensure());
    // The project without its Models folder.
    kavo::test::TempDir copy;
    const std::filesystem::path project = copy.Path() / "projects/OrlithHold";
    std::filesystem::create_directories(project);
    std::filesystem::copy_file(std::filesystem::path(SourceRoot()) / "projects/OrlithHold/OrlithHold.kavoproj",
                               project / "OrlithHold.kavoproj");
    std::filesystem::copy(std::filesystem::path(SourceRoot()) / "projects/OrlithHold/Data", project / "Data",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(std::filesystem::path(SourceRoot()) / "projects/OrlithHold/Audio", project / "Audio",
                          std::filesystem::copy_options::recursive);

    EngineInstall install;
    const ProcessResult r = RunWindowed(install, copy.Path(), {"--matchtime=2"});
    const std::string log = install.ReadLog();
    ExpectCleanRun(r, log);
    // The run ended on its own, at the match's result.
    EXPECT_NE(log.find("[App] Orlith Hold: match started (2s)\n"), std::string::npos);
    EXPECT_NE(log.find(" after 2s (spires "), std::string::npos) << log;
    EXPECT_EQ(log.find("--frames limit reached"), std::string::npos);
    EXPECT_EQ(log.find("MeshAsset: imported"), std::string::npos);
    for (const std::string& name : ShippedModelNames()) {
        EXPECT_EQ(CountOf(log, "Orlith Hold: model '" + name + "' not found, drawing a placeholder\n"), 1u) << name;
    }
    EXPECT_EQ(CountOf(log, "not found, drawing a placeholder"), ShippedModelNames().size());
}

}  // namespace
}  // namespace orlith
