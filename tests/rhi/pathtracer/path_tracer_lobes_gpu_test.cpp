// The path tracer's material lobes, glass, media, fog and thin-lens camera on
// lavapipe at 64x36: which lobe shades a surface (with the fixed seeds as the
// oracle, a lobe that does not apply changes no bit), and what the optics do
// to a sharp emissive edge behind them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "tests/rhi/pathtracer/path_tracer_picture_fixture.h"

namespace kavo::test {
namespace {

constexpr std::uint32_t kCube = 0;
constexpr std::uint32_t kSphere = 2;

core::MaterialParams Emitter(float level) {
    core::MaterialParams m;
    m.baseColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.emissive = glm::vec3(level);
    return m;
}

core::MaterialParams Glass(float ior, float albedo = 1.0f) {
    core::MaterialParams m;
    m.baseColor = glm::vec4(albedo, albedo, albedo, 1.0f);
    m.transmission = 1.0f;
    m.roughness = 0.0f;
    m.ior = ior;
    return m;
}

EntityID Add(core::World& world, std::uint32_t mesh, const glm::vec3& centre, const glm::vec3& size,
             const core::MaterialParams& material, float yawDegrees = 0.0f) {
    const EntityID e = world.CreateEntity();
    Transform t;
    t.position = centre;
    t.scale = size;
    t.rotation = glm::angleAxis(glm::radians(yawDegrees), glm::vec3(0.0f, 1.0f, 0.0f));
    world.AddComponent(e, t);
    world.AddComponent(e, core::MeshComponent{mesh, 0, true, true});
    world.AddComponent(e, material);
    return e;
}

// A wall facing the camera at z = 2: emissive white for x < edgeX, black
// beyond (both reflect nothing).
void AddEdgeWall(core::World& world, float edgeX = 0.0f, float z = 2.0f) {
    Add(world, kCube, {edgeX - 10.0f, 1.0f, z + 0.25f}, {20.0f, 20.0f, 0.5f}, Emitter(1.0f));
    Add(world, kCube, {edgeX + 10.0f, 1.0f, z + 0.25f}, {20.0f, 20.0f, 0.5f}, Emitter(0.0f));
}

float Lum(const glm::vec4& c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// One channel (3 = luminance) averaged over rows y0..y1.
std::vector<float> RowProfile(const PTTexels& image, std::uint32_t y0, std::uint32_t y1, int channel = 3) {
    std::vector<float> profile(image.width, 0.0f);
    for (std::uint32_t y = y0; y <= y1; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const glm::vec4 c = image.At(x, y);
            profile[x] += (channel == 3 ? Lum(c) : c[channel]) / static_cast<float>(y1 - y0 + 1);
        }
    }
    return profile;
}

// Where the profile first falls through half of its mean level over
// x0..x0+4, searching x0..x1, with linear interpolation between columns; -1
// when it never does.
float FallingEdge(const std::vector<float>& profile, int x0, int x1) {
    float level = 0.0f;
    for (int x = x0; x < x0 + 5; ++x) {
        level += profile[static_cast<std::size_t>(x)] / 5.0f;
    }
    const float half = 0.5f * level;
    for (int x = x0; x < x1; ++x) {
        const float a = profile[static_cast<std::size_t>(x)];
        const float b = profile[static_cast<std::size_t>(x + 1)];
        if (a >= half && b < half) {
            return static_cast<float>(x) + (a - half) / std::max(a - b, 1e-6f);
        }
    }
    return -1.0f;
}

// Columns between 10% and 90% of the level `white`, in x0..x1.
int TransitionWidth(const std::vector<float>& profile, int x0, int x1, float white) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        const float v = profile[static_cast<std::size_t>(x)];
        n += v > 0.1f * white && v < 0.9f * white ? 1 : 0;
    }
    return n;
}

class PathTracerLobesTest : public PathTracerPictureTest {
protected:
    void SetUp() override {
        windowWidth = 64;
        windowHeight = 36;
        PathTracerPictureTest::SetUp();
    }
    std::string Run(const std::string& line) { return core::ConsoleSystem::Get().Execute(line); }
};

