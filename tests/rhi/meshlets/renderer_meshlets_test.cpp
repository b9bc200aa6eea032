// The meshlet path on lavapipe in an Xvfb window with the validation layer:
// start-up lines, the demo grid's ids read back from the visibility image
// where the camera projects each instance, the per-frame-slot instance
// records, the resize, the meshlet-visibility view of the composite, the
// seven commands' replies, and a device opened without mesh shaders.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/meshlets/meshlet_instance_gather.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/meshlets/meshlet_hash_colour.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::GPUMeshletInstance;
using rhi::Renderer;

constexpr const char* kMeshShaderCommands[] = {"r.meshshader_demo",  "r.meshlet_demo", "r.pom",           "r.clouds",
                                               "r.meshlet.colorize", "r.pom.shadow",   "r.meshlet.static"};

// Looking straight down on the demo grid from above its middle instance.
const glm::vec3 kEye(5.0f, 14.0f, 0.0f);

glm::mat4 GridCamera(int width, int height) {
    return rhi::MakeCameraProjection(60.0f, static_cast<float>(width), static_cast<float>(height)) *
           glm::lookAtLH(kEye, glm::vec3(5.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
}

// The pixel a world point lands on.
glm::ivec2 Project(const glm::mat4& viewProj, const glm::vec3& point, std::uint32_t width, std::uint32_t height) {
    const glm::vec4 clip = viewProj * glm::vec4(point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {static_cast<int>((ndc.x * 0.5f + 0.5f) * static_cast<float>(width)),
            static_cast<int>((ndc.y * 0.5f + 0.5f) * static_cast<float>(height))};
}

// Copies the shader-readable id image back to the host, leaving it shader-readable.
std::vector<std::uint32_t> ReadIds(Renderer& renderer) {
    const rhi::MeshletRenderer& m = *renderer.meshlets;
    const VkExtent2D size = m.VisibilityExtent();
    renderer.device->WaitIdle();
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(size.width) * size.height);
    const ImageUse use{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_ACCESS_SHADER_READ_BIT};
    if (!CopyImageRegion(*renderer.device, m.IdImage().image, use, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0},
                         {size.width, size.height, 1}, ids.data(), ids.size() * 4)) {
        return {};
    }
    return ids;
}

std::array<float, 3> HashColour(std::uint32_t v) {
    return MeshletHashColour(v);
}

class MeshletVisibilityTest : public WindowedRendererTest {
protected:
    MeshletVisibilityTest() {
        windowWidth = 320;
        windowHeight = 180;
        // The suite's tests start the renderer alike and put back the size
        // they change; the one that checks the start itself has its own.
        shareRendererInSuite = true;
    }

    // One whole frame of the world seen by the grid camera.
    void RenderFrame(core::World& world, bool capture = false) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, GridCamera(windowWidth, windowHeight), kEye, kNullEntity);
        if (capture) {
            renderer->RequestSwapchainCapture();
        }
        renderer->EndFrame();
    }

    std::uint32_t IdAt(const std::vector<std::uint32_t>& ids, glm::ivec2 pixel) const {
        return ids[static_cast<std::size_t>(pixel.y) * renderer->meshlets->VisibilityExtent().width +
                   static_cast<std::size_t>(pixel.x)];
    }

    // Every instance of the grid is seen at its projected centre with its
    // own instance number and in-range meshlet and triangle numbers.
    void ExpectGridIds(const std::vector<std::uint32_t>& ids) {
        const VkExtent2D size = renderer->meshlets->VisibilityExtent();
        const glm::mat4 viewProj = GridCamera(static_cast<int>(size.width), static_cast<int>(size.height));
        const std::array<GPUMeshletInstance, 9> grid = rhi::MeshletDemoGrid(0);
        for (std::uint32_t i = 0; i < grid.size(); ++i) {
            const glm::ivec2 pixel = Project(viewProj, glm::vec3(grid[i].model[3]), size.width, size.height);
            const std::uint32_t id = IdAt(ids, pixel);
            ASSERT_NE(id, 0u) << "instance " << i << " at " << pixel.x << "," << pixel.y;
            const rhi::VisibilityIdParts parts = rhi::DecodeVisibilityId(id);
            EXPECT_EQ(parts.instance, i);
            const auto& meshlets = renderer->vk->meshletData[grid[i].meshID].meshlets;
            ASSERT_LT(parts.meshlet, meshlets.size()) << i;
            EXPECT_LT(parts.triangle, meshlets[parts.meshlet].triangleCount) << i;
        }
        EXPECT_EQ(IdAt(ids, {2, 2}), 0u);  // no geometry in the corner
    }
};

