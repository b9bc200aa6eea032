// The render suite's removal proofs: the Showcase suite run by the harness
// against copies of its scene with one object taken away fails in every
// capture that shows the object. A whole-picture share lets a small object
// vanish; the region rule must not. Which captures show which object is data
// kept beside this file (removal_proofs.json); a proof renders only those, in
// its part's file order, since every other capture is the suite's own run.
// The raster scenarios are split into three parts; each slower part (virtual
// shadows, ray tracing, the path tracer, the probe volume, the
// distance-field views) runs alone, as the suite runs it. The committed scene
// and baselines are never touched. (That a 20 x 20 change to a baseline
// fails every capture is checked by the suite's own runs.)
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
    {"aurora_gi", {"aurora-indirect", "aurora-defaults", "aurora-viz-probes", "aurora-viz-upsample"}},
    {"aurora", {"aurora-viz-cube", "aurora-viz-global", "aurora-viz-march", "aurora-viz-cards", "aurora-viz-off"},
     "aurora.json"},
};

/// The scenarios `only` of the part's file, in the file's order, with their
/// captures and diffs kept in dir and their baselines taken from the given
/// folder; returns the scenario names.
std::vector<std::string> WriteSuiteConfig(const fs::path& dir, const fs::path& baselines, const SuitePart& part,
                                          const std::set<std::string>& only) {
    Json config = Json::parse(ReadTestFile(SourceDir() / "tests/render" / part.file));
    Json& scenarios = config["scenarios"];
    std::size_t inPart = 0;
    for (auto it = scenarios.begin(); it != scenarios.end();) {
        const std::string name = (*it)["name"].get<std::string>();
        inPart += part.scenarios.count(name);
        it = only.count(name) == 0 ? scenarios.erase(it) : it + 1;
    }
    EXPECT_EQ(inPart, part.scenarios.size()) << "a scenario of " << part.name << " was renamed or removed";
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
    const SuitePart* part;
};

// Test listings name the removed object rather than dump the record's bytes.
void PrintTo(const Removal& removal, std::ostream* out) {
    *out << removal.part->name << " without " << removal.entity;
}

// Each of the four objects, taken away in each raster part.
std::vector<Removal> RasterRemovals() {
    std::vector<Removal> removals;
    for (const char* entity : {"Rock", "Ball", "Crate", "Crate2"}) {
        for (const SuitePart& part : kRasterParts) {
            removals.push_back({entity, &part});
        }
    }
    return removals;
}

// One object per slow part: the Crate, the largest, stands in the middle of
// every one of their views, and its shadow with it.
std::vector<Removal> SlowPartRemovals() {
    std::vector<Removal> removals;
    for (const SuitePart& part : kSlowParts) {
        removals.push_back({"Crate", &part});
    }
    return removals;
}

/// The captures removal_proofs.json lists as showing `entity` (itself or its
/// shadow). Worked out by rendering each proof's whole part without the
/// object: these captures failed, every other one stayed the same picture to
/// the last bit. The surface cards' view, for one, lays out the cards of the
/// meshes the renderer holds, whichever objects use them, so it shows none.
std::set<std::string> CapturesShowing(const std::string& entity) {
    const Json proofs = Json::parse(ReadTestFile(SourceDir() / "tests/app/render_test/removal_proofs.json"));
    std::set<std::string> captures;
    if (proofs.contains(entity)) {
        for (const Json& name : proofs[entity]) {
            captures.insert(name.get<std::string>());
        }
    }
    return captures;
}

class RenderSuiteWithoutAnObject : public ::testing::TestWithParam<Removal> {};

// Every capture of the part listed as showing the object fails against its
// baseline on regions, rendered without the object. Only those are rendered:
// the part's other captures are the suite's own run.
TEST_P(RenderSuiteWithoutAnObject, FailsInEveryCaptureThatShowsIt) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const Removal& removal = GetParam();
    const std::set<std::string> showsIn = CapturesShowing(removal.entity);
    // Every capture the list names is proven by one of the proofs, so none
    // stands in the list unchecked.
    std::vector<Removal> proofs = RasterRemovals();
    const std::vector<Removal> slow = SlowPartRemovals();
    proofs.insert(proofs.end(), slow.begin(), slow.end());
    for (const std::string& name : showsIn) {
        EXPECT_TRUE(std::any_of(proofs.begin(), proofs.end(),
                                [&](const Removal& proof) {
                                    return std::string(proof.entity) == removal.entity &&
                                           proof.part->scenarios.count(name) != 0;
                                }))
            << name << " is said to show " << removal.entity << " but no proof renders it without it";
    }
    std::set<std::string> captures;
    std::set_intersection(removal.part->scenarios.begin(), removal.part->scenarios.end(), showsIn.begin(),
                          showsIn.end(), std::inserter(captures, captures.end()));
    ASSERT_FALSE(captures.empty()) << "removal_proofs.json lists no capture of " << removal.part->name
                                   << " as showing " << removal.entity;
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
        WriteSuiteConfig(dir.Path(), SourceDir() / "tests/render/baselines", *removal.part, captures);
    ASSERT_EQ(names.size(), captures.size());

    const std::map<std::string, Verdict> verdicts = RunSuite(dir.Path(), names, dir / "scene.kavoscene");
    ASSERT_EQ(verdicts.size(), names.size());
    for (const auto& [name, verdict] : verdicts) {
        EXPECT_FALSE(verdict.passed) << removal.entity << " in " << name << ": " << verdict.line;
        EXPECT_NE(verdict.line.find("regions of 16x16 differ"), std::string::npos) << verdict.line;
    }
}

INSTANTIATE_TEST_SUITE_P(Showcase, RenderSuiteWithoutAnObject, ::testing::ValuesIn(RasterRemovals()),
                         [](const ::testing::TestParamInfo<Removal>& removal) {
                             return std::string(removal.param.entity) + "_" + removal.param.part->name;
                         });

INSTANTIATE_TEST_SUITE_P(Parts, RenderSuiteWithoutAnObject, ::testing::ValuesIn(SlowPartRemovals()),
                         [](const ::testing::TestParamInfo<Removal>& removal) {
                             return std::string(removal.param.part->name) + "_" + removal.param.entity;
                         });

}  // namespace
}  // namespace kavo::test
