/*
 * Checks the renderer's state and bookkeeping without drawing a frame: its defaults, texture slot
 * lookup, shutdown and settings commands, along with the choice of a mesh's detail level.
 * Renderers here are built directly and never run Initialize, so a test that needs an initialised
 * one fills in the device, the textures and the flag by hand. Only the shutdown test that does
 * this creates a Vulkan device. The command test types lines into the console from
 * ConsoleSystem::Get() and reads back both the reply and the stored setting, and its steps build
 * on the settings left by the earlier ones.
 */
#include "engine/rhi/renderer.h"
#include "engine/rhi/private/virtual_texture/rvt_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/console/console_system.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

TEST(Renderer, ConstructedWithThePerFrameDefaults) {
    Renderer r;
    EXPECT_EQ(r.device, nullptr);
    EXPECT_EQ(r.swapchain, nullptr);
    EXPECT_FALSE(r.initialized);
    EXPECT_EQ(r.displayWidth, 0u);
    EXPECT_EQ(r.renderHeight, 0u);
    EXPECT_EQ(r.frameIndex, 0u);
    EXPECT_EQ(r.textureTable->NextId(), 0u);
    // The white texture's id is 0 even before a texture exists, so 0 cannot stand for "none"; the
    // optional built-in textures below use -1 for that.
    EXPECT_EQ(r.textureTable->WhiteId(), 0u);
    EXPECT_EQ(r.textureTable->Builtins().ptCheckerTextureId, -1);
    EXPECT_EQ(r.textureTable->Builtins().grassGradientTextureId, -1);
    EXPECT_EQ(r.sunDirection, glm::vec3(0.3f, 1.0f, 0.5f));
    EXPECT_EQ(r.sunColor, glm::vec3(1.0f, 0.95f, 0.85f));
    EXPECT_EQ(r.sunIntensity, 3.0f);
    EXPECT_EQ(r.ambient, glm::vec4(0.4f, 0.45f, 0.6f, 0.15f));
    EXPECT_FALSE(r.sunOverride);
    EXPECT_TRUE(r.sunCastsShadows);
    EXPECT_EQ(r.cameraView, glm::mat4(1.0f));
    EXPECT_EQ(r.cameraProjection, glm::mat4(1.0f));
    EXPECT_TRUE(r.pointLights.empty() && r.spotLights.empty() && r.areaLights.empty() && r.debugLines.empty());
    EXPECT_FALSE(r.previewMeshEnabled);
    EXPECT_EQ(r.previewMeshId, 0u);
    EXPECT_EQ(r.previewMeshColor, glm::vec4(1.0f));
    EXPECT_EQ(r.renderLayerMask, 0xFFFFFFFFu);
}