int DifferentTexels(const PTTexels& a, const PTTexels& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.data.size() && i < b.data.size(); ++i) {
        n += a.data[i] != b.data[i] ? 1 : 0;
    }
    return n + static_cast<int>(a.data.size() != b.data.size());
}

// A lobe that does not apply draws nothing and changes nothing: on one
// sphere in the sun, each pair renders bit for bit alike, while the special
// lobe itself does change the picture. Settings that only matter once their
// feature is on (blades without an aperture, fog parameters without fog)
// change no bit either.
TEST_F(PathTracerLobesTest, LobeSelectionFollowsTheTable) {
    if (!StartTracing()) {
        return;
    }
    const PTCamera camera = LookAt({0.0f, 1.0f, -3.0f}, {0.0f, 1.0f, 0.0f});
    const auto render = [&](const std::function<void(core::MaterialParams&)>& edit,
                            const std::vector<std::string>& lines = {}) {
        core::World world;
        core::MaterialParams m;
        m.baseColor = glm::vec4(0.8f, 0.5f, 0.3f, 1.0f);
        edit(m);
        Add(world, kSphere, {0.0f, 1.0f, 0.0f}, glm::vec3(2.0f), m);
        Add(world, kCube, {0.0f, -0.75f, 0.0f}, {10.0f, 0.5f, 10.0f}, core::MaterialParams{});
        for (const std::string& line : lines) {
            (void)Run(line);
        }
        PTTexels image = Render(world, camera, 2);
        for (const char* line : {"r.pt.dof.blades 0", "r.pt.fog.g 0", "r.pt.fog.height 0", "r.pt.sss.g 0",
                                        "r.pt.fog.albedo 0", "r.pt.thinglass 0"}) {
            (void)Run(line);
        }
        return image;
    };
    const PTTexels plain = render([](core::MaterialParams&) {});
    struct Pair {
        const char* what;
        std::function<void(core::MaterialParams&)> a;
        std::function<void(core::MaterialParams&)> b;
        bool bDiffersFromPlain;
    };
    const Pair pairs[] = {
        {"hair 2 + cloth 0.5 = hair 2", [](auto& m) { m.hair = 2.0f; m.cloth = 0.5f; }, [](auto& m) { m.hair = 2.0f; },
         true},
        {"eye 0.5 + cloth 0.5 = eye 0.5", [](auto& m) { m.eye = 0.5f; m.cloth = 0.5f; }, [](auto& m) { m.eye = 0.5f; },
         true},
        {"transmission 0.6 + hair 2 = transmission 0.6", [](auto& m) { m.transmission = 0.6f; m.hair = 2.0f; },
         [](auto& m) { m.transmission = 0.6f; }, true},
        {"transmission 0.5 + hair 2 = hair 2", [](auto& m) { m.transmission = 0.5f; m.hair = 2.0f; },
         [](auto& m) { m.hair = 2.0f; }, true},
        {"cloth 0.5 + clear coat 1 = cloth 0.5", [](auto& m) { m.cloth = 0.5f; m.clearcoat = 1.0f; },
         [](auto& m) { m.cloth = 0.5f; }, true},
        {"clear coat 1", [](auto& m) { m.clearcoat = 1.0f; }, [](auto& m) { m.clearcoat = 1.0f; }, true},
        {"thin film 400", [](auto& m) { m.thinFilmThickness = 400.0f; }, [](auto& m) { m.thinFilmThickness = 400.0f; },
         true},
    };
    for (const Pair& pair : pairs) {
        const PTTexels a = render(pair.a);
        const PTTexels b = render(pair.b);
        EXPECT_EQ(DifferentTexels(a, b), 0) << pair.what;
        if (pair.bDiffersFromPlain) {
            EXPECT_GT(DifferentTexels(b, plain), 100) << pair.what;
        }
    }
    const PTTexels dormant = render([](core::MaterialParams&) {},
                                    {"r.pt.dof.blades 6", "r.pt.fog.g 0.5", "r.pt.fog.height 1", "r.pt.sss.g 0.5",
                                     "r.pt.fog.albedo 0.5", "r.pt.thinglass 1"});
    EXPECT_EQ(DifferentTexels(dormant, plain), 0);
}