// Checks the start's log and the first frames' slots, under synchronization
// checks: a renderer of its own.
class MeshletVisibilityStartTest : public MeshletVisibilityTest {
protected:
    MeshletVisibilityStartTest() { shareRendererInSuite = false; }
};

TEST_F(MeshletVisibilityStartTest, DemoGridIdsLandWhereTheCameraProjectsThem) {
    // Two frames in flight share the visibility images: the synchronization
    // checks watch the pass's barriers against the previous frame's reads.
    KeepValidationLayerMapped();
    renderer->settings.deviceSynchronizationValidation = true;
    LogCapture log;
    ASSERT_TRUE(InitializeRenderer());
    for (const char* line :
         {"Mesh shader pipeline online (cube demo)", "Meshlet pipeline online (task+mesh, GPU cone+frustum cull)",
          "Meshlet VIS pipeline online (R32_UINT visibility-ID output)",
          "Visibility buffer ready (320x180 R32_UINT, 225 KB)"}) {
        EXPECT_TRUE(log.Has(line)) << line;
    }
    renderer->settings.taa = false;  // ids at exact pixel centres: no jitter
    // The resolve set-up made one instance array per frame slot; both start zeroed here.
    for (auto& buffer : renderer->meshlets->InstanceBuffers()) {
        ASSERT_NE(buffer, nullptr);
        const std::vector<std::uint8_t> zeros(rhi::kMeshletInstanceArrayBytes, 0);
        buffer->UpdateData(zeros.data(), zeros.size(), 0);
    }

    // r.meshlet.static alone changes nothing: no ids, no entity taken from the batch.
    core::World world;
    const EntityID box = AddMeshEntity(world, glm::vec3(5.0f, 1.0f, 0.0f), core::MeshComponent{0, 0, true, false});
    renderer->settings.meshletStatic = true;
    RenderFrame(world);
    std::vector<std::uint32_t> ids = ReadIds(*renderer);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), static_cast<std::ptrdiff_t>(ids.size()));
    EXPECT_FALSE(renderer->meshlets->IsDrawn(box));

    // The demo grid, drawn in frame slot 1: only that slot's instance array is written.
    renderer->settings.meshletStatic = false;
    renderer->settings.meshletDemo = true;
    ASSERT_EQ(renderer->frameIndex, 1u);
    RenderFrame(world);
    ids = ReadIds(*renderer);
    ASSERT_FALSE(ids.empty());
    ExpectGridIds(ids);
    std::array<GPUMeshletInstance, 64> written{};
    ASSERT_TRUE(renderer->meshlets->InstanceBuffers()[1]->ReadbackData(written.data(), sizeof(written), 0));
    const std::array<GPUMeshletInstance, 9> grid = rhi::MeshletDemoGrid(rhi::DefaultTextureSlot(*renderer));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_EQ(written[i].model, grid[i].model) << i;
        EXPECT_EQ(written[i].meshID, grid[i].meshID) << i;
    }
    EXPECT_EQ(written[9].baseColor, glm::vec4(0.55f, 0.95f, 0.85f, 1.0f));
    std::array<std::uint8_t, rhi::kMeshletInstanceArrayBytes> other{};
    ASSERT_TRUE(renderer->meshlets->InstanceBuffers()[0]->ReadbackData(other.data(), other.size(), 0));
    EXPECT_EQ(std::count(other.begin(), other.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(other.size()));

    // Static mode: the entity is drawn by the meshlet path as instance 0.
    renderer->settings.meshletStatic = true;
    RenderFrame(world);
    ids = ReadIds(*renderer);
    ASSERT_FALSE(ids.empty());
    EXPECT_TRUE(renderer->meshlets->IsDrawn(box));
    const VkExtent2D size = renderer->meshlets->VisibilityExtent();
    const glm::ivec2 centre =
        Project(GridCamera(windowWidth, windowHeight), glm::vec3(5.0f, 1.5f, 0.0f), size.width, size.height);
    const std::uint32_t id = IdAt(ids, centre);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(rhi::DecodeVisibilityId(id).instance, 0u);
    EXPECT_EQ(IdAt(ids, Project(GridCamera(windowWidth, windowHeight), glm::vec3(2.5f, 0.0f, -2.5f), size.width,
                                size.height)),
              0u);  // the grid is gone
}