TEST(Renderer, SettingsHoldTheirDefaults) {
    const rhi::RendererSettings s = Renderer().settings;
    EXPECT_EQ(s.renderScale, 1.0f);
    // Flags that share a default are checked as one expression, so a failure names the group and
    // not the flag that changed.
    EXPECT_TRUE(s.upscale && s.upscaleHistoryReset && s.compositeEasu && s.sky && s.sceneDraws);
    EXPECT_FALSE(s.wireframe || s.sceneLite || s.gpuCull || s.cullStats || s.vrsEnable);
    EXPECT_EQ(s.sceneSkipSlot, -1);
    EXPECT_TRUE(s.multiDrawIndirect && s.groundPlane);
    EXPECT_EQ(s.shadowCascades, 4u);
    EXPECT_EQ(s.vrsRate, 10u);
    EXPECT_EQ(s.frozenFrustum, glm::mat4(1.0f));
    EXPECT_EQ(s.profileGpuAutoFrames, -1);
    EXPECT_TRUE(s.taa);
    EXPECT_FALSE(s.taaHistoryValid);
    EXPECT_EQ(s.taaSharpen, 0.3f);
    EXPECT_EQ(s.bloomIntensity, 0.6f);
    EXPECT_EQ(s.bloomRadius, 4.0f);
    EXPECT_EQ(s.lensFlare, 0.45f);
    EXPECT_EQ(s.dither, 0.003921569f);
    EXPECT_EQ(s.fogDensity, 0.008f);
    EXPECT_EQ(s.aerialMaxDistance, 32000.0f);
    // Lies outside the 0..1 that r.material.metallic takes, so it cannot be mistaken for a value
    // somebody set.
    EXPECT_EQ(s.materialMetallic, -1.0f);
    EXPECT_EQ(s.materialIor, -1.0f);
    EXPECT_EQ(s.rtAoRadius, 0.5f);
    EXPECT_EQ(s.rtShadowsMaxDistance, 1000.0f);
    EXPECT_EQ(s.ddgiOrigin, glm::vec3(-9.0f, 0.5f, -9.0f));
    // EXPECT_EQ compares floats exactly, and the default is the next float below 4/3; writing 4.0f
    // / 3.0f here would fail.
    EXPECT_EQ(s.ddgiSpacing.y, std::nextafter(4.0f / 3.0f, 0.0f));
    EXPECT_EQ(s.ddgiSpacing.x, 18.0f / 7.0f);
    EXPECT_EQ(s.ptBounces, 8u);
    EXPECT_EQ(s.ptAdaptiveMax, 1u);
    EXPECT_EQ(s.ptDofFocus, 5.0f);
    EXPECT_EQ(s.ptEye, -1.0f);
    EXPECT_EQ(s.ptFogColor, glm::vec3(1.0f));
    EXPECT_TRUE(s.surfaceCacheRefresh);
    EXPECT_EQ(s.vsmMaxPages, 256u);
    EXPECT_EQ(s.reflectionProbeCount, 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.reflectionProbePositions[i], glm::vec3(0.0f, 2.0f, 0.0f));
        EXPECT_EQ(s.reflectionProbeRadii[i], 500.0f);
    }
    EXPECT_EQ(s.particlesShapeSize, glm::vec3(0.5f));
    EXPECT_EQ(s.particlesAttractor, glm::vec3(0.0f, 2.0f, -1.0f));
    EXPECT_EQ(s.particlesConeHalfAngle, 1.2f);
    EXPECT_EQ(s.particlesMaxSpeed, 6.4f);
    EXPECT_FALSE(s.rvtSamplingEnabled || s.lightmapEnabled);
    EXPECT_TRUE(s.rvtPageTableDirty);
    EXPECT_EQ(s.shadowMapResolution, 2048u);
}

TEST(Renderer, TextureBindlessSlotLookup) {
    Renderer r;
    // With no textures made yet, even id 0 is past the end and gives -1 instead of an element
    // access.
    EXPECT_EQ(r.GetTextureBindlessSlot(0), -1);
    r.textureTable->Entries().resize(3);
    r.textureTable->Entries()[1].bindlessSlot = 7;  // texture 0 and 2 were made without bindless
    EXPECT_EQ(r.GetTextureBindlessSlot(0), -1);
    EXPECT_EQ(r.GetTextureBindlessSlot(1), 7);
    EXPECT_EQ(r.GetTextureBindlessSlot(2), -1);
    EXPECT_EQ(r.GetTextureBindlessSlot(3), -1);  // one past the textures made so far
    // The largest id guards the bounds check itself: testing id + 1 would wrap to 0 and let it
    // through.
    EXPECT_EQ(r.GetTextureBindlessSlot(0xFFFFFFFFu), -1);
}

