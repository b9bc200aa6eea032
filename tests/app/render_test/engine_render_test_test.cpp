// The render regression harness (--render-test) with the real renderer under
// Xvfb: the showcase suite and the lighting project against their stored
// baselines, a baseline with a painted block, commands that carry over to the
// next scenario, unsafe names, bad configurations, scenarios without a frame
// or a renderer and the refused headless mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <nlohmann/json.hpp>

#include "engine/tools/render_test/render_test_compare.h"
#include "engine/tools/render_test/render_test_config.h"
#include "tests/common/bloom_glow_check.h"
#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Windowed runs on lavapipe under the sanitizers are slow on a loaded machine.
constexpr int kHarnessTimeoutMs = 600000;

const char* const kSuiteScenarios[] = {"high-sun",    "cpu-culling", "gpu-culling",     "low-sun",   "lite-shader",
                                       "sky-off",     "look-down",   "taa-on",          "taa-off",   "exposure-down",
                                       "tonemap-agx", "grade-grey",  "vignette-strong", "bloom-on",  "bloom-off",
                                       "upscale-on",  "upscale-off", "scale-restored", "ssr-floor",
                                       "ssr-floor-off", "ssr-off",   "fog-off",         "fog-density-zero",
                                       "godrays-sun-ahead", "lensflare-strong", "debug-ground", "metal-override",
                                       "composite-defaults",
                                       "spotlight-on", "spotlight-off", "spotlight-again",
                                       "gpu_particles", "gpu_particles_vfx_multi",
                                       "terrain-splat", "terrain-rvt",
                                       "aurora-indirect", "aurora-defaults", "aurora-viz-probes", "aurora-viz-upsample",
                                       "aurora-viz-cube", "aurora-viz-global", "aurora-viz-march", "aurora-viz-cards",
                                       "aurora-viz-off", "rt_ao_viz", "rt_shadows", "rt_reflections", "rt_gi", "rt_gi-off", "vsm-on", "vsm-debug",
                                       "vsm-off", "pt_primary", "ddgi", "ddgi-off", "pt_lights", "pt_materials"};

/// One part of the suite, run by its own engine process and CTest test so
/// that none grows long as scenarios are added. Each part's scenarios run in
/// the suite file's order. A scenario's commands stay in force for the ones
/// after it, so every scenario states each setting any scenario of its file
/// changes: the whole file passes in one process, in any order. To show that without rendering
/// the file twice, a part's process first renders the scenario before its
/// own in the file (the previous part's last), so every neighbouring pair of
/// the file runs back to back somewhere, and a file's first part starts
/// from a freshly made renderer.
struct SuiteConfiguration {
    const char* name;
    std::vector<std::string> scenarios;
    /// The project the engine opens; empty for none (an empty world).
    const char* project = "projects/Showcase/Showcase.kavoproj";
    /// The configuration under tests/render/ that holds the scenarios.
    const char* file = "showcase.json";
};

const SuiteConfiguration kSuiteConfigurations[] = {
    {"sun", {"high-sun", "low-sun"}},
    {"culling", {"cpu-culling", "gpu-culling", "lite-shader"}},
    {"sky", {"sky-off", "look-down"}},
    {"antialiasing", {"taa-on", "taa-off"}},
    {"look", {"exposure-down", "tonemap-agx", "grade-grey", "vignette-strong"}},
    {"bloom", {"bloom-on", "bloom-off"}},
    {"upscale", {"upscale-on", "upscale-off", "scale-restored"}},
    // The screen-space reflection of the objects in the floor, from a camera
    // 20 cm above it at a quarter of the render size, and the same view
    // without it.
    {"ssr", {"ssr-floor", "ssr-floor-off"}},
    {"composite", {"ssr-off", "fog-off", "fog-density-zero", "godrays-sun-ahead", "lensflare-strong", "debug-ground",
                   "metal-override", "composite-defaults"}},
    {"particles", {"gpu_particles", "gpu_particles_vfx_multi"}},
    {"terrain", {"terrain-splat", "terrain-rvt"}},
    // The screen probes' indirect light, first after a part without probes
    // and again (kRepeatedScenarios) after the probes converged on the
    // defaults; the probe views in a part of their own, so neither part's
    // process grows past a CTest test's minute and a half.
    {"aurora_gi", {"aurora-indirect", "aurora-defaults"}},
    {"aurora_gi_views", {"aurora-viz-probes", "aurora-viz-upsample"}},
    // The ray-traced effects at a quarter of the render size; each scenario
    // states every toggle it depends on, so they run in either order. Two
    // parts: the four, 32 frames each, in one process came near a CTest
    // test's two minutes under a loaded machine.
    {"raytracing_ao_shadows", {"rt_ao_viz", "rt_shadows"}},
    {"raytracing_reflections_gi", {"rt_reflections", "rt_gi", "rt_gi-off"}},
    {"vsm", {"vsm-on", "vsm-debug", "vsm-off"}},
    // Path-traced primary visibility: 16 samples per pixel at 320x180.
    {"pathtracer", {"pt_primary"}},
    // The probe volume in place of the per-pixel GI trace, warmed up over 32
    // frames, and the same view without it.
    {"ddgi", {"ddgi", "ddgi-off"}},
    // The path tracer's point and area lights and its denoiser, low sun.
    {"pathtracer_lights", {"pt_lights"}},
    // The special lobes (clear coat, thin film) and fog over the same view.
    {"pathtracer_materials", {"pt_materials"}},
    // Its test scene stays in the world after it is switched off: no project,
    // so the world starts empty, and a configuration of its own, which the
    // Showcase scene's tests leave alone.
    {"spotlight", {"spotlight-on", "spotlight-off", "spotlight-again"}, "", "spotlight.json"},
    // The distance-field debug views over the Showcase scene, the last one
    // putting the picture back. A file of their own: a run of the whole of
    // showcase.json reaches them with the terrain test and the look commands
    // of the scenarios before still in force.
    {"aurora",
     {"aurora-viz-cube", "aurora-viz-global", "aurora-viz-march", "aurora-viz-cards", "aurora-viz-off"},
     "projects/Showcase/Showcase.kavoproj",
     "aurora.json"},
};

// Lines a part's log holds exactly once.
const std::pair<const char*, const char*> kLinesOnce[] = {
    {"spotlight", "[Rendering] r.spotlight.test - spawned ground + cube caster"},
    {"spotlight", "[App] render-test [spotlight-on]: r.spotlight.test 1 -> r.spotlight.test = 1"},
    {"spotlight", "[App] render-test [spotlight-off]: r.spotlight.test 0 -> r.spotlight.test = 0"},
    {"spotlight", "[App] render-test [spotlight-again]: r.spotlight.test 1 -> r.spotlight.test = 1"},
};

// Scenarios whose capture must be grey in every pixel: with no saturation
// left every channel carries the same value, and the dither adds the same
// noise to all three.
// The ray-traced AO view shows one grey quantity in every pixel.
const char* const kGreyScenarios[] = {"grade-grey", "rt_ao_viz"};

// Pairs of captures that differ only in bloom (FXAA and TAA off in both):
// the first is nowhere darker than the second, and brighter in a glow around
// the second's bright areas only (tests/common/bloom_glow_check.h).
const std::pair<const char*, const char*> kBloomPairs[] = {{"bloom-on", "bloom-off"}};

// Pairs of captures that must be identical: fog of density 0 without god
// rays changes no pixel; the spot light switched off and on again shows the
// picture it showed the first time.
const std::pair<const char*, const char*> kIdenticalPairs[] = {{"fog-density-zero", "fog-off"},
                                                               {"spotlight-again", "spotlight-on"}};

// Scenarios a part renders once more after its own, judged by their stored
// baseline and bit for bit by their first capture: what ran in between
// (TAA switched off, with its history and jitter left behind; screen probes
// converged on another scenario, where the first capture came after a part
// without them) must not show.
const std::pair<const char*, const char*> kRepeatedScenarios[] = {{"antialiasing", "taa-on"},
                                                                  {"aurora_gi", "aurora-indirect"}};

/// The capture (and summary name) of a scenario's second run.
std::string RepeatedName(const std::string& scenario) {
    return scenario + "-repeated";
}

/// A rectangle of a capture, pixels, x0 y0 inclusive and x1 y1 exclusive.
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

/// A shadow a capture must show: the mean grey of `shadow` lies at least
/// kShadowContrast below that of `ground`, open lit ground beside it.
struct ShadowCheck {
    const char* scenario;
    const char* caster;
    PixelRect shadow;
    PixelRect ground;
};