TEST_F(MeshletVisibilityTest, ResizeRecreatesTheIdImage) {
    ASSERT_TRUE(InitializeRenderer());
    renderer->settings.taa = false;
    renderer->settings.meshletDemo = true;
    const VkImage before = renderer->meshlets->IdImage().image;
    LogCapture log;
    windowWidth = 200;
    windowHeight = 120;
    SDL_SetWindowSize(window, windowWidth, windowHeight);
    renderer->Resize(200, 120);
    EXPECT_TRUE(log.Has("Visibility buffer ready (200x120 R32_UINT, 93 KB)"));
    EXPECT_EQ(renderer->meshlets->VisibilityExtent().width, 200u);
    EXPECT_EQ(renderer->meshlets->VisibilityExtent().height, 120u);
    EXPECT_NE(renderer->meshlets->IdImage().image, VK_NULL_HANDLE);
    (void)before;  // a new image may reuse the old handle value; its size is what counts
    core::World world;
    RenderFrame(world);
    const std::vector<std::uint32_t> ids = ReadIds(*renderer);
    ASSERT_EQ(ids.size(), 200u * 120u);
    ExpectGridIds(ids);
    // Back to the suite's size, at which the next test takes the renderer over.
    windowWidth = 320;
    windowHeight = 180;
    SDL_SetWindowSize(window, windowWidth, windowHeight);
    renderer->Resize(320, 180);
}

// r.aurora.sdf.viz 10: black where no meshlet is, and inside the first box
// only the hash colours of its twelve triangles' ids. The box's faces share
// no vertices, so the build gives it six meshlets of two triangles: its ids
// are meshlet 0..5, instance 0, triangle 0..1.
TEST_F(MeshletVisibilityTest, VisibilityViewShowsHashColoursOfTheIds) {
    ASSERT_TRUE(InitializeRenderer());
    renderer->settings.taa = false;
    renderer->settings.meshletDemo = true;
    renderer->settings.auroraSdfViz = 10;
    core::World world;
    RenderFrame(world);
    RenderFrame(world, true);
    TempDir dir;
    const auto path = dir.Path() / "vis.png";
    ASSERT_TRUE(renderer->CaptureSwapchainToPNG(path.string()));
    const RgbaImage picture = LoadPng(path);
    ASSERT_EQ(picture.width, windowWidth);
    const bool srgb = renderer->swapchain->GetFormat() == rhi::Format::RGBA8Srgb ||
                      renderer->swapchain->GetFormat() == rhi::Format::BGRA8Srgb;
    const auto encode = [srgb](float c) {
        const float v = srgb ? (c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f) : c;
        return static_cast<int>(std::lround(v * 255.0f));
    };
    const auto pixel = [&picture](glm::ivec2 p) {
        const std::size_t at = (static_cast<std::size_t>(p.y) * picture.width + p.x) * 4;
        return std::array<int, 3>{picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]};
    };
    EXPECT_EQ(pixel({2, 2}), (std::array<int, 3>{0, 0, 0}));
    const glm::mat4 viewProj = GridCamera(windowWidth, windowHeight);
    const glm::ivec2 centre = Project(viewProj, glm::vec3(2.5f, 0.5f, -2.5f), windowWidth, windowHeight);
    int matched = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const std::array<int, 3> seen = pixel(centre + glm::ivec2(dx, dy));
            bool found = false;
            for (std::uint32_t n = 0; n < 12 && !found; ++n) {
                const std::array<float, 3> hash = HashColour(rhi::EncodeVisibilityId(n / 2, 0, n % 2));
                found = std::abs(seen[0] - encode(hash[0])) <= 1 && std::abs(seen[1] - encode(hash[1])) <= 1 &&
                        std::abs(seen[2] - encode(hash[2])) <= 1;
            }
            EXPECT_TRUE(found) << "pixel " << dx << "," << dy << " = " << seen[0] << " " << seen[1] << " " << seen[2];
            matched += found ? 1 : 0;
        }
    }
    EXPECT_EQ(matched, 49);
}