TEST(MeshLOD, SelectLevel) {
    core::MeshLOD lod;
    // Each level pairs a mesh id with the smallest screen fraction it serves, in falling order.
    // The first level whose limit the fraction reaches is taken: at distance 2 the fraction 0.25
    // misses 0.5 but reaches 0.2, giving mesh 11.
    lod.levels[0] = {10, 0.5f};
    lod.levels[1] = {11, 0.2f};
    lod.levels[2] = {12, 0.05f};
    lod.levelCount = 3;
    lod.boundingRadius = 1.0f;
    const float fov = 2.0f * std::atan(1.0f);              // tan(fov / 2) = 1: fraction = 1 / (2 d)
    EXPECT_EQ(lod.SelectLevel(0.5f, 720.0f, fov), 10u);    // fraction 1
    // The limit is inclusive: a fraction equal to it still selects that level.
    EXPECT_EQ(lod.SelectLevel(1.0f, 720.0f, fov), 10u);    // exactly 0.5
    EXPECT_EQ(lod.SelectLevel(2.0f, 720.0f, fov), 11u);    // 0.25
    EXPECT_EQ(lod.SelectLevel(5.0f, 720.0f, fov), 12u);    // 0.1
    EXPECT_EQ(lod.SelectLevel(100.0f, 720.0f, fov), 12u);  // 0.005: no level qualifies, the last one
    EXPECT_EQ(lod.SelectLevel(100.0f, 0.0f, fov), 12u);    // a zero-height viewport changes nothing

    core::MeshLOD single;
    single.levels[0] = {42, 0.9f};
    single.levelCount = 1;
    single.boundingRadius = 1.0f;
    EXPECT_EQ(single.SelectLevel(1000.0f, 720.0f, fov), 42u);
    // An empty record still answers with the mesh in level 0, so the caller gets an id without
    // checking the count first.
    single.levelCount = 0;
    EXPECT_EQ(single.SelectLevel(0.1f, 720.0f, fov), 42u);

    lod.levelCount = 9;  // more levels than the record holds count as four
    // Level 3 was not filled in above, so its id is read from the record. Taking the count of 9 at
    // face value would make the last level index 8, outside the array.
    EXPECT_EQ(lod.SelectLevel(100.0f, 720.0f, fov), lod.levels[3].meshId);
}

TEST(Renderer, DestroyingAnUninitialisedRendererDoesNotShutDown) {
    // Declared outside the inner scope so that it also catches what the destructor logs.
    LogCapture log;
    {
        Renderer r;
        r.Shutdown();  // not initialised: nothing to do
    }
    EXPECT_FALSE(log.Has("Renderer shut down"));
}

TEST(Renderer, DestroyingAnInitialisedRendererShutsDownOnceAndReleasesTheDeviceLast) {
    LogCapture log;
    {
        Renderer r;
        rhi::vulkan::VulkanDeviceDesc desc;
        desc.headless = true;
        desc.validation = true;
        r.device = rhi::vulkan::VulkanDevice::Create(desc);
        ASSERT_NE(r.device, nullptr);
        r.textureTable->Entries().resize(2);
        // The texture keeps a plain pointer to the device, so it has to be destroyed while the
        // device is alive.
        r.textureTable->Entries()[1].texture = std::make_unique<rhi::vulkan::VulkanTexture>(r.device.get());
        // Set by hand, because Shutdown does its work only when this flag is up.
        r.initialized = true;
        r.Shutdown();
        EXPECT_FALSE(r.initialized);
        EXPECT_TRUE(r.textureTable->Entries().empty());
        r.Shutdown();  // harmless
        // Raises the flag again and adds a live texture, so the destructor has a shutdown of its
        // own to do. The device is still there to build the texture on: Shutdown empties the table
        // but keeps the device.
        r.initialized = true;
        r.textureTable->Entries().resize(1);
        r.textureTable->Entries()[0].texture = std::make_unique<rhi::vulkan::VulkanTexture>(r.device.get());
        ExpectDeviceValidationClean(*r.device);
    }
    int shutdowns = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        shutdowns += line.message == "Renderer shut down" ? 1 : 0;
    }
    // The second explicit call must log nothing, so the sum is 1 + 0 + 1.
    EXPECT_EQ(shutdowns, 2);  // one explicit, one from the destructor
}