// The rock lies low on the ground and throws its shadow right beside it: a
// depth bias longer than its height along the sun ray lets the ground see
// the sun through it. The virtual shadow map must show it where the
// cascades do. Lit ground is about 228, the rock's shadow about 160.
constexpr double kShadowContrast = 30.0;
const ShadowCheck kShadowChecks[] = {
    {"vsm-on", "Rock", {690, 455, 715, 472}, {820, 460, 900, 520}},
    {"vsm-off", "Rock", {690, 455, 715, 472}, {820, 460, 900, 520}},
    // The path tracer lights the default ground like the raster picture
    // (about 220) and every object shades it (about 150 to 180); without the
    // ground in the traced scene the floor was the dark lower sky (about 30).
    {"pt_primary", "TreeLeaves", {320, 295, 390, 315}, {820, 460, 900, 520}},
    {"pt_primary", "Crate2", {425, 348, 448, 362}, {820, 460, 900, 520}},
    {"pt_primary", "Crate", {530, 385, 580, 415}, {820, 460, 900, 520}},
    {"pt_primary", "Ball", {715, 362, 765, 376}, {820, 460, 900, 520}},
    {"pt_primary", "Rock", {672, 432, 695, 452}, {820, 460, 900, 520}},
    // In the AO view the "ground" is an open top, which sees the whole sky
    // (255), and the "shadow" the contact at the object's foot (grey =
    // visibility: about 140 at the crate's foot, 40 to 80 under the ball):
    // rays that hit the surface they leave grey the tops (about 205).
    {"rt_ao_viz", "Crate", {600, 420, 680, 432}, {600, 318, 680, 336}},
    {"rt_ao_viz", "Ball", {765, 374, 825, 388}, {775, 308, 825, 330}},
};

// Lit surfaces that must stay one even grey: a depth bias too small for the
// map's texels leaves speckles of a surface in its own shadow (acne), 10
// grey levels below the rest on the Crate's top. Clean, no pixel lies more
// than one level below the mean.
constexpr double kAcneDepth = 5.0;
const std::pair<const char*, PixelRect> kCleanSurfaces[] = {
    {"vsm-on", {600, 320, 680, 338}},   // the Crate's top
    {"vsm-on", {820, 460, 900, 520}},   // open ground
    {"vsm-off", {600, 320, 680, 338}},
    {"vsm-off", {820, 460, 900, 520}},
};