// The cube demo: a purple cube at (3, 1, 0) while r.meshshader_demo is on,
// nothing there while it is off.
TEST_F(MeshletVisibilityTest, CubeDemoDrawsItsCubeOnlyWhileOn) {
    ASSERT_TRUE(InitializeRenderer());
    renderer->settings.taa = false;
    const glm::vec3 eye(3.0f, 3.0f, -4.0f);
    const glm::mat4 viewProj =
        rhi::MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)) *
        glm::lookAtLH(eye, glm::vec3(3.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    core::World world;
    TempDir dir;
    const auto centreColour = [&](bool demo) {
        renderer->settings.meshShaderDemo = demo;
        DrawFramesCapturingLast(world, viewProj, eye, 2);
        const auto path = dir.Path() / (demo ? "on.png" : "off.png");
        EXPECT_TRUE(renderer->CaptureSwapchainToPNG(path.string()));
        const RgbaImage picture = LoadPng(path);
        const std::size_t at = (static_cast<std::size_t>(windowHeight / 2) * picture.width + windowWidth / 2) * 4;
        return std::array<int, 3>{picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]};
    };
    const auto purple = [](const std::array<int, 3>& c) { return c[0] > c[1] + 15 && c[2] > c[1] + 15; };
    const std::array<int, 3> on = centreColour(true);
    EXPECT_TRUE(purple(on)) << on[0] << " " << on[1] << " " << on[2];
    const std::array<int, 3> off = centreColour(false);
    EXPECT_FALSE(purple(off)) << "off " << off[0] << " " << off[1] << " " << off[2];
}

