// The render suite's removal proofs: the Showcase suite run by the harness
// against copies of its scene with one object taken away fails in every
// capture that shows the object, and every other capture stays the same
// picture. A whole-picture share lets a small object vanish; the region rule
// must not. The raster scenarios run in three engine runs, in the file's
// order; each slower part (virtual shadows, ray tracing, the path tracer, the
// probe volume, the distance-field views) runs alone, as the suite runs it.
// The committed scene and baselines are never touched. (That a 20 x 20
// change to a baseline fails every capture is checked by the suite's own
// runs.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Windowed runs on lavapipe under the sanitizers are slow on a loaded machine.
constexpr int kHarnessTimeoutMs = 600000;

fs::path SourceDir() {
    return fs::path(std::getenv("KAVO_SOURCE_DIR"));
}

/// Scenarios of one configuration under tests/render that one engine run
/// takes in the file's order, as the suite's part of that name does.
struct SuitePart {
    const char* name;
    std::set<std::string> scenarios;
    const char* file = "showcase.json";
};

// The raster scenarios at the head of the suite. The region rule is the
// same code for every capture; the ray-traced, probe, virtual-shadow and
// path-traced scenarios after them cost minutes each under the sanitizers,
// so these runs stop before them (none of those carries state back), and
// those parts are proven one by one below. Every scenario states each
// setting it needs, so a run may start at any of them: the thirty are taken
// in three runs of about sixty frames each, each run within a CTest test's
// two minutes.
const SuitePart kRasterParts[] = {
    {"raster_1",
     {"high-sun", "low-sun", "cpu-culling", "gpu-culling", "lite-shader", "sky-off", "look-down", "taa-on", "taa-off",
      "exposure-down"}},
    {"raster_2",
     {"tonemap-agx", "grade-grey", "vignette-strong", "bloom-on", "bloom-off", "upscale-on", "upscale-off",
      "scale-restored", "ssr-off", "fog-off", "fog-density-zero", "godrays-sun-ahead", "lensflare-strong",
      "debug-ground", "metal-override", "composite-defaults"}},
    {"raster_3", {"gpu_particles", "gpu_particles_vfx_multi", "terrain-splat", "terrain-rvt"}},
};

// The parts that cost a minute or more each under the sanitizers: each runs
// alone, as the suite runs it (their scenarios leave settings behind that
// another part's would not expect), so each run stays within a CTest test's
// two minutes.
const SuitePart kSlowParts[] = {
    {"vsm", {"vsm-on", "vsm-debug", "vsm-off"}},
    // Four ray-traced scenarios of 32 frames each in one process came near
    // two minutes under a loaded machine: two runs of two.
    {"raytracing_ao_shadows", {"rt_ao_viz", "rt_shadows"}},
    {"raytracing_reflections_gi", {"rt_reflections", "rt_gi"}},
    {"pathtracer", {"pt_primary"}},
    {"ddgi", {"ddgi"}},
    {"pathtracer_lights", {"pt_lights"}},
    {"pathtracer_materials", {"pt_materials"}},
    {"aurora_gi", {"aurora-indirect", "aurora-viz-probes", "aurora-viz-upsample", "aurora-defaults"}},
    {"aurora", {"aurora-viz-cube", "aurora-viz-global", "aurora-viz-march", "aurora-viz-cards", "aurora-viz-off"},
     "aurora.json"},
};

/// The part's scenarios with their captures and diffs kept in dir and their
/// baselines taken from the given folder; returns the scenario names.
std::vector<std::string> WriteSuiteConfig(const fs::path& dir, const fs::path& baselines, const SuitePart& part) {
    Json config = Json::parse(ReadTestFile(SourceDir() / "tests/render" / part.file));
    Json& scenarios = config["scenarios"];
    for (auto it = scenarios.begin(); it != scenarios.end();) {
        it = part.scenarios.count((*it)["name"].get<std::string>()) == 0 ? scenarios.erase(it) : it + 1;
    }
    EXPECT_EQ(scenarios.size(), part.scenarios.size()) << "a scenario of " << part.name << " was renamed or removed";
    config["outputDir"] = (dir / "output").string();
    config["diffDir"] = (dir / "diffs").string();
    config["baselineDir"] = baselines.string();
    WriteTestFile(dir / "showcase.json", config.dump(2));
    std::vector<std::string> names;
    for (const Json& scenario : config["scenarios"]) {
        names.push_back(scenario["name"].get<std::string>());
    }
    return names;
}

/// One scenario's summary line.
struct Verdict {
    bool passed = false;
    std::string line;
};

/// Runs the suite of dir/showcase.json over the Showcase project (with
/// another scene when given) and returns each scenario's summary line.
std::map<std::string, Verdict> RunSuite(const fs::path& dir, const std::vector<std::string>& names,
                                        const std::string& scene = "") {
    std::vector<std::string> args = {"--render-test=" + (dir / "showcase.json").string(),
                                     "--project=projects/Showcase/Showcase.kavoproj"};
    if (!scene.empty()) {
        args.push_back("--scene=" + scene);
    }
    EngineInstall install;
    const ProcessResult r = install.Run(
        args, {.workingDir = SourceDir(), .timeoutMs = kHarnessTimeoutMs, .extraEnv = {kValidationLayerEnv}});
    const std::string log = install.ReadLog();
    ExpectValidationClean(log);
    // The folders are absolute temporary ones: the user's own paths.
    EXPECT_EQ(log.find("VFS: refused path"), std::string::npos) << log;
    if (!scene.empty()) {
        EXPECT_NE(log.find("[App] Scene '" + scene + "' loaded"), std::string::npos) << log;
    }
    std::map<std::string, Verdict> verdicts;
    for (const std::string& name : names) {
        const std::string head = "[App]   [" + name + "] ";
        const std::size_t at = log.find(head);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no summary line for " << name << "\n" << log;
            continue;
        }
        const std::string line = log.substr(at + head.size(), log.find('\n', at) - at - head.size());
        verdicts[name] = {line.rfind("PASS (", 0) == 0, line};
    }
    const bool anyFailed =
        std::any_of(verdicts.begin(), verdicts.end(), [](const auto& v) { return !v.second.passed; });
    EXPECT_EQ(r.exitCode, anyFailed ? 1 : 0) << log;
    return verdicts;
}