/// Mean and darkest of (r + g + b) / 3 over a rectangle of an RGBA picture.
struct GreyStats {
    double mean = 0.0;
    double darkest = 255.0;
};
GreyStats MeasureGrey(const stbi_uc* pixels, int width, const PixelRect& rect) {
    GreyStats stats;
    double sum = 0.0;
    for (int y = rect.y0; y < rect.y1; ++y) {
        for (int x = rect.x0; x < rect.x1; ++x) {
            const stbi_uc* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
            const double grey = (p[0] + p[1] + p[2]) / 3.0;
            sum += grey;
            stats.darkest = std::min(stats.darkest, grey);
        }
    }
    stats.mean = sum / ((rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    return stats;
}

// Pairs of captures that differ only in TAA (FXAA off in both), each with
// the window of its tree's crown against the sky: the converged history
// smooths the crown's jagged outline, so it has clearly fewer one-pixel
// steps of more than kJaggedStep grey levels than the picture without TAA
// (about 190 against 340; a history that is not converged, or one sharpened
// over and over, keeps 300 to 900).
constexpr int kJaggedStep = 96;
struct AntiAliasedPair {
    const char* smoothed;
    const char* aliased;
    PixelRect window;
};
const AntiAliasedPair kAntiAliasedPairs[] = {{"taa-on", "taa-off", {295, 215, 495, 345}}};

/// One-pixel steps (to the right and down) inside `rect` whose grey,
/// (r + g + b) / 3, changes by more than kJaggedStep.
int CountJaggedSteps(const stbi_uc* pixels, int width, const PixelRect& rect) {
    const auto grey = [&](int x, int y) {
        const stbi_uc* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    int steps = 0;
    for (int y = rect.y0; y < rect.y1; ++y) {
        for (int x = rect.x0; x < rect.x1; ++x) {
            steps += std::abs(grey(x + 1, y) - grey(x, y)) > kJaggedStep ? 1 : 0;
            steps += std::abs(grey(x, y + 1) - grey(x, y)) > kJaggedStep ? 1 : 0;
        }
    }
    return steps;
}

// Pairs of captures of the same render size, the first through the temporal
// upscaler, the second the composite's stretch of the TAA image: the
// upscaler's converged history may not come out softer than the stretch
// (mean one-pixel step of the grey, 0.426 against 0.427). A history that
// blurs, or a reconstruction sampled off its texels, loses more than the
// 5% allowed; so did the stretch of a TAA image sharpened over and over
// (0.408 against 0.464).
const std::pair<const char*, const char*> kNoSofterPairs[] = {{"upscale-on", "upscale-off"}};

/// Mean of the grey's one-pixel steps to the right and down over a whole
/// 1280 x 720 capture.
double MeanGreyStep(const stbi_uc* pixels) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    const auto grey = [&](int x, int y) {
        const stbi_uc* p = pixels + (static_cast<std::size_t>(y) * kWidth + x) * 4;
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    double sum = 0.0;
    for (int y = 0; y + 1 < kHeight; ++y) {
        for (int x = 0; x + 1 < kWidth; ++x) {
            sum += std::abs(grey(x + 1, y) - grey(x, y)) + std::abs(grey(x, y + 1) - grey(x, y));
        }
    }
    return sum / (2.0 * (kWidth - 1) * (kHeight - 1));
}

/// A capture of the part's run, RGBA, freed with stbi_image_free; null when
/// it cannot be read or is smaller than 1280 x 720.
stbi_uc* LoadCapture(const fs::path& output, const std::string& scenario) {
    int w = 0;
    int h = 0;
    int n = 0;
    stbi_uc* pixels = stbi_load((output / (scenario + ".png")).c_str(), &w, &h, &n, 4);
    if (pixels != nullptr && (w != 1280 || h != 720)) {
        stbi_image_free(pixels);
        return nullptr;
    }
    return pixels;
}

// The project the suite's showcase scenarios open.
const char* const kShowcaseProject = "projects/Showcase/Showcase.kavoproj";

fs::path SourceDir() {
    return fs::path(std::getenv("KAVO_SOURCE_DIR"));
}

ProcessResult RunHarness(const EngineInstall& install, const std::string& config,
                         const std::vector<std::string>& extraEnv = {}, const std::string& project = kShowcaseProject) {
    std::vector<std::string> args = {"--render-test=" + config};
    if (!project.empty()) {
        args.push_back("--project=" + project);
    }
    std::vector<std::string> env = {kValidationLayerEnv};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return install.Run(args, {.workingDir = SourceDir(), .timeoutMs = kHarnessTimeoutMs, .extraEnv = env});
}

// The build tree's counterpart of tests/render: a test run writes its
// captures and diffs there, never into the checkout.
fs::path BuildRenderDir() {
    return fs::path(std::getenv("KAVO_BIN_DIR")).parent_path() / "tests/render";
}

/// A configuration under tests/render/ with its folders made absolute:
/// captures in `dir`/`output`, diffs in `dir`/diffs, baselines read from
/// `baselines`.
nlohmann::json LoadRenderConfig(const std::string& file, const fs::path& dir, const fs::path& baselines,
                                const std::string& output = "out") {
    nlohmann::json config = nlohmann::json::parse(ReadTestFile(SourceDir() / "tests/render" / file));
    config["outputDir"] = (dir / output).string();
    config["diffDir"] = (dir / "diffs").string();
    config["baselineDir"] = baselines.string();
    return config;
}

/// The scenarios of `config` named in `names`, in the order of `names`.
nlohmann::json ScenariosNamed(const nlohmann::json& config, const std::vector<std::string>& names) {
    nlohmann::json scenarios = nlohmann::json::array();
    for (const std::string& name : names) {
        for (const nlohmann::json& scenario : config["scenarios"]) {
            if (scenario["name"].get<std::string>() == name) {
                scenarios.push_back(scenario);
            }
        }
    }
    return scenarios;
}

/// Writes `config` as `dir`/rt.json, the file a test hands the harness.
fs::path WriteRunConfig(const fs::path& dir, const nlohmann::json& config) {
    const fs::path path = dir / "rt.json";
    WriteTestFile(path, config.dump(2));
    return path;
}

/// Takes out of a scenario the commands `drop` picks; returns how many.
std::size_t DropCommands(nlohmann::json& scenario, const std::function<bool(const std::string&)>& drop) {
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json& line : scenario["commands"]) {
        if (!drop(line.get<std::string>())) {
            kept.push_back(line);
        }
    }
    const std::size_t dropped = scenario["commands"].size() - kept.size();
    scenario["commands"] = kept;
    return dropped;
}

/// Turns every command `from` of a scenario into `to`; returns how many.
std::size_t ReplaceCommand(nlohmann::json& scenario, const std::string& from, const std::string& to) {
    std::size_t replaced = 0;
    for (nlohmann::json& line : scenario["commands"]) {
        if (line == from) {
            line = to;
            ++replaced;
        }
    }
    return replaced;
}

/// A run in which every scenario, `names`, failed against its baseline.
void ExpectEveryScenarioFailed(const ProcessResult& r, const std::string& log, const std::vector<std::string>& names) {
    EXPECT_NE(r.exitCode, 0);
    const std::string count = std::to_string(names.size());
    EXPECT_NE(log.find("[App] render-test summary (" + count + " scenarios, " + count + " failures):"),
              std::string::npos)
        << log;
    for (const std::string& name : names) {
        EXPECT_NE(log.find("[App]   [" + name + "] FAIL"), std::string::npos) << name << "\n" << log;
    }
    ExpectValidationClean(log);
}

/// Runs the harness on `config`, whose scenarios are `names`, and expects
/// every one of them to fail.
void ExpectRunFails(const fs::path& config, const std::vector<std::string>& names,
                    const std::string& project = kShowcaseProject) {
    EngineInstall install;
    const ProcessResult r = RunHarness(install, config.string(), {}, project);
    ExpectEveryScenarioFailed(r, install.ReadLog(), names);
}

/// Each named scenario's picture judged against another's stored baseline
/// (each group in a ring), by the run's own rule with the file's limits as
/// loaded: every one fails. Every capture passes against its own stored
/// baseline in the suite's runs, so the stored pictures stand for the
/// captures; that a run reports such failures is shown by the tests that
/// render a changed scenario.
void ExpectEachFailsAgainstAnothersBaseline(const std::string& file, const fs::path& stored,
                                            const std::vector<std::vector<std::string>>& groups) {
    TempDir dir;
    nlohmann::json json = LoadRenderConfig(file, dir.Path(), stored);
    std::vector<std::string> names;
    for (const std::vector<std::string>& group : groups) {
        names.insert(names.end(), group.begin(), group.end());
    }
    json["scenarios"] = ScenariosNamed(json, names);
    ASSERT_EQ(json["scenarios"].size(), names.size());
    tools::RenderTestConfig config;
    std::string error;
    ASSERT_TRUE(tools::LoadRenderTestConfig(WriteRunConfig(dir.Path(), json).string(), config, error)) << error;
    const auto scenarioNamed = [&](const std::string& name) {
        return *std::find_if(config.scenarios.begin(), config.scenarios.end(),
                             [&](const tools::RenderTestScenario& scenario) { return scenario.name == name; });
    };
    for (const std::vector<std::string>& group : groups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            const std::string& other = group[(i + 1) % group.size()];
            const RgbaImage capture = LoadPng(stored / (group[i] + ".png"));
            const RgbaImage baseline = LoadPng(stored / (other + ".png"));
            ASSERT_FALSE(capture.pixels.empty()) << group[i];
            ASSERT_EQ(capture.width, baseline.width) << group[i] << " and " << other;
            ASSERT_EQ(capture.height, baseline.height) << group[i] << " and " << other;
            const tools::RenderTestResult result =
                tools::JudgeCapture(scenarioNamed(group[i]), config, capture.pixels, baseline.pixels,
                                    static_cast<std::uint32_t>(capture.width),
                                    static_cast<std::uint32_t>(capture.height), "");
            EXPECT_FALSE(result.passed) << group[i] << " passed against the baseline of " << other;
        }
    }
}

/// The scenario a part's process renders before its own: the one before the
/// part's first in its file (empty for a file's first part).
std::string LeadScenario(const SuiteConfiguration& part) {
    const SuiteConfiguration* previous = nullptr;
    for (const SuiteConfiguration& other : kSuiteConfigurations) {
        if (std::string(other.name) == part.name) {
            break;
        }
        if (std::string(other.file) == part.file && !other.scenarios.empty()) {
            previous = &other;
        }
    }
    return previous != nullptr ? previous->scenarios.back() : std::string();
}

/// Every scenario a part's process renders, in order, by the name its summary
/// line and capture carry: the lead, the part's own, then the repeats.
std::vector<std::string> PartRunOrder(const SuiteConfiguration& part) {
    std::vector<std::string> names;
    const std::string lead = LeadScenario(part);
    if (!lead.empty()) {
        names.push_back(lead);
    }
    names.insert(names.end(), part.scenarios.begin(), part.scenarios.end());
    for (const auto& [partName, scenario] : kRepeatedScenarios) {
        if (std::string(partName) == part.name) {
            names.push_back(RepeatedName(scenario));
        }
    }
    return names;
}

// One part of the suite's configuration as stored, with its output and diff
// folders in the build tree and its baselines read from the checkout: the
// lead scenario, the part's own in the file's order, and the repeats, each
// judged by the baseline of the scenario it runs again.
fs::path WriteBuildTreeSuiteConfig(const SuiteConfiguration& part) {
    const fs::path dir = BuildRenderDir() / part.name;
    const fs::path baselines = SourceDir() / "tests/render/baselines";
    nlohmann::json config = LoadRenderConfig(part.file, dir, baselines, "output");
    const auto find = [&config](const std::string& name) {
        for (const nlohmann::json& scenario : config["scenarios"]) {
            if (scenario["name"].get<std::string>() == name) {
                return scenario;
            }
        }
        ADD_FAILURE() << "no scenario " << name;
        return nlohmann::json::object();
    };
    nlohmann::json scenarios = nlohmann::json::array();
    const std::string lead = LeadScenario(part);
    if (!lead.empty()) {
        scenarios.push_back(find(lead));
    }
    for (const nlohmann::json& scenario : config["scenarios"]) {
        const std::string name = scenario["name"].get<std::string>();
        if (std::find(part.scenarios.begin(), part.scenarios.end(), name) != part.scenarios.end()) {
            scenarios.push_back(scenario);
        }
    }
    for (const auto& [partName, name] : kRepeatedScenarios) {
        if (std::string(partName) == part.name) {
            nlohmann::json again = find(name);
            again["name"] = RepeatedName(name);
            again["screenshotName"] = RepeatedName(name) + ".png";
            again["baselinePath"] = (baselines / (std::string(name) + ".png")).string();
            scenarios.push_back(again);
        }
    }
    config["scenarios"] = scenarios;
    const fs::path path = dir / "showcase.json";
    fs::create_directories(dir);
    WriteTestFile(path, config.dump(2));
    return path;
}

// Every scenario of the suite's files belongs to exactly one part, in each
// file's order, so none is left out of CI.
TEST(RenderTestHarness, SuitePartsCoverEveryScenarioOnce) {
    std::vector<std::string> files;
    for (const SuiteConfiguration& part : kSuiteConfigurations) {
        if (std::find(files.begin(), files.end(), part.file) == files.end()) {
            files.push_back(part.file);
        }
    }
    std::vector<std::string> all;
    for (const std::string& file : files) {
        const nlohmann::json config = nlohmann::json::parse(ReadTestFile(SourceDir() / "tests/render" / file));
        std::vector<std::string> inFile;
        for (const nlohmann::json& scenario : config["scenarios"]) {
            inFile.push_back(scenario["name"].get<std::string>());
        }
        std::vector<std::string> inParts;
        for (const SuiteConfiguration& part : kSuiteConfigurations) {
            if (part.file == file) {
                inParts.insert(inParts.end(), part.scenarios.begin(), part.scenarios.end());
            }
        }
        EXPECT_EQ(inParts, inFile) << file;
        all.insert(all.end(), inFile.begin(), inFile.end());
    }
    std::vector<std::string> listed(std::begin(kSuiteScenarios), std::end(kSuiteScenarios));
    std::sort(listed.begin(), listed.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(listed, all);
}

// Commands that are no setting of their own, each with the setting that
// undoes what it does; every scenario states that setting anyway, and one
// that runs the command states the setting before it. A colour edits the
// light that r.pt.light or r.pt.arealight made (a new light takes the
// default colour, "off" removes it); the two-jet system holds the particle
// pool until the next r.particles.gpu.
const std::pair<const char*, const char*> kCommandsUndoneBySetting[] = {
    {"r.pt.light.color", "r.pt.light"},
    {"r.pt.arealight.color", "r.pt.arealight"},
    {"r.particles.gpu.vfx.multi", "r.particles.gpu"},
};

// Console state carries over from one scenario to the next, so a scenario
// whose picture is to be the same in any order states every setting any
// scenario of its file changes, at the value it was captured with (the
// default for one it never changed). One thing a setting cannot restore:
// the spot light's test scene, spawned by the first frame with
// r.spotlight.test on, stays in the world, which spotlight.json keeps by
// switching it on in its first scenario.
TEST(RenderTestHarness, SuiteScenariosStateEverySettingOfTheirFile) {
    std::vector<std::string> files = {"lighting.json"};
    for (const SuiteConfiguration& part : kSuiteConfigurations) {
        if (std::find(files.begin(), files.end(), part.file) == files.end()) {
            files.push_back(part.file);
        }
    }
    const auto undoneBy = [](const std::string& command) -> std::string {
        for (const auto& [name, setting] : kCommandsUndoneBySetting) {
            if (command == name) {
                return setting;
            }
        }
        return {};
    };
    const auto nameOf = [](const nlohmann::json& line) {
        const std::string text = line.get<std::string>();
        return text.substr(0, text.find(' '));
    };
    for (const std::string& file : files) {
        const nlohmann::json config = nlohmann::json::parse(ReadTestFile(SourceDir() / "tests/render" / file));
        std::vector<std::string> settings;
        for (const nlohmann::json& scenario : config["scenarios"]) {
            for (const nlohmann::json& line : scenario["commands"]) {
                const std::string name = nameOf(line);
                if (undoneBy(name).empty() && std::find(settings.begin(), settings.end(), name) == settings.end()) {
                    settings.push_back(name);
                }
            }
        }
        for (const nlohmann::json& scenario : config["scenarios"]) {
            std::vector<std::string> stated;
            for (const nlohmann::json& line : scenario["commands"]) {
                const std::string name = nameOf(line);
                const std::string setting = undoneBy(name);
                EXPECT_TRUE(setting.empty() || std::find(stated.begin(), stated.end(), setting) != stated.end())
                    << file << " " << scenario["name"] << ": " << name << " before " << setting;
                stated.push_back(name);
            }
            std::string missing;
            for (const std::string& setting : settings) {
                if (std::find(stated.begin(), stated.end(), setting) == stated.end()) {
                    missing += " " + setting;
                }
            }
            EXPECT_EQ(missing, "") << file << " " << scenario["name"] << " does not state these settings";
        }
    }
}

// A 20 x 20 patch, every channel inverted, painted into a copy of a
// baseline: 0.04% of a 1280 x 720 picture, far inside the suite's
// whole-picture limit of 0.5%, so only the region rule catches it. Off the
// region grid, it straddles four regions; every channel moves by at least
// 128, far past the pixel threshold whatever the capture's rounding.
constexpr PixelRect kPatch = {633, 371, 653, 391};

// The judgement a capture fails with against its patched baseline: exactly
// the four regions the patch touches, so the rest of the picture matches.
constexpr const char* kPatchVerdict = "4 of 3600 regions of 16x16 differ (limit 0, ";

/// Judges each capture of a part's run (its configuration at `configPath`)
/// once more, by the run's own rule and limits, against its baseline with
/// kPatch painted on: every one must fail on exactly the patch. The captures
/// are those the run has just judged against the baselines as stored, so the
/// one render serves both verdicts.
void ExpectEveryCaptureFailsOnAPatchedBaseline(const fs::path& configPath) {
    tools::RenderTestConfig config;
    std::string error;
    ASSERT_TRUE(tools::LoadRenderTestConfig(configPath.string(), config, error)) << error;
    for (const tools::RenderTestScenario& scenario : config.scenarios) {
        const RgbaImage capture = LoadPng(fs::path(config.outputDir) / scenario.screenshotName);
        // The baseline the run judged this capture by.
        RgbaImage patched = LoadPng(!scenario.baselinePath.empty()
                                        ? fs::path(scenario.baselinePath)
                                        : fs::path(config.baselineDir) / scenario.screenshotName);
        ASSERT_EQ(capture.width, 1280) << scenario.name;
        ASSERT_EQ(capture.height, 720) << scenario.name;
        ASSERT_EQ(patched.width, 1280) << scenario.name;
        ASSERT_EQ(patched.height, 720) << scenario.name;
        for (int y = kPatch.y0; y < kPatch.y1; ++y) {
            for (int x = kPatch.x0; x < kPatch.x1; ++x) {
                std::uint8_t* p = &patched.pixels[(static_cast<std::size_t>(y) * patched.width + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    p[c] = p[c] < 128 ? 255 : 0;
                }
            }
        }
        const tools::RenderTestResult result =
            tools::JudgeCapture(scenario, config, capture.pixels, patched.pixels, 1280, 720, "");
        EXPECT_FALSE(result.passed) << scenario.name << " passed against its patched baseline";
        EXPECT_EQ(result.message.rfind(kPatchVerdict, 0), 0u) << scenario.name << ": " << result.message;
    }
}

class ShowcaseSuite : public ::testing::TestWithParam<SuiteConfiguration> {};

// The suite CI runs, part by part. With KAVO_UPDATE_BASELINES=1 the captures
// become the baselines (the harness itself never writes there). Each part's
// captures are then judged against patched copies of their baselines too,
// which proves the comparison catches a 20 x 20 change in every one of them.
TEST_P(ShowcaseSuite, MatchesItsBaselines) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const SuiteConfiguration& part = GetParam();
    EngineInstall install;
    const fs::path config = WriteBuildTreeSuiteConfig(part);
    const fs::path output = BuildRenderDir() / part.name / "output";
    const auto started = fs::file_time_type::clock::now();
    const ProcessResult r = RunHarness(install, config.string(), {}, part.project);
    const std::string log = install.ReadLog();
    const char* update = std::getenv("KAVO_UPDATE_BASELINES");
    if (update != nullptr && std::string(update) == "1") {
        for (const std::string& name : part.scenarios) {
            fs::copy_file(output / (name + ".png"), SourceDir() / "tests/render/baselines" / (name + ".png"),
                          fs::copy_options::overwrite_existing);
        }
        GTEST_SKIP() << "baselines stored; look at them";
    }
    EXPECT_EQ(r.exitCode, 0) << log;
    const std::vector<std::string> run = PartRunOrder(part);
    const std::string count = std::to_string(run.size());
    EXPECT_NE(log.find("[App] render-test: loaded " + count + " scenarios from " + config.string()),
              std::string::npos);
    // Every capture lands in the build tree; nothing of this run in the checkout.
    for (const std::string& name : run) {
        const std::string file = name + ".png";
        std::error_code ec;
        EXPECT_GE(fs::last_write_time(output / file, ec), started) << file;
        const fs::path stray = SourceDir() / "tests/render/output" / file;
        EXPECT_FALSE(fs::exists(stray, ec) && fs::last_write_time(stray, ec) >= started) << stray;
    }
    EXPECT_NE(log.find("[App] render-test summary (" + count + " scenarios, 0 failures):"), std::string::npos)
        << log;
    for (const std::string& name : run) {
        EXPECT_NE(log.find("[App]   [" + name + "] PASS (maxDelta="), std::string::npos) << name;
    }
    for (const auto& [partName, name] : kRepeatedScenarios) {
        if (std::string(partName) == part.name) {
            EXPECT_EQ(ReadTestFile(output / (RepeatedName(name) + ".png")),
                      ReadTestFile(output / (std::string(name) + ".png")))
                << name << " rendered again after the part's other scenarios differs from its first capture";
        }
    }
    for (const char* grey : kGreyScenarios) {
        if (std::find(part.scenarios.begin(), part.scenarios.end(), grey) == part.scenarios.end()) {
            continue;
        }
        int w = 0;
        int h = 0;
        int n = 0;
        stbi_uc* pixels = stbi_load((output / (std::string(grey) + ".png")).c_str(), &w, &h, &n, 4);
        ASSERT_NE(pixels, nullptr) << grey;
        std::size_t coloured = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h); ++i) {
            const stbi_uc* p = pixels + i * 4;
            coloured += (p[0] != p[1] || p[1] != p[2]) ? 1u : 0u;
        }
        stbi_image_free(pixels);
        EXPECT_EQ(coloured, 0u) << grey << ": pixels whose channels differ";
    }
    for (const auto& [bright, plain] : kBloomPairs) {
        if (std::find(part.scenarios.begin(), part.scenarios.end(), bright) == part.scenarios.end()) {
            continue;
        }
        const BloomGlowReport glow = JudgeBloomGlow(LoadPng(output / (std::string(bright) + ".png")),
                                                    LoadPng(output / (std::string(plain) + ".png")));
        EXPECT_EQ(glow.Faults(), "") << bright << " against " << plain << ": " << glow.Describe();
    }
    for (const AntiAliasedPair& pair : kAntiAliasedPairs) {
        if (std::find(part.scenarios.begin(), part.scenarios.end(), pair.smoothed) == part.scenarios.end()) {
            continue;
        }
        stbi_uc* smoothed = LoadCapture(output, pair.smoothed);
        stbi_uc* aliased = LoadCapture(output, pair.aliased);
        if (smoothed != nullptr && aliased != nullptr) {
            const int smoothSteps = CountJaggedSteps(smoothed, 1280, pair.window);
            const int aliasedSteps = CountJaggedSteps(aliased, 1280, pair.window);
            EXPECT_LE(smoothSteps * 4, aliasedSteps * 3)
                << pair.smoothed << " has " << smoothSteps << " steps of more than " << kJaggedStep
                << " grey levels in its outline window, " << pair.aliased << " " << aliasedSteps;
        } else {
            ADD_FAILURE() << pair.smoothed << " or " << pair.aliased << " capture missing or not 1280 x 720";
        }
        stbi_image_free(smoothed);
        stbi_image_free(aliased);
    }
    for (const auto& [upscaled, stretched] : kNoSofterPairs) {
        if (std::find(part.scenarios.begin(), part.scenarios.end(), upscaled) == part.scenarios.end()) {
            continue;
        }
        stbi_uc* sharp = LoadCapture(output, upscaled);
        stbi_uc* plain = LoadCapture(output, stretched);
        if (sharp != nullptr && plain != nullptr) {
            const double upscaledStep = MeanGreyStep(sharp);
            const double stretchedStep = MeanGreyStep(plain);
            EXPECT_GE(upscaledStep, 0.95 * stretchedStep)
                << upscaled << " is softer than " << stretched << ": mean grey step " << upscaledStep << " against "
                << stretchedStep;
        } else {
            ADD_FAILURE() << upscaled << " or " << stretched << " capture missing or not 1280 x 720";
        }
        stbi_image_free(sharp);
        stbi_image_free(plain);
    }
    for (const auto& [first, second] : kIdenticalPairs) {
        if (std::find(part.scenarios.begin(), part.scenarios.end(), first) == part.scenarios.end()) {
            continue;
        }
        EXPECT_EQ(ReadTestFile(output / (std::string(first) + ".png")),
                  ReadTestFile(output / (std::string(second) + ".png")))
            << first << " and " << second << " differ";
    }
    for (const ShadowCheck& check : kShadowChecks) {
        if (std::find(part.scenarios.begin(), part.scenarios.end(), check.scenario) == part.scenarios.end()) {
            continue;
        }
        stbi_uc* pixels = LoadCapture(output, check.scenario);
        ASSERT_NE(pixels, nullptr) << check.scenario;
        const double shadow = MeasureGrey(pixels, 1280, check.shadow).mean;
        const double ground = MeasureGrey(pixels, 1280, check.ground).mean;
        stbi_image_free(pixels);
        EXPECT_GE(ground - shadow, kShadowContrast)
            << check.scenario << ": the " << check.caster << "'s shadow has grey " << shadow << ", open ground "
            << ground;
    }
    for (const auto& [scenario, rect] : kCleanSurfaces) {
        if (std::find(part.scenarios.begin(), part.scenarios.end(), scenario) == part.scenarios.end()) {
            continue;
        }
        stbi_uc* pixels = LoadCapture(output, scenario);
        ASSERT_NE(pixels, nullptr) << scenario;
        const GreyStats lit = MeasureGrey(pixels, 1280, rect);
        stbi_image_free(pixels);
        EXPECT_LE(lit.mean - lit.darkest, kAcneDepth)
            << scenario << ": speckles on a lit surface at (" << rect.x0 << ", " << rect.y0 << "): mean grey "
            << lit.mean << ", darkest " << lit.darkest;
    }
    for (const auto& [partName, line] : kLinesOnce) {
        if (std::string(partName) != part.name) {
            continue;
        }
        const std::size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << line << " more than once";
    }
    // A wrong baseline folder would pass as "captured only": CI must see none.
    EXPECT_EQ(log.find("no baseline yet"), std::string::npos);
    ExpectValidationClean(log);
    ExpectEveryCaptureFailsOnAPatchedBaseline(config);
}