TEST_F(MeshletVisibilityTest, CommandsReplyAndStoreTheirSettings) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {"r.meshshader_demo 1", "r.meshshader_demo = 1"},
        {"r.meshshader_demo off", "r.meshshader_demo = 1"},
        {"r.meshshader_demo 0", "r.meshshader_demo = 0"},
        {"r.meshlet_demo 1", "r.meshlet_demo = 1"},
        {"r.meshlet.colorize 1", "r.meshlet.colorize = 1"},
        {"r.pom.shadow 1", "r.pom.shadow = 1"},
        {"r.meshlet.static", "r.meshlet.static = 0"},
        {"r.clouds 1.7", "r.clouds = 1.000000"},
        {"r.clouds -3", "r.clouds = 0.000000"},
        {"r.clouds 0.25", "r.clouds = 0.250000"},
        {"r.clouds Off", "usage: r.clouds <coverage|off>"},
        {"r.clouds", "r.clouds = 0.250000"},
        {"r.clouds off", "r.clouds = off"},
        {"r.clouds", "r.clouds = 0.000000"},
        {"r.clouds 0.5", "r.clouds = 0.500000"},
        {"r.clouds nan", "usage: r.clouds <coverage|off>"},
        {"r.clouds inf", "usage: r.clouds <coverage|off>"},
        {"r.clouds", "r.clouds = 0.500000"},
        {"r.pom -0.2", "r.pom = 0.000000"},
        {"r.pom 0.05", "r.pom = 0.050000"},
        {"r.pom abc", "usage: r.pom <scale|off>"},
        {"r.pom", "r.pom = 0.050000"},
        {"r.pom off", "r.pom = off"},
        {"r.pom", "r.pom = 0.000000"},
        {"r.pom nan", "r.pom = 0.000000"},
        {"r.pom 3.5x", "usage: r.pom <scale|off>"},
        {"r.pom 3.5", "r.pom = 3.500000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_FALSE(renderer->settings.meshShaderDemo);
    EXPECT_TRUE(renderer->settings.meshletDemo && renderer->settings.meshletColorize && renderer->settings.pomShadow);
    EXPECT_EQ(renderer->settings.clouds, 0.5f);  // neither "nan" nor "inf" reached it
    EXPECT_EQ(renderer->settings.pom, 3.5f);
    EXPECT_EQ(console.GetCommands().at("r.clouds").help,
              "Volumetric cloud coverage (0/off = clear sky). Usage: r.clouds <coverage|off>");
    EXPECT_EQ(console.GetCommands().at("r.pom").help,
              "Raster parallax occlusion mapping depth scale (0/off disables). Usage: r.pom <scale|off>");
}

// A device opened without mesh shading takes the skip path: none of the
// seven commands exists (when no earlier renderer of this process made them,
// as CTest runs this suite) while the cull commands do, and frames render
// with the static batch alone.
class MeshShaderlessRendererTest : public WindowedRendererTest {};

TEST_F(MeshShaderlessRendererTest, NoCommandsAndNoMeshletPath) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    std::vector<bool> earlier;
    for (const char* name : kMeshShaderCommands) {
        earlier.push_back(console.HasCommand(name));
    }
    renderer->settings.deviceMeshShaders = false;
    LogCapture log;
    ASSERT_TRUE(InitializeRenderer());
    EXPECT_FALSE(renderer->device->GetCaps().meshShader);
    EXPECT_TRUE(log.Has("Mesh shader pipeline skipped (VK_EXT_mesh_shader unavailable)"));
    EXPECT_FALSE(log.Has("Mesh shader pipeline online (cube demo)"));
    for (std::size_t i = 0; i < std::size(kMeshShaderCommands); ++i) {
        const std::string name = kMeshShaderCommands[i];
        // A command left by an earlier renderer answers for that dead renderer only.
        EXPECT_EQ(console.Execute(name + " 1"),
                  earlier[i] ? std::string(Renderer::kNoRendererReply) : "Unknown command: " + name);
    }
    EXPECT_EQ(console.Execute("r.cull"), "r.cull = 1");
    EXPECT_EQ(renderer->vk->meshletBuffers[0].set, VK_NULL_HANDLE);
    EXPECT_TRUE(
        log.Has("Visibility buffer ready (96x64 R32_UINT, 24 KB)"));  // the composite's view still has its input

    renderer->settings.meshletDemo = true;
    renderer->settings.meshletStatic = true;
    core::World world;
    const EntityID box = world.CreateEntity();
    world.AddComponent(box, Transform{});
    world.AddComponent(box, core::MeshComponent{0, 0, true, false});
    for (int frame = 0; frame < 2; ++frame) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, GridCamera(windowWidth, windowHeight), kEye, kNullEntity);
        renderer->EndFrame();
    }
    EXPECT_FALSE(renderer->meshlets->IsDrawn(box));
}

}  // namespace
}  // namespace kavo::test
