// The distance fields and the surface cache through the renderer's own
// start-up, frames, commands and shutdown, in an Xvfb window on lavapipe
// with the validation layer and its synchronization checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using AuroraStartupTest = WindowedRendererTest;

// Walks the log once, moving to the next expected message only on an exact match of the whole
// line. Other lines may lie between, and a repeated message needs a line for each repeat. The walk
// stops advancing at the first message it can't find, so that is the one reported, even when later
// ones were logged.
void ExpectInOrder(const LogCapture& log, const std::vector<std::string>& messages) {
    std::size_t next = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        if (next < messages.size() && line.message == messages[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, messages.size()) << "missing or out of order: " << (next < messages.size() ? messages[next] : "");
}

// Runs one renderer from start-up to shutdown, and the order of the steps matters: the bake count,
// the replies and the released handles all depend on what earlier steps left behind.
TEST_F(AuroraStartupTest, StartsBakesComposesAndAnswersItsCommands) {
    KeepValidationLayerMapped();
    renderer->settings.deviceSynchronizationValidation = true;
    // Has to exist before InitializeRenderer, whose start-up lines are checked below.
    LogCapture log;
    ASSERT_TRUE(InitializeRenderer());
    ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());

    std::size_t sampleLines = 0;
    std::size_t unnamed = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        if (line.message.find(" SDF samples: ") != std::string::npos) {
            ++sampleLines;
            // With position 0, rfind can match only at the start of the line, so this is a prefix
            // test.
            unnamed += line.message.rfind("Aurora ? SDF samples: ", 0) == 0 ? 1 : 0;
        }
    }
    // One line for each mesh slot; the 569 - 4 = 565 slots past the primitives are logged with "?"
    // for a name.
    EXPECT_EQ(sampleLines, 569u);
    EXPECT_EQ(unnamed, 565u);
    // The figures follow from the sizes: the sphere's far sample is the corner of the volume,
    // sqrt(3) * 1.5 - 0.5 = 2.098, and five volumes of 32^3 two-byte samples take 327680 bytes, or
    // 320 KB. A change of format, resolution or wording has to be made here too.
    ExpectInOrder(log, {"Aurora cube SDF samples: center=-0.500 mid-face=0.500 far=1.732",
                        "Aurora sphere SDF samples: center=-0.500 mid-face=0.500 far=2.098",
                        "Aurora mesh SDFs uploaded (569 meshes × 32^3 R16_SFLOAT in 5 volumes, slots 4-568 sharing "
                        "the empty one, 320 KB total)",
                        "Aurora global SDF ready (128^3 R16G16_SFLOAT, 8192 KB, world extent ±16 m, max 256 entities)",
                        "Aurora surface cache ready (64x64 x 54 layers RGBA16F, 1728 KB)",
                        "Aurora surface cache bake pipeline ready",
                        "Aurora mesh volume of slot 8: 2480 triangles in a 3.36 x 1.89 x 4.37 m box (atlas layer 4)",
                        "Renderer initialized successfully (indexed PBR vertex format)"});
    // Checked apart, because ExpectInOrder passes over any line it does not expect.
    EXPECT_FALSE(log.Contains("Failed to create Aurora"));
    // The built-in meshes past the primitives have their layers; no volume
    // is baked before a compose gathers an entity of its slot.
    EXPECT_EQ(renderer->distanceFields->PendingVolumeCount(), 5u);
    EXPECT_FALSE(log.Contains("Aurora mesh volumes baked"));
    EXPECT_FALSE(log.Contains("Failed to create surface cache bake pipeline"));
    EXPECT_TRUE(renderer->settings.surfaceCacheRefresh) << "the first frame bakes";

    core::World world;
    // Slots 0 to 3 at x = -3, -1, 1 and 3: only primitives, so the composes below need none of the
    // pending volumes.
    for (int i = 0; i < 4; ++i) {
        AddMeshEntity(world, glm::vec3(static_cast<float>(i) * 2.0f - 3.0f, 0.5f, 0.0f),
                      core::MeshComponent{static_cast<std::uint32_t>(i), 0, true, true});
    }
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const glm::mat4 viewProj(1.0f);
    // A software device starts with the screen probes off, and no view reads
    // the volume: a frame then gathers and composes nothing.
    ASSERT_FALSE(renderer->settings.auroraProbes);
    // Drawing needs a frame that has really begun, so each frame here asserts IsFrameBegun before
    // DrawScene.
    renderer->BeginFrame();
    ASSERT_TRUE(renderer->IsFrameBegun());
    renderer->DrawScene(world, viewProj, glm::vec3(0.0f, 1.0f, -5.0f), EntityID{});
    renderer->EndFrame();
    EXPECT_EQ(renderer->distanceFields->EntityCount(), 0u);
    EXPECT_FALSE(renderer->settings.surfaceCacheRefresh) << "the first frame bakes";
    // The distance-field view reads it.
    EXPECT_EQ(console.Execute("r.aurora.sdf.viz 1"), "r.aurora.sdf.viz = 1");
    for (int frame = 0; frame < 8; ++frame) {
        if (frame == 4) {
            // The command ignores its extra words and only raises the flag; the frame drawn next
            // clears it, as the check after EndFrame shows.
            EXPECT_EQ(console.Execute("r.surfacecache.refresh a b"), "r.surfacecache.refresh queued");
            EXPECT_TRUE(renderer->settings.surfaceCacheRefresh);
        }
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, viewProj, glm::vec3(0.0f, 1.0f, -5.0f), EntityID{});
        renderer->EndFrame();
        EXPECT_FALSE(renderer->settings.surfaceCacheRefresh) << "frame " << frame;
        EXPECT_EQ(renderer->distanceFields->EntityCount(), 5u) << "the four entities and the default ground";
    }
    // One bake from the very first frame and one from the refresh before frame 4; the other frames
    // must reuse the cache.
    EXPECT_EQ(renderer->surfaceCache->BakeCount(), 2u);

    // Both passes are timed inside the shadow and GI zone.
    if (renderer->profiler->TimestampsUsable()) {
        // Only where timestamps work, as the table has no timings to show otherwise.
        const std::string table = console.Execute("r.profilegpu");
        const std::size_t parent = table.find("Shadows+GI");
        ASSERT_NE(parent, std::string::npos) << table;
        // Searching from the parent's offset accepts a pass only if it is listed after
        // "Shadows+GI".
        EXPECT_NE(table.find("AuroraSDF", parent), std::string::npos) << table;
        EXPECT_NE(table.find("SurfaceCache", parent), std::string::npos) << table;
        const auto depthOf = [&](const char* name) {
            for (const rhi::GPUProfileRow& row : renderer->profiler->Rows()) {
                if (row.name == name) {
                    return static_cast<int>(row.depth);
                }
            }
            // A missing name gives -1, which could pass for the parent of a row at depth 0; the
            // ASSERT_NE on the table above rules out a missing parent first.
            return -1;
        };
        EXPECT_EQ(depthOf("AuroraSDF"), depthOf("Shadows+GI") + 1);
        EXPECT_EQ(depthOf("SurfaceCache"), depthOf("Shadows+GI") + 1);
    }

    // The rows run in order and share state, so a query shows what the row before it left. Numbers
    // outside the range are clamped, while text that is no whole number, or one too large to parse
    // such as 99999999999, gets the usage reply and changes nothing: after "x" the value is still
    // 575. For r.aurora.global, "0" turns it off, while "00" and "off" turn it on.
    const std::pair<const char*, const char*> replies[] = {
        {"r.aurora.sdf.viz 1000", "r.aurora.sdf.viz = 575"},
        {"r.aurora.sdf.viz x", "usage: r.aurora.sdf.viz <0..10>"},
        {"r.aurora.sdf.viz", "r.aurora.sdf.viz = 575"},
        {"r.aurora.sdf.viz -3", "r.aurora.sdf.viz = 0"},
        {"r.aurora.sdf.viz 9", "r.aurora.sdf.viz = 9"},
        {"r.aurora.sdf.viz 8abc", "usage: r.aurora.sdf.viz <0..10>"},
        {"r.aurora.sdf.viz 99999999999", "usage: r.aurora.sdf.viz <0..10>"},
        {"r.aurora.sdf.viz 5 7", "r.aurora.sdf.viz = 5"},
        {"r.surfacecache.refresh", "r.surfacecache.refresh queued"},
        {"r.aurora.global 00", "r.aurora.global = 1"},
        {"r.aurora.global 0", "r.aurora.global = 0"},
        {"r.aurora.global", "r.aurora.global = 0"},
        {"r.aurora.global off", "r.aurora.global = 1"},
    };
    for (const auto& [line, reply] : replies) {
        EXPECT_EQ(console.Execute(line), reply) << line;
    }
    // Reads the settings themselves, so a command that replied correctly without storing its value
    // would fail here.
    EXPECT_EQ(renderer->settings.auroraSdfViz, 5u);
    EXPECT_TRUE(renderer->settings.auroraGlobal);

    // Called in the test body so that the handles can be inspected afterwards; the objects that
    // held them outlive their Vulkan resources.
    renderer->Shutdown();
    EXPECT_EQ(renderer->distanceFields->GlobalVolume().image, VK_NULL_HANDLE);
    // Slot 568 is one of those sharing the empty volume, so its handle must be cleared as well as
    // those of slots with their own.
    EXPECT_EQ(renderer->distanceFields->MeshVolume(568).image, VK_NULL_HANDLE);
    EXPECT_EQ(renderer->distanceFields->PendingVolumeCount(), 0u);
    EXPECT_EQ(renderer->surfaceCache->Cache().image, VK_NULL_HANDLE);
    // The command is still registered after shutdown but must answer without a renderer to act on.
    EXPECT_EQ(console.Execute("r.aurora.global 0"), rhi::Renderer::kNoRendererReply);
}

}  // namespace
}  // namespace kavo::test