INSTANTIATE_TEST_SUITE_P(RenderTestHarness, ShowcaseSuite, ::testing::ValuesIn(kSuiteConfigurations),
                         [](const ::testing::TestParamInfo<SuiteConfiguration>& part) {
                             return std::string(part.param.name);
                         });

// The reflection shows in its picture: ssr-floor with reflections switched
// off instead fails against its stored baseline.
TEST(RenderTestHarness, SsrScenarioFailsWithReflectionsOff) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    nlohmann::json config = LoadRenderConfig("showcase.json", dir.Path(), SourceDir() / "tests/render/baselines");
    config["scenarios"] = ScenariosNamed(config, {"ssr-floor"});
    ASSERT_EQ(config["scenarios"].size(), 1u);
    ASSERT_EQ(ReplaceCommand(config["scenarios"][0], "r.ssr 1", "r.ssr 0"), 1u) << "ssr-floor lacks r.ssr 1";
    ExpectRunFails(WriteRunConfig(dir.Path(), config), {"ssr-floor"});
}

// The anti-aliasing pictures, and the bloom ones, differ where it matters:
// each fails against the other's baseline.
TEST(RenderTestHarness, TaaScenariosFailAgainstEachOthersBaselines) {
    ExpectEachFailsAgainstAnothersBaseline("showcase.json", SourceDir() / "tests/render/baselines",
                                           {{"taa-on", "taa-off"}, {"bloom-on", "bloom-off"}});
}