// Glass in front of an emissive edge, tilted 50 degrees about the vertical:
// a thin slab leaves the edge where it is and only dims it; a solid slab
// shifts it sideways. A bubble of the same index inside the slab changes
// nothing (the ray passes straight through); a bubble of air-like index
// undoes part of the shift.
TEST_F(PathTracerLobesTest, GlassMovesEdgesOnlyWhenSolid) {
    if (!StartTracing()) {
        return;
    }
    renderer->settings.ptBounces = 8;
    const PTCamera camera = LookAt({0.0f, 1.0f, -4.0f}, {0.0f, 1.0f, 0.0f});
    struct Case {
        const char* what;
        bool slab;
        bool thin;
        float bubbleIor;  // 0 = no bubble
    };
    const auto edge = [&](const Case& c, float* white) {
        core::World world;
        AddEdgeWall(world);
        if (c.slab) {
            Add(world, kCube, {0.0f, 1.0f, -1.0f}, {3.0f, 3.0f, 2.0f}, Glass(1.5f, c.thin ? 0.5f : 1.0f), 50.0f);
        }
        if (c.bubbleIor > 0.0f) {
            Add(world, kCube, {0.0f, 1.0f, -1.0f}, {2.0f, 2.0f, 1.0f}, Glass(c.bubbleIor), 50.0f);
        }
        (void)Run(c.thin ? "r.pt.thinglass 1" : "r.pt.thinglass 0");
        const PTTexels image = Render(world, camera, 16);
        const std::vector<float> profile = RowProfile(image, 15, 20);
        *white = profile[23];
        return FallingEdge(profile, 22, 44);
    };
    float bareWhite = 0.0f;
    const float bare = edge({"no glass", false, false, 0.0f}, &bareWhite);
    ASSERT_GT(bare, 28.0f);
    ASSERT_LT(bare, 36.0f);
    float thinWhite = 0.0f;
    const float thin = edge({"thin", true, true, 0.0f}, &thinWhite);
    EXPECT_NEAR(thin, bare, 0.75f);
    EXPECT_LT(thinWhite, 0.7f * bareWhite);
    EXPECT_GT(thinWhite, 0.15f * bareWhite);
    float white = 0.0f;
    const float solid = edge({"solid", true, false, 0.0f}, &white);
    EXPECT_GT(std::abs(solid - bare), 2.0f) << "bare " << bare << " solid " << solid;
    const float sameBubble = edge({"bubble of the same index", true, false, 1.5f}, &white);
    EXPECT_NEAR(sameBubble, solid, 0.75f);
    const float airBubble = edge({"air bubble", true, false, 1.01f}, &white);
    EXPECT_GT(std::abs(airBubble - solid), 1.0f) << "solid " << solid << " air bubble " << airBubble;
}

// A slab 2 units thick, face on, before an emissive wall: clear glass of
// albedo 0.5 keeps exp(ln(0.5) x 2 x 1.5) of what clear glass of albedo 1
// passes (Beer absorption along the path inside); a scattering medium of
// albedo 0 and a short mean free path inside lets nothing through.
TEST_F(PathTracerLobesTest, GlassAbsorbsAndItsMediumScatters) {
    if (!StartTracing()) {
        return;
    }
    renderer->settings.ptBounces = 8;
    const PTCamera camera = LookAt({0.0f, 1.0f, -4.0f}, {0.0f, 1.0f, 0.0f});
    const auto through = [&](float albedo, float meanFreePath) {
        core::World world;
        Add(world, kCube, {0.0f, 1.0f, 2.25f}, {40.0f, 40.0f, 0.5f}, Emitter(1.0f));
        core::MaterialParams glass = Glass(1.5f, albedo);
        glass.subsurface = meanFreePath;
        Add(world, kCube, {0.0f, 1.0f, -1.0f}, {4.0f, 4.0f, 2.0f}, glass);
        const PTTexels image = Render(world, camera, 8);
        float sum = 0.0f;
        for (std::uint32_t y = 15; y < 21; ++y) {
            for (std::uint32_t x = 28; x < 36; ++x) {
                sum += Lum(image.At(x, y)) / 48.0f;
            }
        }
        return sum;
    };
    const float clear = through(1.0f, 0.0f);
    EXPECT_GT(clear, 0.8f);
    EXPECT_NEAR(through(0.5f, 0.0f) / clear, std::exp(std::log(0.5f) * 2.0f * 1.5f), 0.03f);
    EXPECT_LT(through(0.0f, 0.05f), 0.02f);
}