struct Removal {
    const char* entity;
    std::set<std::string> showsIn;  // the part's captures the object (or its shadow) appears in
    const SuitePart* part;
};

// Test listings name the removed object rather than dump the record's bytes.
void PrintTo(const Removal& removal, std::ostream* out) {
    *out << removal.part->name << " without " << removal.entity;
}

class RenderSuiteWithoutAnObject : public ::testing::TestWithParam<Removal> {};

// Every capture that shows the object fails; every other one is the same
// picture to the last bit, so the list of captures that show it is exact.
TEST_P(RenderSuiteWithoutAnObject, FailsInEveryCaptureThatShowsIt) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const Removal& removal = GetParam();
    ASSERT_TRUE(std::all_of(removal.showsIn.begin(), removal.showsIn.end(),
                            [&](const std::string& name) { return removal.part->scenarios.count(name) != 0; }))
        << "a capture said to show " << removal.entity << " is not in " << removal.part->name;
    TempDir dir;
    Json scene = Json::parse(ReadTestFile(SourceDir() / "projects/Showcase/Scenes/showcase.kavoscene"));
    Json& entities = scene["entities"];
    const std::size_t before = entities.size();
    for (auto it = entities.begin(); it != entities.end();) {
        it = (*it)["Name"] == removal.entity ? entities.erase(it) : it + 1;
    }
    ASSERT_EQ(entities.size(), before - 1) << removal.entity;
    WriteTestFile(dir.Path() / "scene.kavoscene", scene.dump(2));
    const std::vector<std::string> names =
        WriteSuiteConfig(dir.Path(), SourceDir() / "tests/render/baselines", *removal.part);

    const std::map<std::string, Verdict> verdicts = RunSuite(dir.Path(), names, dir / "scene.kavoscene");
    ASSERT_EQ(verdicts.size(), names.size());
    for (const auto& [name, verdict] : verdicts) {
        if (removal.showsIn.count(name) != 0) {
            EXPECT_FALSE(verdict.passed) << removal.entity << " in " << name << ": " << verdict.line;
            EXPECT_NE(verdict.line.find("regions of 16x16 differ"), std::string::npos) << verdict.line;
        } else {
            EXPECT_EQ(verdict.line.rfind("PASS (maxDelta=0 ", 0), 0u) << removal.entity << " in " << name << ": "
                                                                        << verdict.line;
        }
    }
}

const std::set<std::string> kEveryCapture = {
    "high-sun",   "low-sun",     "cpu-culling",   "gpu-culling", "lite-shader",   "sky-off",
    "look-down",  "taa-on",      "taa-off",       "exposure-down", "tonemap-agx", "grade-grey",
    "vignette-strong", "bloom-on", "bloom-off",   "upscale-on",  "upscale-off",   "scale-restored",
    "ssr-off",    "fog-off",     "fog-density-zero", "godrays-sun-ahead", "lensflare-strong", "debug-ground",
    "metal-override", "composite-defaults",
    "gpu_particles", "gpu_particles_vfx_multi"};

// Each of the four objects, taken away in each raster run: it shows in
// every capture of that run but the terrain's.
std::vector<Removal> RasterRemovals() {
    std::vector<Removal> removals;
    for (const char* entity : {"Rock", "Ball", "Crate", "Crate2"}) {
        for (const SuitePart& part : kRasterParts) {
            Removal removal{entity, {}, &part};
            std::set_intersection(part.scenarios.begin(), part.scenarios.end(), kEveryCapture.begin(),
                                  kEveryCapture.end(), std::inserter(removal.showsIn, removal.showsIn.end()));
            removals.push_back(removal);
        }
    }
    return removals;
}

INSTANTIATE_TEST_SUITE_P(Showcase, RenderSuiteWithoutAnObject, ::testing::ValuesIn(RasterRemovals()),
                         [](const ::testing::TestParamInfo<Removal>& removal) {
                             return std::string(removal.param.entity) + "_" + removal.param.part->name;
                         });

// The surface cards' view lays out the cards of the meshes the renderer
// holds, whichever objects use them: no object taken from the scene shows
// there, so it must stay the same picture to the last bit.
const std::set<std::string> kShowsNoObject = {"aurora-viz-cards"};

// One object per slow part: the Crate, the largest, stands in the middle of
// every one of their views, and its shadow with it.
std::vector<Removal> SlowPartRemovals() {
    std::vector<Removal> removals;
    for (const SuitePart& part : kSlowParts) {
        Removal removal{"Crate", {}, &part};
        std::set_difference(part.scenarios.begin(), part.scenarios.end(), kShowsNoObject.begin(),
                            kShowsNoObject.end(), std::inserter(removal.showsIn, removal.showsIn.end()));
        removals.push_back(removal);
    }
    return removals;
}

INSTANTIATE_TEST_SUITE_P(Parts, RenderSuiteWithoutAnObject, ::testing::ValuesIn(SlowPartRemovals()),
                         [](const ::testing::TestParamInfo<Removal>& removal) {
                             return std::string(removal.param.part->name) + "_" + removal.param.entity;
                         });

}  // namespace
}  // namespace kavo::test