// The distance-field views, each against another's baseline: every one
// fails, the one restoring the picture included.
TEST(RenderTestHarness, AuroraViewScenariosFailAgainstEachOthersBaselines) {
    ExpectEachFailsAgainstAnothersBaseline(
        "aurora.json", SourceDir() / "tests/render/baselines",
        {{"aurora-viz-cube", "aurora-viz-global", "aurora-viz-march", "aurora-viz-cards", "aurora-viz-off"}});
}

// What each distance-field view changes against the plain picture of the
// same frame: views 1 to 5 the bottom-left inset only (every pixel outside
// it is the same), 6 and 9 the whole screen (every tile of a 4 x 4 grid).
// The first scenario of a run is not the same picture as the later ones
// (its frames start from a freshly made renderer), so a plain one comes
// first and the plain one compared with comes last.
TEST(RenderTestHarness, AuroraViewsChangeTheInsetOrTheWholePicture) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    nlohmann::json config = LoadRenderConfig("aurora.json", dir.Path(), dir.Path() / "baselines");
    const nlohmann::json found = ScenariosNamed(config, {"aurora-viz-off"});
    ASSERT_FALSE(found.empty());
    const nlohmann::json& base = found.back();
    const int views[] = {-1, 1, 2, 3, 4, 5, 6, 9, 0};
    nlohmann::json scenarios = nlohmann::json::array();
    for (const int view : views) {
        nlohmann::json scenario = base;
        scenario["name"] = view < 0 ? std::string("first") : "view-" + std::to_string(view);
        scenario["commands"] = nlohmann::json::array({"r.aurora.sdf.viz " + std::to_string(std::max(view, 0))});
        scenarios.push_back(scenario);
    }
    config["scenarios"] = scenarios;
    EngineInstall install;
    const ProcessResult r = RunHarness(install, WriteRunConfig(dir.Path(), config).string());
    const std::string log = install.ReadLog();
    ASSERT_EQ(r.exitCode, 0) << log;
    ExpectValidationClean(log);

    struct Image {
        int w = 0;
        int h = 0;
        std::vector<stbi_uc> pixels;
    };
    const auto load = [&](int view) {
        Image image;
        int n = 0;
        const std::string path = (dir.Path() / "out" / ("view-" + std::to_string(view) + ".png")).string();
        stbi_uc* data = stbi_load(path.c_str(), &image.w, &image.h, &n, 4);
        if (data != nullptr) {
            image.pixels.assign(data, data + static_cast<std::size_t>(image.w) * image.h * 4);
            stbi_image_free(data);
        }
        return image;
    };
    const Image plain = load(0);
    ASSERT_EQ(plain.w, 1280);
    ASSERT_EQ(plain.h, 720);
    const auto differs = [&](const Image& image, int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * plain.w + x) * 4;
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int(image.pixels[at + c]) - int(plain.pixels[at + c])) > 8) {
                return true;
            }
        }
        return false;
    };
    const auto same = [&](const Image& image, int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * plain.w + x) * 4;
        return std::equal(image.pixels.begin() + at, image.pixels.begin() + at + 3, plain.pixels.begin() + at);
    };
    // The inset's rectangle, strictly inside (0.01, 0.74)..(0.26, 0.99) in uv
    // at the pixel centres, rows from the top.
    const auto inInset = [&](int x, int y) {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(plain.w);
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(plain.h);
        return u > 0.01f && v > 0.74f && u < 0.26f && v < 0.99f;
    };
    for (const int view : {1, 2, 3, 4, 5}) {
        const Image image = load(view);
        ASSERT_EQ(image.pixels.size(), plain.pixels.size()) << view;
        std::size_t outsideChanged = 0;
        std::size_t inside = 0;
        std::size_t insideChanged = 0;
        for (int y = 0; y < plain.h; ++y) {
            for (int x = 0; x < plain.w; ++x) {
                if (inInset(x, y)) {
                    ++inside;
                    insideChanged += differs(image, x, y) ? 1u : 0u;
                } else {
                    outsideChanged += same(image, x, y) ? 0u : 1u;
                }
            }
        }
        EXPECT_EQ(outsideChanged, 0u) << "view " << view << " changed pixels outside its inset";
        EXPECT_GE(insideChanged, inside * 9 / 10) << "view " << view << ": " << insideChanged << " of " << inside;
    }
    for (const int view : {6, 9}) {
        const Image image = load(view);
        ASSERT_EQ(image.pixels.size(), plain.pixels.size()) << view;
        for (int ty = 0; ty < 4; ++ty) {
            for (int tx = 0; tx < 4; ++tx) {
                std::size_t changed = 0;
                std::size_t total = 0;
                for (int y = ty * plain.h / 4; y < (ty + 1) * plain.h / 4; ++y) {
                    for (int x = tx * plain.w / 4; x < (tx + 1) * plain.w / 4; ++x) {
                        ++total;
                        changed += differs(image, x, y) ? 1u : 0u;
                    }
                }
                EXPECT_GE(changed, total / 2) << "view " << view << " tile " << tx << "," << ty << ": " << changed
                                              << " of " << total;
            }
        }
    }
}