TEST(Renderer, SettingsCommandsStoreTheirValues) {
    Renderer r;
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    // r.cull comes only with the cull pipeline: the settings leave the
    // name's current entry alone.
    console.RegisterCommand("r.cull", "", [](const core::ConsoleArgs&) { return std::string("earlier entry"); });
    r.RegisterSettingsCommands();
    r.RegisterRendererCommands(rhi::MakeRVTCommands());
    EXPECT_EQ(console.Execute("r.cull"), "earlier entry");

    // A command without an argument reports the current value, here the default.
    EXPECT_EQ(console.Execute("r.bloom"), "r.bloom = 1");
    EXPECT_EQ(console.Execute("r.bloom 0"), "r.bloom = 0");
    EXPECT_FALSE(r.settings.bloom);
    EXPECT_EQ(console.Execute("r.bloom yes"), "r.bloom = 1");
    EXPECT_EQ(console.Execute("r.material.metallic 0.25"), "r.material.metallic = 0.250000");
    EXPECT_EQ(r.settings.materialMetallic, 0.25f);
    // Text that is not a number gets the usage line and leaves the stored value as it was.
    EXPECT_EQ(console.Execute("r.material.metallic abc"), "usage: r.material.metallic <0..1|off>");
    EXPECT_EQ(r.settings.materialMetallic, 0.25f);
    EXPECT_EQ(console.Execute("r.vrs.rate 1"), "r.vrs.rate = 1 (rate byte 5)");
    // Negative input is clamped to 0, and the reply shows the stored value, not the typed one.
    EXPECT_EQ(console.Execute("r.rvt.visualize -5"), "r.rvt.visualize = 0 (frames per log)");

    // TAA is already on, yet setting it again drops the history; r.upscale below does so only when
    // its value changes.
    r.settings.taaHistoryValid = true;
    console.Execute("r.taa 1");
    EXPECT_FALSE(r.settings.taaHistoryValid);
    r.settings.upscaleHistoryReset = false;
    console.Execute("r.upscale 1");  // unchanged: no reset
    EXPECT_FALSE(r.settings.upscaleHistoryReset);
    console.Execute("r.upscale 0");
    EXPECT_TRUE(r.settings.upscaleHistoryReset);

    // Differs from the identity default of frozenFrustum, so the copy made on switching the freeze
    // on is visible.
    r.lastViewProj = glm::mat4(2.0f);
    console.Execute("r.debug.frustum 1");
    EXPECT_EQ(r.settings.frozenFrustum, glm::mat4(2.0f));

    // The landscape is built again only when the toggle goes from off to on.
    struct TerrainCase {
        std::vector<const char*> lines;
        int clears;
    };
    // Starting from off, the first case goes on, off, on and clears the built flag twice; in the
    // second, the repeated 1 is no change, so it clears once.
    for (const TerrainCase& c : {TerrainCase{{"r.terrain.test 1", "r.terrain.test 0", "r.terrain.test 1"}, 2},
                                 TerrainCase{{"r.terrain.test 1", "r.terrain.test 1"}, 1}}) {
        // The case before ends with the toggle on, which would hide the first off-to-on step of
        // this one.
        console.Execute("r.terrain.test 0");
        int clears = 0;
        for (const char* line : c.lines) {
            // Raised before each line so that each clear is counted separately.
            r.settings.terrainTestBuilt = true;
            const std::string reply = console.Execute(line);
            // The prefix has 15 characters and sizeof adds the terminator, so the index 16 - 1 =
            // 15 is the digit typed, which the reply must repeat.
            EXPECT_EQ(reply, std::string("r.terrain.test = ") + line[sizeof("r.terrain.test ") - 1]);
            clears += r.settings.terrainTestBuilt ? 0 : 1;
        }
        // The number of lines, 3 or 2, tells in the failure message which case it was.
        EXPECT_EQ(clears, c.clears) << c.lines.size();
    }
    // The face demo stores its toggle; spawning once per renderer is the draw's rule.
    for (const auto& [line, reply] : {std::pair{"r.dh.demo 1", "r.dh.demo = 1"}, std::pair{"r.dh.demo 0", "r.dh.demo = 0"},
                                      std::pair{"r.dh.demo 1", "r.dh.demo = 1"}}) {
        EXPECT_EQ(console.Execute(line), reply);
    }
    EXPECT_TRUE(r.settings.digitalHumanDemo);
    // Without a device the report says unsupported and switching on is refused.
    EXPECT_EQ(console.Execute("r.vrs"), "r.vrs: device VRS=unsupported, sample map 4x3, coarse tiles=8/12");
    EXPECT_EQ(console.Execute("r.vrs.enable 1"), "r.vrs.enable: device does not support attachment VRS");
    // The refusal must come before the store, leaving the default off.
    EXPECT_FALSE(r.settings.vrsEnable);
}

}  // namespace
}  // namespace kavo::test