// Fog of albedo 0 and no colour (nothing scattered towards the camera) over
// an emissive wall: each pixel keeps exp(-sigma d) of the wall's light, d the
// distance along its ray. Height fog thins upwards: the rows that meet the
// wall high up keep more of it than the low ones, as its density
// sigma min(exp(-falloff y), 1) integrated along the ray predicts.
TEST_F(PathTracerLobesTest, FogAttenuatesByDistanceAndThinsWithHeight) {
    if (!StartTracing()) {
        return;
    }
    renderer->settings.ptBounces = 1;
    const PTCamera camera = LookAt({0.0f, 1.0f, -4.0f}, {0.0f, 1.0f, 0.0f});
    const glm::mat4 inverse = glm::inverse(camera.viewProj);
    const auto pixelRay = [&](std::uint32_t x, std::uint32_t y) {
        const glm::vec2 uv = (glm::vec2(x, y) + 0.5f) / glm::vec2(windowWidth, windowHeight);
        const glm::vec4 w = inverse * glm::vec4(uv * 2.0f - 1.0f, 1.0f, 1.0f);
        return glm::normalize(glm::vec3(w) / w.w - camera.eye);
    };
    core::World world;
    Add(world, kCube, {0.0f, 1.0f, 2.25f}, {40.0f, 40.0f, 0.5f}, Emitter(1.0f));
    ASSERT_EQ(Run("r.pt.fog.color 0 0 0"), "r.pt.fog.color = (0.000000, 0.000000, 0.000000)");
    const PTTexels clear = Render(world, camera, 1);
    const float sigma = 0.1f;
    (void)Run("r.pt.fog 0.1");
    const PTTexels uniform = Render(world, camera, 32);
    double got = 0.0;
    double expected = 0.0;
    int n = 0;
    for (std::uint32_t y = 14; y < 22; ++y) {
        for (std::uint32_t x = 24; x < 40; ++x) {
            const glm::vec3 d = pixelRay(x, y);
            const float distance = 6.0f / d.z;
            got += Lum(uniform.At(x, y)) / Lum(clear.At(x, y));
            expected += std::exp(-sigma * distance);
            ++n;
        }
    }
    EXPECT_NEAR(got / n, expected / n, 0.03) << "mean kept fraction";

    // Height fog: the transmittance of a pixel's ray by midpoint integration.
    const float falloff = 1.0f;
    const auto transmittance = [&](std::uint32_t x, std::uint32_t y, float density) {
        const glm::vec3 d = pixelRay(x, y);
        const float length = 6.0f / d.z;
        double optical = 0.0;
        const int steps = 200;
        for (int i = 0; i < steps; ++i) {
            const float t = (static_cast<float>(i) + 0.5f) * length / steps;
            const float h = camera.eye.y + d.y * t;
            optical += density * std::min(std::exp(-falloff * h), 1.0f) * length / steps;
        }
        return std::exp(-optical);
    };
    (void)Run("r.pt.fog 0.4");
    (void)Run("r.pt.fog.height 1");
    const PTTexels height = Render(world, camera, 32);
    const auto band = [&](std::uint32_t y0, std::uint32_t y1, double& measured, double& predicted) {
        measured = 0.0;
        predicted = 0.0;
        int count = 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = 16; x < 48; ++x) {
                measured += Lum(height.At(x, y)) / Lum(clear.At(x, y));
                predicted += transmittance(x, y, 0.4f);
                ++count;
            }
        }
        measured /= count;
        predicted /= count;
    };
    double top = 0.0;
    double topPredicted = 0.0;
    double bottom = 0.0;
    double bottomPredicted = 0.0;
    band(0, 6, top, topPredicted);
    band(30, 36, bottom, bottomPredicted);
    EXPECT_NEAR(top, topPredicted, 0.04);
    EXPECT_NEAR(bottom, bottomPredicted, 0.04);
    EXPECT_GT(top, bottom + 0.3);
}