/// Runs the named showcase scenarios, each without its one command, and
/// expects every one of them to fail against its baseline.
void ExpectScenariosFailWithout(const std::vector<std::pair<std::string, std::string>>& removed) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    nlohmann::json config = LoadRenderConfig("showcase.json", dir.Path(), SourceDir() / "tests/render/baselines");
    std::vector<std::string> names;
    for (const auto& [name, command] : removed) {
        names.push_back(name);
    }
    config["scenarios"] = ScenariosNamed(config, names);
    ASSERT_EQ(config["scenarios"].size(), removed.size());
    for (std::size_t i = 0; i < removed.size(); ++i) {
        const auto& [name, command] = removed[i];
        ASSERT_EQ(DropCommands(config["scenarios"][i], [&](const std::string& line) { return line == command; }), 1u)
            << name << " lacks " << command;
    }
    ExpectRunFails(WriteRunConfig(dir.Path(), config), names);
}

// Each composite scenario shows what its command does: run without that
// command, every one of them fails against its own baseline. (Reflections
// change a few pixels of this scene only, below the suite's thresholds, so
// ssr-off is not among them.)
TEST(RenderTestHarness, CompositeScenariosFailWithoutTheirCommand) {
    ExpectScenariosFailWithout({
        {"fog-off", "r.fog 0"},
        {"godrays-sun-ahead", "r.fog.godrays 0.5"},
        {"lensflare-strong", "r.lensflare 2"},
        {"debug-ground", "r.debug.ground 1"},
        {"metal-override", "r.material.metallic 1"},
    });
}

// The terrain pictures catch a wrong layer colour and a missing virtual
// texture: terrain-splat against its baseline with the snow drawn a fifth
// darker (the picture a wrong snow colour would give), and terrain-rvt run
// without its "r.rvt.enabled 1" against its stored baseline (the splat path
// draws the same material, but not the pages' 8-bit albedo nor their
// coarser levels in the distance, which differ in over a hundred regions).
TEST(RenderTestHarness, TerrainScenariosFailWithAWrongLayerOrPattern) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    fs::create_directories(dir.Path() / "baselines");
    const fs::path stored = SourceDir() / "tests/render/baselines";
    fs::copy_file(stored / "terrain-rvt.png", dir.Path() / "baselines/terrain-rvt.png");
    int w = 0;
    int h = 0;
    int n = 0;
    stbi_uc* pixels = stbi_load((stored / "terrain-splat.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    std::size_t snow = 0;
    // Below the horizon, bright grey-white texels are snow; the sky above
    // is left alone.
    for (int y = 120; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * w + x) * 4;
            const int low = std::min({p[0], p[1], p[2]});
            const int high = std::max({p[0], p[1], p[2]});
            if (low > 170 && high - low < 40) {
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<std::uint8_t>(p[c] * 4 / 5);
                }
                ++snow;
            }
        }
    }
    ASSERT_NE(stbi_write_png((dir.Path() / "baselines/terrain-splat.png").c_str(), w, h, 4, pixels, w * 4), 0);
    stbi_image_free(pixels);
    // More than the suite's 0.5% of the picture (about 0.9% here), so the
    // whole-picture share alone would catch it too.
    EXPECT_GT(snow, static_cast<std::size_t>(w) * h / 200) << snow << " snow pixels";

    nlohmann::json config = LoadRenderConfig("showcase.json", dir.Path(), dir.Path() / "baselines");
    config["scenarios"] = ScenariosNamed(config, {"terrain-splat", "terrain-rvt"});
    ASSERT_EQ(config["scenarios"].size(), 2u);
    ASSERT_EQ(DropCommands(config["scenarios"][1], [](const std::string& line) { return line == "r.rvt.enabled 1"; }),
              1u)
        << "terrain-rvt lacks r.rvt.enabled 1";
    ExpectRunFails(WriteRunConfig(dir.Path(), config), {"terrain-splat", "terrain-rvt"});
}

// The virtual shadow map's pictures show it: without r.vsm 1 the first is
// the cascades' picture and fails against its baseline; without
// r.vsm.debug 1 the second loses its atlas inset and fails likewise.
TEST(RenderTestHarness, VsmScenariosFailWithoutTheirCommand) {
    ExpectScenariosFailWithout({{"vsm-on", "r.vsm 1"}, {"vsm-debug", "r.vsm.debug 1"}});
}

// The probes' light shows in the lit picture: without r.aurora.indirect 1
// the intensity has nothing to scale and the picture is the default one.
TEST(RenderTestHarness, AuroraIndirectScenarioFailsWithoutItsCommand) {
    ExpectScenariosFailWithout({{"aurora-indirect", "r.aurora.indirect 1"}});
}

// The lighting project: a small scene of its own (tests/render/lighting) with
// its configuration beside the showcase's, so its scenarios are judged on
// their own pictures. Every scenario of lighting.json runs in one process,
// in the file's order.
const char* const kLightingProject = "tests/render/lighting/Lighting.kavoproj";

// Pairs of lighting scenarios that differ in one feature and must each fail
// against the other's baseline.
const std::vector<std::vector<std::string>> kLightingPairs = {{"probes-on", "probes-off"}};

/// lighting.json with its folders made absolute: output and diffs in `dir`,
/// baselines in `baselines`; only the named scenarios when `only` is not empty.
fs::path WriteLightingConfig(const fs::path& dir, const fs::path& baselines, const std::vector<std::string>& only = {}) {
    nlohmann::json config = LoadRenderConfig("lighting.json", dir, baselines, "output");
    if (!only.empty()) {
        config["scenarios"] = ScenariosNamed(config, only);
    }
    fs::create_directories(dir);
    const fs::path path = dir / "lighting.json";
    WriteTestFile(path, config.dump(2));
    return path;
}

std::vector<std::string> LightingScenarioNames() {
    const nlohmann::json config = nlohmann::json::parse(ReadTestFile(SourceDir() / "tests/render/lighting.json"));
    std::vector<std::string> names;
    for (const nlohmann::json& scenario : config["scenarios"]) {
        names.push_back(scenario["name"].get<std::string>());
    }
    return names;
}

// With KAVO_UPDATE_BASELINES=1 the captures become the baselines.
TEST(RenderTestHarness, LightingProjectMatchesItsBaselines) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const fs::path baselines = SourceDir() / "tests/render/lighting/baselines";
    const fs::path dir = BuildRenderDir() / "lighting";
    const fs::path config = WriteLightingConfig(dir, baselines);
    const std::vector<std::string> names = LightingScenarioNames();
    EngineInstall install;
    const ProcessResult r = RunHarness(install, config.string(), {}, kLightingProject);
    const std::string log = install.ReadLog();
    const char* update = std::getenv("KAVO_UPDATE_BASELINES");
    if (update != nullptr && std::string(update) == "1") {
        for (const std::string& name : names) {
            fs::copy_file(dir / "output" / (name + ".png"), baselines / (name + ".png"),
                          fs::copy_options::overwrite_existing);
        }
        GTEST_SKIP() << "baselines stored; look at them";
    }
    EXPECT_EQ(r.exitCode, 0) << log;
    const std::string count = std::to_string(names.size());
    EXPECT_NE(log.find("[App] render-test summary (" + count + " scenarios, 0 failures):"), std::string::npos)
        << log;
    for (const std::string& name : names) {
        EXPECT_NE(log.find("[App]   [" + name + "] PASS (maxDelta="), std::string::npos) << name;
    }
    // The start-up capture holds the default probe; the scene's probe differs
    // from it, so the first frame captures again, with the scene in it.
    std::size_t captures = 0;
    for (std::size_t at = log.find("Reflection probes captured (1 probes × 6 faces, drawing ground)");
         at != std::string::npos;
         at = log.find("Reflection probes captured (1 probes × 6 faces, drawing ground)", at + 1)) {
        ++captures;
    }
    EXPECT_EQ(captures, 2u) << log;
    EXPECT_EQ(log.find("no baseline yet"), std::string::npos);
    ExpectValidationClean(log);
}

TEST(RenderTestHarness, LightingScenariosFailAgainstEachOthersBaselines) {
    ExpectEachFailsAgainstAnothersBaseline("lighting.json", SourceDir() / "tests/render/lighting/baselines",
                                           kLightingPairs);
}

// The point light's shadow is in the picture: the same scene with the
// light's shadow flag off fails against the stored baseline. The world's
// lights reach the renderer in render-test mode as in the main loop, and the
// scene file carries the point light's flag.
TEST(RenderTestHarness, PointShadowFailsWithTheLightsShadowsOff) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    nlohmann::json scene =
        nlohmann::json::parse(ReadTestFile(SourceDir() / "tests/render/lighting/Scenes/lighting.kavoscene"));
    int switched = 0;
    for (nlohmann::json& entity : scene["entities"]) {
        if (entity.contains("PointLight") && entity["PointLight"].value("castShadows", false)) {
            entity["PointLight"]["castShadows"] = false;
            ++switched;
        }
    }
    ASSERT_EQ(switched, 1);
    WriteTestFile(dir.Path() / "unshadowed.kavoscene", scene.dump(2));
    const fs::path config =
        WriteLightingConfig(dir.Path(), SourceDir() / "tests/render/lighting/baselines", {"point-shadow"});
    EngineInstall install;
    const ProcessResult r = install.Run({"--render-test=" + config.string(), std::string("--project=") + kLightingProject,
                                         "--scene=" + (dir.Path() / "unshadowed.kavoscene").string()},
                                        {.workingDir = SourceDir(), .timeoutMs = kHarnessTimeoutMs,
                                         .extraEnv = {kValidationLayerEnv}});
    ExpectEveryScenarioFailed(r, install.ReadLog(), {"point-shadow"});
}

// The particle picture is compared strictly: the same scenario, its look
// commands kept and only the burst replaced by an empty pool, fails against
// its baseline.
TEST(RenderTestHarness, ParticleSceneWithoutParticlesFailsAgainstItsBaseline) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    fs::create_directories(dir.Path() / "baselines");
    fs::copy_file(SourceDir() / "tests/render/baselines/gpu_particles.png", dir.Path() / "baselines/gpu_particles.png");
    nlohmann::json config = LoadRenderConfig("showcase.json", dir.Path(), dir.Path() / "baselines");
    config["scenarios"] = ScenariosNamed(config, {"gpu_particles"});
    ASSERT_EQ(config["scenarios"].size(), 1u);
    ASSERT_EQ(ReplaceCommand(config["scenarios"][0], "r.particles.gpu 1000", "r.particles.gpu 0"), 1u);
    ExpectRunFails(WriteRunConfig(dir.Path(), config), {"gpu_particles"});
}

/// showcase.json's ray-traced scenarios, in the given order and each passed
/// through `change`, written into `dir` with the stored baselines.
fs::path WriteRayTracedConfig(const fs::path& dir, const std::vector<std::string>& order,
                              const std::function<void(nlohmann::json&)>& change = nullptr) {
    nlohmann::json config = LoadRenderConfig("showcase.json", dir, SourceDir() / "tests/render/baselines");
    config["scenarios"] = ScenariosNamed(config, order);
    if (change) {
        for (nlohmann::json& scenario : config["scenarios"]) {
            change(scenario);
        }
    }
    return WriteRunConfig(dir, config);
}

/// Runs showcase.json's ray-traced scenarios `names`, each passed through
/// `change`, and expects every one to fail against its stored baseline.
void ExpectRayTracedScenariosFail(const std::vector<std::string>& names,
                                  const std::function<void(nlohmann::json&)>& change) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    ExpectRunFails(WriteRayTracedConfig(dir.Path(), names, change), names);
}

/// Runs showcase.json's ray-traced scenarios `order` in that order and
/// expects every one to pass against its stored baseline.
void ExpectRayTracedScenariosPass(const std::vector<std::string>& order) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    const fs::path config = WriteRayTracedConfig(dir.Path(), order);
    EngineInstall install;
    const ProcessResult r = RunHarness(install, config.string());
    const std::string log = install.ReadLog();
    EXPECT_EQ(r.exitCode, 0) << log;
    EXPECT_NE(log.find("[App] render-test summary (" + std::to_string(order.size()) + " scenarios, 0 failures):"),
              std::string::npos)
        << log;
    ExpectValidationClean(log);
}

// The ray-traced part run backwards passes too: every capture starts from
// cleared histories whatever ran before it, and each scenario states its
// toggles. The backward run is taken in two overlapping halves, so that each
// step of it (GI to reflections, reflections to shadows, shadows to AO) runs
// once and neither half takes minutes on a loaded machine.
TEST(RenderTestHarness, RayTracedScenariosPassInReverseOrder) {
    ExpectRayTracedScenariosPass({"rt_gi", "rt_reflections", "rt_shadows"});
}

TEST(RenderTestHarness, RayTracedScenariosPassInReverseOrderFromShadows) {
    ExpectRayTracedScenariosPass({"rt_shadows", "rt_ao_viz"});
}

/// The change each ray-traced scenario fails its baseline with.
void ChangeWhatIsTraced(nlohmann::json& scenario) {
    if (scenario["name"] == "rt_shadows") {
        scenario["sunAzimDeg"] = scenario["sunAzimDeg"].get<float>() + 60.0f;
    } else if (scenario["name"] == "rt_reflections") {
        scenario["commands"].push_back("r.rt.reflections.maxdist 0.1");
    } else if (scenario["name"] == "rt_gi") {
        scenario["commands"].push_back("r.rt.gi.denoise 0");
    } else {
        scenario["commands"].push_back("r.rt.ao.radius 0.01");
    }
}

// The ray-traced pictures are compared strictly: a moved sun fails the
// shadow picture, AO rays too short to reach anything fail the AO view,
// reflection rays of 0.1 m fail the mirror-like scene, the raw (noisier) GI
// fails the denoised one. Two runs of two scenarios each, to keep each run
// short.
TEST(RenderTestHarness, RayTracedScenariosFailWhenWhatTheyTraceChanges) {
    ExpectRayTracedScenariosFail({"rt_ao_viz", "rt_shadows"}, ChangeWhatIsTraced);
}

TEST(RenderTestHarness, RayTracedBounceScenariosFailWhenWhatTheyTraceChanges) {
    ExpectRayTracedScenariosFail({"rt_reflections", "rt_gi"}, ChangeWhatIsTraced);
}

// The path-traced picture is compared strictly: paths cut to one segment
// (no light bounced off the scene) fail its baseline.
TEST(RenderTestHarness, PathTracedScenarioFailsWithOneBounce) {
    ExpectRayTracedScenariosFail({"pt_primary"},
                                 [](nlohmann::json& scenario) { scenario["commands"].push_back("r.pt.bounces 1"); });
}

// The probe-volume picture is compared strictly: with a blend weight of 0 the
// atlases never learn anything and the indirect light is missing.
TEST(RenderTestHarness, DDGIScenarioFailsWithoutBlending) {
    ExpectRayTracedScenariosFail({"ddgi"},
                                 [](nlohmann::json& scenario) { scenario["commands"].push_back("r.ddgi.blend 0"); });
}

// The lit path-traced picture is compared strictly too: without its point
// light it fails its baseline.
TEST(RenderTestHarness, PathTracedLightsScenarioFailsWithoutItsPointLight) {
    ExpectRayTracedScenariosFail({"pt_lights"},
                                 [](nlohmann::json& scenario) { scenario["commands"].push_back("r.pt.light.clear"); });
}

// The material scenario is compared strictly too: the same picture without
// its fog fails the baseline.
TEST(RenderTestHarness, PathTracedMaterialsScenarioFailsWithoutFog) {
    ExpectRayTracedScenariosFail({"pt_materials"}, [](nlohmann::json& scenario) {
        DropCommands(scenario, [](const std::string& line) { return line.rfind("r.pt.fog", 0) == 0; });
    });
}