// Dispersion through a glass ball off the axis of an emissive edge: with a
// spread of 0.05 the red and blue images of the edge land apart; without it
// every path carries all three channels and they coincide.
TEST_F(PathTracerLobesTest, DispersionSeparatesTheChannels) {
    if (!StartTracing()) {
        return;
    }
    renderer->settings.ptBounces = 6;
    const PTCamera camera = LookAt({0.0f, 1.0f, -4.0f}, {0.0f, 1.0f, 0.0f});
    core::World world;
    AddEdgeWall(world, -0.6f);
    Add(world, kSphere, {0.0f, 1.0f, -1.0f}, glm::vec3(2.6f), Glass(1.5f));
    const auto separation = [&](const char* line) {
        (void)Run(line);
        const PTTexels image = Render(world, camera, 48);
        const std::vector<float> red = RowProfile(image, 14, 21, 0);
        const std::vector<float> blue = RowProfile(image, 14, 21, 2);
        float most = 0.0f;
        for (std::size_t x = 0; x < red.size(); ++x) {
            most = std::max(most, std::abs(red[x] - blue[x]));
        }
        return most;
    };
    const float without = separation("r.pt.dispersion 0");
    const float with = separation("r.pt.dispersion 0.05");
    EXPECT_LT(without, 0.05f);
    EXPECT_GT(with, 0.3f) << "without " << without;
}

// Depth of field focused on a near edge: it stays sharp while the edge of a
// far wall widens with the aperture, on a disk or a six-bladed polygon.
// Motion blur smears the near edge too.
TEST_F(PathTracerLobesTest, ApertureBlursOnlyWhatIsOutOfFocus) {
    if (!StartTracing()) {
        return;
    }
    renderer->settings.ptBounces = 1;
    const PTCamera camera = LookAt({0.0f, 1.0f, -4.0f}, {0.0f, 1.0f, 0.0f});
    core::World world;
    // Near: white for x < -0.5 at distance 3. Far: white for x > 1.5 at
    // distance 12, black between.
    Add(world, kCube, {-1.5f, 1.0f, -1.0f}, {2.0f, 20.0f, 0.2f}, Emitter(1.0f));
    Add(world, kCube, {6.5f, 1.0f, 8.25f}, {10.0f, 40.0f, 0.5f}, Emitter(1.0f));
    Add(world, kCube, {-8.5f, 1.0f, 8.75f}, {20.0f, 40.0f, 0.5f}, Emitter(0.0f));
    struct Case {
        const char* what;
        std::vector<const char*> lines;
        int nearMax;
        int farMin;
        int farMax;
    };
    const Case cases[] = {
        {"pinhole", {}, 2, 0, 2},
        {"disk", {"r.pt.dof.aperture 0.5", "r.pt.dof.focus 3"}, 2, 5, 20},
        {"six blades", {"r.pt.dof.aperture 0.5", "r.pt.dof.focus 3", "r.pt.dof.blades 6"}, 2, 5, 20},
        {"motion blur", {"r.pt.mblur 0.5 0 0"}, 20, 0, 20},
    };
    for (const Case& c : cases) {
        for (const char* line : c.lines) {
            (void)Run(line);
        }
        const PTTexels image = Render(world, camera, 24);
        const std::vector<float> profile = RowProfile(image, 12, 24);
        const int nearWidth = TransitionWidth(profile, 18, 31, 1.0f);
        const int farWidth = TransitionWidth(profile, 31, 50, 1.0f);
        EXPECT_LE(nearWidth, c.nearMax) << c.what;
        EXPECT_GE(farWidth, c.farMin) << c.what;
        EXPECT_LE(farWidth, c.farMax) << c.what;
        if (std::string(c.what) == "motion blur") {
            EXPECT_GE(nearWidth, 3) << c.what;
        }
        for (const char* line : {"r.pt.dof.aperture 0", "r.pt.dof.blades 0", "r.pt.mblur off"}) {
            (void)Run(line);
        }
    }
}

}  // namespace
}  // namespace kavo::test