TEST(RenderTestHarness, PaintedBaselineFailsCommandsCarryOverAndNamesStayInside) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    fs::create_directories(dir.Path() / "baselines");
    // The suite's first scenario with a 100 x 100 black block painted into a
    // bright stretch of ground of its baseline.
    int w = 0;
    int h = 0;
    int n = 0;
    stbi_uc* pixels = stbi_load((SourceDir() / "tests/render/baselines/high-sun.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    for (int y = 560; y < 660; ++y) {
        for (int x = 100; x < 200; ++x) {
            std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * w + x) * 4;
            ASSERT_GT(std::max({p[0], p[1], p[2]}), 100) << "not a bright area";
            p[0] = p[1] = p[2] = 0;
        }
    }
    ASSERT_NE(stbi_write_png((dir.Path() / "baselines/high-sun.png").c_str(), w, h, 4, pixels, w * 4), 0);
    stbi_image_free(pixels);
    WriteTestFile(dir.Path() / "rt.json", R"({"outputDir": "out", "baselineDir": "baselines", "diffDir": "diffs",
      "warmupFrames": 3, "scenarios": [
        {"name": "high-sun", "cameraPos": [0, 6, -10], "cameraPitch": 0.35, "sunElevDeg": 65, "sunAzimDeg": 20,
         "commands": ["r.cullstats 1"]},
        {"name": "carry", "commands": ["r.cullstats"]},
        {"name": "../escape"},
        {"name": "ok", "screenshotName": "../escape.png"},
        {"name": "none", "warmupFrames": 0}]})");
    EngineInstall install;
    const ProcessResult r = RunHarness(install, (dir.Path() / "rt.json").string());
    const std::string log = install.ReadLog();
    EXPECT_EQ(r.exitCode, 1) << log;
    EXPECT_NE(log.find("[App] render-test summary (5 scenarios, 3 failures):"), std::string::npos) << log;
    // Every pixel of the block differs by more than 8, nothing else does.
    EXPECT_NE(log.find("[App]   [high-sun] FAIL \u2014 1.085069% pixels differ (limit 0.500000%), max delta "),
              std::string::npos)
        << log;
    // The first scenario's command still holds in the second.
    EXPECT_NE(log.find("[App] render-test [carry]: r.cullstats -> r.cullstats = 1"), std::string::npos) << log;
    EXPECT_NE(log.find("[App]   [carry] no baseline yet \u2014 captured only"), std::string::npos);
    EXPECT_NE(log.find("[App]   [../escape] CAPTURE-FAIL \u2014 invalid file name"), std::string::npos);
    EXPECT_NE(log.find("[App]   [ok] CAPTURE-FAIL \u2014 invalid file name"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.Path() / "escape.png"));
    EXPECT_FALSE(fs::exists(dir.Path() / "escape.diff.png"));
    // The configuration's 3 warm-up frames apply to a scenario that gives 0.
    EXPECT_NE(log.find("[App]   [none] no baseline yet \u2014 captured only"), std::string::npos);

    stbi_uc* diff = stbi_load((dir.Path() / "diffs/high-sun.diff.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(diff, nullptr);
    const auto at = [&](int x, int y) { return diff + (static_cast<std::size_t>(y) * w + x) * 4; };
    EXPECT_EQ(at(150, 600)[1], 0);    // magenta inside the block
    EXPECT_GT(at(150, 600)[0], 200);
    EXPECT_EQ(at(150, 600)[0], at(150, 600)[2]);
    EXPECT_LT(at(400, 600)[0], 90);  // outside: the capture at a third
    stbi_image_free(diff);
}

TEST(RenderTestHarness, BadConfigurationsEndTheRunWithOneLine) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    WriteTestFile(dir.Path() / "a-file", "");
    struct Case {
        const char* config;
        const char* text;
        std::string line;
    };
    const Case cases[] = {
        {"typed.json", R"({"scenarios": [{"name": 5}]})",
         (dir.Path() / "typed.json").string() + ": scenarios[0].name: expected a string, got number"},
        // The output folder would have to live inside a regular file.
        {"folder.json", R"({"outputDir": "a-file/out", "scenarios": [{"name": "x"}]})",
         "cannot create '" + (dir.Path() / "a-file/out").string() + "': Not a directory"},
    };
    for (const Case& c : cases) {
        WriteTestFile(dir.Path() / c.config, c.text);
        EngineInstall install;
        const ProcessResult r = RunHarness(install, (dir.Path() / c.config).string());
        const std::string log = install.ReadLog();
        EXPECT_EQ(r.exitCode, 1) << log;
        EXPECT_NE(log.find("[App] render-test: " + c.line), std::string::npos) << log;
        EXPECT_NE(log.find("[App] --render-test loop exited with code 1"), std::string::npos) << c.config;
        EXPECT_EQ(log.find("render-test summary"), std::string::npos) << c.config;
    }
}

// A scenario without a frame of its own would capture whatever the swap
// chain last showed; without a renderer there is nothing to capture at all.
// Both fail the scenario, write no capture and end the run with 1.
TEST(RenderTestHarness, ScenariosWithoutAFrameOrARendererAreCaptureFailures) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    WriteTestFile(dir.Path() / "rt.json", R"({"outputDir": "out", "baselineDir": "baselines", "diffDir": "diffs",
      "warmupFrames": 0, "scenarios": [{"name": "first"}, {"name": "second"}]})");
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* reason;
    };
    const Case cases[] = {
        {"zero warm-up frames", {}, "capture failed (no frame rendered)"},
        // No Vulkan driver: the renderer's start-up fails and the engine goes on without it.
        {"no renderer", {"VK_ICD_FILENAMES=/nonexistent/icd.json"}, "capture failed (no renderer)"},
    };
    for (const Case& c : cases) {
        EngineInstall install;
        const ProcessResult r = RunHarness(install, (dir.Path() / "rt.json").string(), c.env);
        const std::string log = install.ReadLog();
        EXPECT_EQ(r.exitCode, 1) << log;
        EXPECT_NE(log.find("[App] render-test summary (2 scenarios, 2 failures):"), std::string::npos) << log;
        for (const char* scenario : {"first", "second"}) {
            EXPECT_NE(log.find(std::string("[App]   [") + scenario + "] CAPTURE-FAIL \u2014 " + c.reason),
                      std::string::npos)
                << c.name << ": " << scenario;
            EXPECT_FALSE(fs::exists(dir.Path() / "out" / (std::string(scenario) + ".png"))) << c.name;
        }
    }
}

// SIGTERM or SIGINT during a long warm-up stops the harness at its next
// frame: the scenario under way and every later one are listed as
// unfinished, and the run exits 1 instead of rendering on for minutes.
TEST(RenderTestHarness, ShutdownSignalStopsTheRunWithUnfinishedScenarios) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    WriteTestFile(dir.Path() / "rt.json", R"({"outputDir": "out", "baselineDir": "baselines", "diffDir": "diffs",
      "warmupFrames": 2, "scenarios": [{"name": "first"}, {"name": "long", "warmupFrames": 1000000},
      {"name": "after"}]})");
    for (const int signal : {15, 2}) {
        EngineInstall install;
        ProcessOptions options{
            .workingDir = SourceDir(), .signal = signal, .timeoutMs = 240000, .extraEnv = {kValidationLayerEnv}};
        options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
        options.signalWhenText = "render-test: scenario 2/3 'long' (1000000 frames)";
        const ProcessResult r = install.Run(
            {"--render-test=" + (dir.Path() / "rt.json").string(), "--project=projects/Showcase/Showcase.kavoproj"},
            options);
        const std::string log = install.ReadLog();
        EXPECT_EQ(r.exitCode, 1) << "signal " << signal << "\n" << log;
        EXPECT_GE(r.secondsAfterSignal, 0.0) << "signal " << signal << " never sent";
        EXPECT_NE(log.find("[App] render-test: scenario 1/3 'first' (2 frames)"), std::string::npos) << log;
        EXPECT_EQ(log.find("render-test: scenario 3/3"), std::string::npos) << log;
        EXPECT_NE(log.find("[App] render-test: stopped by a shutdown signal"), std::string::npos) << log;
        EXPECT_NE(log.find("[App] render-test summary (3 scenarios, 2 failures):"), std::string::npos) << log;
        EXPECT_NE(log.find("[App]   [first] no baseline yet \u2014 captured only"), std::string::npos) << log;
        for (const char* name : {"long", "after"}) {
            EXPECT_NE(log.find(std::string("[App]   [") + name + "] UNFINISHED \u2014 stopped by a shutdown signal"),
                      std::string::npos)
                << name;
            EXPECT_FALSE(fs::exists(dir.Path() / "out" / (std::string(name) + ".png"))) << name;
        }
        EXPECT_NE(log.find("[App] --render-test loop exited with code 1"), std::string::npos);
    }
}

TEST(RenderTestHarness, HeadlessIsRefused) {
    EngineInstall install;
    const ProcessResult r = install.Run({"--render-test=x", "--headless"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--render-test requires a GPU and cannot combine with --headless/--server"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace kavo::test
